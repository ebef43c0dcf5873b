// docconv-tree: converts every document of a folder tree with the docconv
// program, in parallel, into the same relative paths under a target folder.
// Each document is reached through a fixed 8.3 name (a symbolic link in a
// private job folder), so any host name works; a target reaches its final
// name by rename only after docconv said "Conversion Complete".
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tools/docconv-tree/tree.h"

namespace tree {

std::atomic<int> Interrupted{0};

namespace {

void OnSignal(int signal) {
  Interrupted = signal;
}

void CatchSignals() {
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;  // the handler only sets a flag
  for (const int s : {SIGINT, SIGTERM, SIGHUP}) sigaction(s, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);
}

}  // namespace
}  // namespace tree

using namespace tree;

int main(int argc, char** argv) {
  const Options options = ParseOptions(argc, argv);
  const std::string docconv = FindDocconv();

  char resolved[PATH_MAX];
  if (realpath(options.source.c_str(), resolved) == nullptr) {
    Refuse("cannot find SOURCE_DIR '" + Escape(options.source) + "': " + strerror(errno));
  }
  const std::string source = resolved;
  struct stat sourceInfo;
  if (stat(source.c_str(), &sourceInfo) != 0 || !S_ISDIR(sourceInfo.st_mode)) {
    Refuse("SOURCE_DIR '" + Escape(options.source) + "' is not a folder");
  }
  std::string target;
  if (!Canonical(options.target, &target)) {
    Refuse("cannot resolve TARGET_DIR '" + Escape(options.target) + "': " + strerror(errno));
  }
  struct stat targetInfo;
  const bool targetExists = stat(target.c_str(), &targetInfo) == 0;
  if (targetExists && !S_ISDIR(targetInfo.st_mode)) {
    Refuse("TARGET_DIR '" + Escape(options.target) + "' is not a folder");
  }
  if (IsWithin(target, sourceInfo)) {
    Refuse("TARGET_DIR '" + Escape(options.target) +
           "' is SOURCE_DIR or inside it; choose a "
           "folder outside the source tree");
  }
  // The source inside the target would let a converted document land on a
  // path of the source tree.
  if (targetExists && IsWithin(source, targetInfo)) {
    Refuse("SOURCE_DIR '" + Escape(options.source) +
           "' is inside TARGET_DIR; choose a folder "
           "outside the source tree");
  }
  std::string report;
  if (!options.report.empty()) {
    const size_t slash = options.report.find_last_of('/');
    const std::string base =
        slash == std::string::npos ? options.report : options.report.substr(slash + 1);
    if (base.empty() || base == "." || base == "..") {
      Usage("--report needs a file name, not '" + Escape(options.report) + "'");
    }
    struct stat folder;
    if (!Canonical(Parent(options.report), &report) || stat(report.c_str(), &folder) != 0 ||
        !S_ISDIR(folder.st_mode)) {
      Refuse("cannot write the report '" + Escape(options.report) + "': no such folder");
    }
    if (IsWithin(report, sourceInfo)) {
      Refuse("the report '" + Escape(options.report) + "' would be inside SOURCE_DIR");
    }
    report = Join(report, base);
  }

  CatchSignals();
  std::vector<Entry> entries;
  const int rootFd = open(source.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (rootFd < 0)
    Refuse("cannot read SOURCE_DIR '" + Escape(options.source) + "': " + strerror(errno));
  Walk(rootFd, "", entries);

  size_t documents = 0;
  double bytes = 0;
  for (const Entry& e : entries) {
    if (e.kind == Kind::Document) {
      ++documents;
      bytes += static_cast<double>(e.size);
    }
  }

  int status = ExitConverted;
  if (options.dryRun) {
    size_t skipped = 0, failed = 0;
    for (Entry& e : entries) {
      if (e.kind == Kind::Document) {
        if (!options.quiet)
          printf("would convert %s (%lld bytes)\n", Escape(e.rel).c_str(),
                 static_cast<long long>(e.size));
        e.message = "would convert";
      } else if (e.outcome == Outcome::Skipped) {
        ++skipped;
        if (!options.quiet)
          printf("would skip %s (%s)\n", Escape(e.rel).c_str(), e.message.c_str());
      } else if (e.outcome == Outcome::Failed) {
        ++failed;
        fprintf(stderr, "%s: %s: %s\n", Program, Escape(e.rel).c_str(), e.message.c_str());
      }
    }
    if (!options.quiet) {
      printf("Would convert: %zu (%s); skipped: %zu; unreadable: %zu\n", documents,
             Bytes(bytes).c_str(), skipped, failed);
    }
    if (failed > 0) status = ExitFailed;
  } else {
    std::string why;
    if (!MakeFolders(target, &why)) Refuse("TARGET_DIR '" + Escape(options.target) + "': " + why);
    Console console(options.quiet, documents, bytes);
    const bool complete = ConvertAll(options, docconv, source, target, entries, console);
    for (const Entry& e : entries) {
      if (e.outcome == Outcome::Failed) status = ExitFailed;
    }
    if (!complete) {
      size_t converted = 0;
      for (const Entry& e : entries) converted += e.outcome == Outcome::Converted;
      fprintf(stderr,
              "%s: interrupted after converting %zu of %zu documents; no partial target was "
              "left; run it again to finish\n",
              Program, converted, documents);
    } else if (!options.quiet) {
      size_t converted = 0;
      for (const Entry& e : entries) converted += e.outcome == Outcome::Converted;
      const double seconds = console.Elapsed();
      printf("Converted: %zu of %zu (%s in %.1f s, %.0f files/s)\n", converted, documents,
             Bytes(bytes).c_str(), seconds,
             seconds > 0 ? static_cast<double>(converted) / seconds : 0.0);
      PrintCounts("Failed", entries, Outcome::Failed);
      PrintCounts("Skipped", entries, Outcome::Skipped);
    }
  }
  fflush(stdout);
  if (!report.empty() && !WriteReport(report, entries)) {
    fprintf(stderr, "%s: cannot write the report '%s': %s\n", Program,
            Escape(options.report).c_str(), strerror(errno));
    if (status == ExitConverted) status = ExitFailed;
  }
  if (Interrupted) {
    // End as the signal would have ended us, so callers see why.
    signal(Interrupted, SIG_DFL);
    raise(Interrupted);
  }
  return status;
}
