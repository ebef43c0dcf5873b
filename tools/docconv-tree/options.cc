// The command line of docconv-tree.
#include <errno.h>
#include <getopt.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <string>

#include "tools/docconv-tree/tree.h"

namespace tree {
namespace {

void ShowHelp() {
  printf(
      "Usage: docconv-tree [OPTION]... SOURCE_DIR TARGET_DIR\n"
      "Convert every document under SOURCE_DIR, as docconv converts one, into the\n"
      "same relative path under TARGET_DIR. SOURCE_DIR is only read.\n"
      "\n"
      "  -j, --jobs=N      run N conversions at once (default: the number of processors)\n"
      "  -q, --quiet       print nothing but the failed documents\n"
      "  -n, --dry-run     list what would be done, change nothing\n"
      "      --report=FILE write a tab-separated report: path, size, outcome\n"
      "                    (FILE '-' is standard output)\n"
      "      --no-sync     do not wait for the targets to reach the disk\n"
      "  -h, --help        show this help and exit\n"
      "      --version     show the version and exit\n"
      "\n"
      "A target gets its name only once its conversion is complete and on disk.\n"
      "Exit status: 0 every document converted, 1 some failed, 2 refused before any\n"
      "work (bad usage, missing SOURCE_DIR, TARGET_DIR inside SOURCE_DIR, a report\n"
      "that cannot be written); a stop by a signal ends by that signal.\n");
}

}  // namespace

[[noreturn]] void Refuse(const std::string& text) {
  fprintf(stderr, "%s: %s\n", Program, text.c_str());
  exit(ExitRefused);
}

[[noreturn]] void Usage(const std::string& text) {
  Refuse(text +
         "\nUsage: docconv-tree [-j N] [-q] [-n] [--report FILE] [--no-sync] SOURCE_DIR "
         "TARGET_DIR\n"
         "Try 'docconv-tree --help' for more information.");
}

Options ParseOptions(int argc, char** argv) {
  enum { ReportOption = 256, VersionOption, NoSyncOption };
  static const struct option longOptions[] = {{"jobs", required_argument, nullptr, 'j'},
                                              {"quiet", no_argument, nullptr, 'q'},
                                              {"dry-run", no_argument, nullptr, 'n'},
                                              {"report", required_argument, nullptr, ReportOption},
                                              {"no-sync", no_argument, nullptr, NoSyncOption},
                                              {"help", no_argument, nullptr, 'h'},
                                              {"version", no_argument, nullptr, VersionOption},
                                              {nullptr, 0, nullptr, 0}};
  Options o;
  opterr = 0;
  for (int c; (c = getopt_long(argc, argv, ":j:qnh", longOptions, nullptr)) != -1;) {
    switch (c) {
      case 'j': {
        char* end = nullptr;
        errno = 0;
        const long n = strtol(optarg, &end, 10);
        if (errno != 0 || end == optarg || *end != 0 || n < 1 || n > 1024) {
          Usage(std::string("-j needs a number of jobs from 1 to 1024, not '") + optarg + "'");
        }
        o.jobs = static_cast<int>(n);
        break;
      }
      case 'q':
        o.quiet = true;
        break;
      case 'n':
        o.dryRun = true;
        break;
      case ReportOption:
        if (optarg[0] == 0) Usage("--report needs a file name");
        o.report = optarg;
        break;
      case NoSyncOption:
        o.sync = false;
        break;
      case 'h':
        ShowHelp();
        exit(0);
      case VersionOption:
        printf("docconv-tree (docconv) %s\n", DOCCONV_VERSION);
        exit(0);
      case ':':
        Usage(std::string("option '") + argv[optind - 1] + "' needs an argument");
      default:
        Usage(std::string("unknown option '") + argv[optind - 1] + "'");
    }
  }
  if (argc - optind != 2) Usage("need exactly two folders, SOURCE_DIR and TARGET_DIR");
  o.source = argv[optind];
  o.target = argv[optind + 1];
  if (o.jobs == 0) {
    cpu_set_t set;
    o.jobs = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
    o.jobs = std::clamp(o.jobs, 1, 1024);
  }
  return o;
}

}  // namespace tree
