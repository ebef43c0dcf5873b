// The command line of docconv-tree.
#include "tools/docconv-tree/options.h"

#include <errno.h>
#include <getopt.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>

#include "tools/docconv-tree/bag/bag_info.h"
#include "tools/docconv-tree/paths.h"
#include "tools/docconv-tree/patterns.h"
#include "tools/docconv-tree/text/writer.h"
#include "tools/docconv-tree/types.h"

namespace tree {
namespace {

// Turns the command line into an Options value or ends the process, so that nothing after it has
// to check an option again. The options are first read one by one, each value checked as it is
// met; what depends on several options, and on how many names are left, is checked once all have
// been read. That second pass splits by mode in a fixed order: search, index, PREMIS export,
// verify, then an ordinary run. Bad usage goes through Usage to Refuse, while help and version
// print to standard output and exit with 0.
void ShowHelp() {
  printf(
      "Usage: docconv-tree [OPTION]... SOURCE_DIR TARGET_DIR\n"
      "  or:  docconv-tree [OPTION]... DOCUMENT TARGET\n"
      "  or:  docconv-tree --verify [SOURCE_DIR] TARGET_DIR\n"
      "  or:  docconv-tree --premis|--premis-json [--agent NAME] TARGET_DIR\n"
      "  or:  docconv-tree --search WORDS [--limit N] TARGET_DIR\n"
      "  or:  docconv-tree --index TARGET_DIR\n"
      "Convert every document under SOURCE_DIR, as docconv converts one, into the\n"
      "same relative path under TARGET_DIR; or one DOCUMENT of any name into TARGET,\n"
      "a file name or an existing folder. DOCUMENT '-' (or /dev/stdin, a FIFO)\n"
      "reads standard input, TARGET '-' writes standard output. Files that are no\n"
      "documents (programs, pictures, modern text, files converted already) are\n"
      "copied as they are. The source is only read. Each target keeps its\n"
      "document's times, and a record of every conversion, docconv-record.sqlite in\n"
      "TARGET_DIR, keeps both files' sizes, times and SHA-256: a run again converts\n"
      "only the documents changed since or not done yet, keeps every target edited\n"
      "since (edited; where its document changed too, a conflict), and lists the\n"
      "targets whose documents are gone.\n"
      "\n"
      "  -j, --jobs=N          run N conversions at once (default: the number of\n"
      "                        processors)\n"
      "  -q, --quiet           print nothing but the failed documents and warnings\n"
      "  -n, --dry-run         list and count what a run would do, in its words with\n"
      "                        'would'; change and write nothing (a report goes to\n"
      "                        standard output alone: --report -)\n"
      "  -f, --force           convert documents whose targets are up to date, edited\n"
      "                        or in conflict too\n"
      "      --to=FORMAT       target (the default): the target convention; text:\n"
      "                        readable text, one line a paragraph, in NAME.txt;\n"
      "                        html: an access copy, an HTML page with the\n"
      "                        document's bold, underline and page breaks, in\n"
      "                        NAME.html\n"
      "      --others=WHAT     copy (the default), skip or convert the files that are\n"
      "                        no documents\n"
      "      --dot-lines=WHAT  with --to text or html: drop (the default) formatting\n"
      "                        commands (a page break gives a form feed, or a page's\n"
      "                        end), or keep them as typed\n"
      "      --charset=NAME    with --to text or html: the code page of plain DOS\n"
      "                        texts, cp437 (the default), cp850 or another DOS\n"
      "                        code page\n"
      "      --include=PATTERN convert only documents that a pattern matches\n"
      "      --exclude=PATTERN leave out documents that a pattern matches (wins over\n"
      "                        --include); both may be given again, and match the\n"
      "                        name of a document or of a folder on its path, or its\n"
      "                        path below SOURCE_DIR when PATTERN holds a '/', as the\n"
      "                        shell would (* ? [...]), ignoring case:\n"
      "                        --include '*.doc' --exclude Programs\n"
      "      --suffix=EXT      give targets the extension EXT instead of their own:\n"
      "                        --suffix txt makes LETTER.DOC into LETTER.txt\n"
      "      --report=FILE     write a tab-separated report: path, size, kind,\n"
      "                        outcome, target, SHA-256 of both (FILE '-' is standard\n"
      "                        output)\n"
      "      --no-sync         do not wait for the targets to reach the disk\n"
      "      --checksum        compare the documents and targets that the record\n"
      "                        finds as they were by their SHA-256 too\n"
      "      --delete          remove the targets whose documents are gone, where they\n"
      "                        are as converted (an edited one is kept)\n"
      "      --verify          check every target that TARGET_DIR's record holds (and,\n"
      "                        given SOURCE_DIR, every document) against its SHA-256,\n"
      "                        changing nothing: docconv-tree --verify TARGET_DIR\n"

      "      --bag             make TARGET_DIR a bag (BagIt, RFC 8493): the targets in\n"
      "                        TARGET_DIR/data, the record and manifest-sha256.txt,\n"
      "                        manifest-sha512.txt, bag-info.txt, bagit.txt, the tag\n"
      "                        manifests and docconv-source-manifest-sha256.txt (the\n"
      "                        documents' SHA-256) beside it, updated for what changed\n"
      "      --source-organization=NAME, --contact-name=NAME,\n"
      "      --external-identifier=TEXT\n"
      "                        with --bag: the fields of bag-info.txt of those names\n"
      "                        (kept from the bag where not given again)\n"
      "      --search=WORDS    print the documents of TARGET_DIR's text and HTML runs\n"
      "                        (and of the records below it) that hold all the\n"
      "                        WORDS, in any case, accents ignored, best first:\n"
      "                        path, title and the words in their place,\n"
      "                        tab-separated\n"
      "      --limit=N         with --search: at most N hits (default: 20)\n"
      "      --premis          write TARGET_DIR's record of conversions (and the\n"
      "                        records below it) to standard output as one PREMIS 3.0\n"
      "                        document: docconv-tree --premis TARGET_DIR > premis.xml\n"
      "      --premis-json     the same as JSON Lines, one event a line\n"
      "      --agent=NAME      with --premis or --premis-json: the organisation that\n"
      "                        ran the conversions, an agent of every event\n"
      "      --index           write TARGET_DIR's finding aid, index.html, from its\n"
      "                        record of conversions (and the records below it)\n"
      "  -h, --help            show this help and exit\n"
      "      --version         show the version and exit\n"
      "\n"
      "Examples:\n"
      "  docconv-tree --report archive.tsv ~/old-archive ~/converted\n"
      "  docconv-tree -n ~/old-archive ~/converted    # what a run again would do\n"
      "  docconv-tree --force -j 4 ~/old-archive ~/converted\n"
      "  docconv-tree --checksum ~/old-archive ~/converted  # contents compared too\n"
      "  docconv-tree --to text ~/old-archive ~/readable\n"
      "  docconv-tree --to text LETTER.DOC - | less\n"
      "  docconv-tree --to html ~/old-archive ~/access\n"
      "  docconv-tree --others skip --exclude Programs /media/floppy ~/converted\n"
      "  docconv-tree --include '*.doc' --suffix txt /media/floppy ~/converted\n"
      "  docconv-tree 'My letter to the bank.doc' letter.txt\n"
      "\n"
      "A target gets its name only once its conversion is complete and on disk.\n"
      "Exit status: 0 every document converted, copied, up to date or edited, 1 some\n"
      "failed or were in conflict, 2 refused before any work (bad usage, missing\n"
      "SOURCE, TARGET_DIR inside SOURCE_DIR, a target that is the document itself, a\n"
      "report or a record that cannot be written, another run into TARGET_DIR); a\n"
      "stop by a signal ends by that signal. --verify exits 0 where everything is as\n"
      "recorded, 1 otherwise, 2 where TARGET_DIR holds no record. --premis and\n"
      "--premis-json exit 0 once written, 1 where standard output took not all of\n"
      "it, 2 where nothing was written (no record, or one that cannot be read);\n"
      "--index the same, of index.html. --search exits 0 where it found any, 1\n"
      "where none, 2 where it cannot search.\n");
}

}  // namespace

// Writes to standard error, so standard output stays free for a report or a converted document.
// Since it never returns, callers need no else branch or error value after it. The text is printed
// through %s, so a percent sign in a user's file name is printed as it stands.
[[noreturn]] void Refuse(const std::string& text) {
  fprintf(stderr, "%s: %s\n", Program, text.c_str());
  exit(ExitRefused);
}

// Puts the problem on the first line and the summary below it, then leaves through Refuse with the
// same exit status. Callers pass the text without a closing line break, as the summary brings its
// own.
[[noreturn]] void Usage(const std::string& text) {
  Refuse(text +
         "\nUsage: docconv-tree [-j N] [-q] [-n] [-f] [--to FORMAT] [--others WHAT]\n"
         "                    [--include PATTERN] [--exclude PATTERN] [--suffix EXT]\n"
         "                    [--report FILE] [--no-sync] [--checksum] [--delete]\n"
         "                    [--bag [--source-organization NAME] [--contact-name NAME]\n"
         "                     [--external-identifier TEXT]] SOURCE TARGET\n"
         "  or:  docconv-tree --premis|--premis-json [--agent NAME] TARGET_DIR\n"
         "  or:  docconv-tree --search WORDS [--limit N] TARGET_DIR\n"
         "  or:  docconv-tree --verify [SOURCE_DIR] TARGET_DIR\n"
         "  or:  docconv-tree --index TARGET_DIR\n"
         "Try 'docconv-tree --help' for more information.");
}

// A returned Options has passed the checks of its mode, because any failed check ends the process
// instead. Reading starts at getopt's global optind, which is not set back here, so a second parse
// in one process needs it reset first. When an option with a single value is given twice, the
// later one wins: --to text --to html gives HTML.
Options ParseOptions(int argc, char** argv) {
  enum {
    // Options without a short form get codes from 256 up, above any character, so none can be
    // taken for 'j' (106 in ASCII) or for the ':' and '?' that getopt_long returns for errors.
    ReportOption = 256,
    VersionOption,
    NoSyncOption,
    IncludeOption,
    ExcludeOption,
    SuffixOption,
    ToOption,
    OthersOption,
    DotLinesOption,
    CharsetOption,
    PremisOption,
    PremisJsonOption,
    AgentOption,
    ChecksumOption,
    DeleteOption,
    VerifyOption,
    BagOption,
    SourceOrganizationOption,
    ContactNameOption,
    ExternalIdentifierOption,
    SearchOption,
    LimitOption,
    IndexOption
  };
  // With a null third field, getopt_long returns the fourth, which the switch below tells apart;
  // 'j', 'q', 'n', 'f' and 'h' are shared with the short options, so both spellings reach one
  // case. The row of zeros ends the table and has to stay last.
  static const struct option longOptions[] = {
      {"jobs", required_argument, nullptr, 'j'},
      {"quiet", no_argument, nullptr, 'q'},
      {"dry-run", no_argument, nullptr, 'n'},
      {"force", no_argument, nullptr, 'f'},
      {"include", required_argument, nullptr, IncludeOption},
      {"exclude", required_argument, nullptr, ExcludeOption},
      {"suffix", required_argument, nullptr, SuffixOption},
      {"report", required_argument, nullptr, ReportOption},
      {"no-sync", no_argument, nullptr, NoSyncOption},
      {"to", required_argument, nullptr, ToOption},
      {"others", required_argument, nullptr, OthersOption},
      {"dot-lines", required_argument, nullptr, DotLinesOption},
      {"charset", required_argument, nullptr, CharsetOption},
      {"premis", no_argument, nullptr, PremisOption},
      {"premis-json", no_argument, nullptr, PremisJsonOption},
      {"agent", required_argument, nullptr, AgentOption},
      {"checksum", no_argument, nullptr, ChecksumOption},
      {"delete", no_argument, nullptr, DeleteOption},
      {"verify", no_argument, nullptr, VerifyOption},
      {"bag", no_argument, nullptr, BagOption},
      {"source-organization", required_argument, nullptr, SourceOrganizationOption},
      {"contact-name", required_argument, nullptr, ContactNameOption},
      {"external-identifier", required_argument, nullptr, ExternalIdentifierOption},
      {"search", required_argument, nullptr, SearchOption},
      {"limit", required_argument, nullptr, LimitOption},
      {"index", no_argument, nullptr, IndexOption},
      {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, VersionOption},
      {nullptr, 0, nullptr, 0}};
  Options o;
  // Silences getopt's own messages, so an error is reported once, in Usage's form.
  opterr = 0;
  std::string runOption;    // the last option of a run given, which an export refuses
  std::string notOfVerify;  // the last option given that --verify refuses
  int longIndex = -1;
  // The leading ':' in the short options makes an option without its argument come back as ':'
  // instead of '?'. getopt_long sets longIndex for long options only, so it goes back to -1 after
  // each round; otherwise -q after --force would still carry the index of --force and be named
  // wrongly.
  for (int c; (c = getopt_long(argc, argv, ":j:qnfh", longOptions, &longIndex)) != -1;
       longIndex = -1) {
    // Remembers which options belong to a run, since the mode may only become known later on the
    // line: in "--delete --premis DIR" the conflict shows after the loop. The options of search,
    // index and export are left out, and so are the two error codes, which end the process in the
    // switch. Only the last offender is kept, enough for one message.
    if (c != PremisOption && c != PremisJsonOption && c != AgentOption && c != SearchOption &&
        c != LimitOption && c != IndexOption && c != ':' && c != '?') {
      // The name comes from the table, so an abbreviated long option is reported in full.
      runOption = longIndex >= 0 ? std::string("--") + longOptions[longIndex].name
                                 : std::string("-") + static_cast<char>(c);
      // A check still accepts a number of jobs and quiet output, so "--verify -j 4 DIR" leaves
      // notOfVerify empty, while "--verify --force DIR" sets it to "--force".
      if (c != VerifyOption && c != 'j' && c != 'q') notOfVerify = runOption;
    }
    switch (c) {
      case 'j': {
        char* end = nullptr;
        errno = 0;
        const long n = strtol(optarg, &end, 10);
        // Each test catches another bad number: errno a value too large for long, end == optarg an
        // argument without digits, *end a tail such as the x of "4x". The lower bound also keeps 0
        // free to mean that no number was given, which the end of this function relies on.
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
      case 'f':
        o.force = true;
        break;
      case IncludeOption:
      case ExcludeOption: {
        const char* option = c == IncludeOption ? "--include" : "--exclude";
        // A null result means that the pattern can be used. Checking here refuses a bad pattern
        // before any file is looked at, and the message can still name the option it came with.
        if (const char* problem = PatternProblem(optarg)) {
          Usage(std::string(option) + " '" + Escape(optarg) + "': " + problem);
        }
        (c == IncludeOption ? o.include : o.exclude).push_back(optarg);
        break;
      }
      case SuffixOption:
        if (const char* problem = SuffixProblem(optarg)) {
          Usage(std::string("--suffix '") + Escape(optarg) + "': " + problem);
        }
        o.suffix = Extension(optarg);
        break;
      case ReportOption:
        // "--report=" hands over an empty argument, which getopt accepts, so it has to be refused
        // here.
        if (optarg[0] == 0) Usage("--report needs a file name");
        o.report = optarg;
        break;
      case NoSyncOption:
        o.sync = false;
        break;
      case OthersOption:
        if (strcmp(optarg, "copy") == 0) {
          o.others = Others::Copy;
        } else if (strcmp(optarg, "skip") == 0) {
          o.others = Others::Skip;
        } else if (strcmp(optarg, "convert") == 0) {
          o.others = Others::Convert;
        } else {
          Usage(std::string("--others needs copy, skip or convert, not '") + Escape(optarg) + "'");
        }
        break;
      case DotLinesOption:
        if (strcmp(optarg, "drop") == 0) {
          o.keepDotLines = false;
        } else if (strcmp(optarg, "keep") == 0) {
          o.keepDotLines = true;
        } else {
          Usage(std::string("--dot-lines needs drop or keep, not '") + Escape(optarg) + "'");
        }
        break;
      case CharsetOption:
        if (!DosCodePage(optarg, &o.charset)) {
          Usage(std::string("--charset needs a DOS code page that this system's iconv knows (") +
                DosCodePages() + "), not '" + Escape(optarg) + "'");
        }
        break;
      case ToOption:
        if (strcmp(optarg, "target") == 0) {
          o.to = Format::Target;
        } else if (strcmp(optarg, "text") == 0) {
          o.to = Format::Text;
        } else if (strcmp(optarg, "html") == 0) {
          o.to = Format::Html;
        } else {
          Usage(std::string("--to needs target, text or html, not '") + Escape(optarg) + "'");
        }
        break;
      case PremisOption:
      case PremisJsonOption: {
        const Export e = c == PremisOption ? Export::Premis : Export::PremisJson;
        // Gives --index before --premis its own message; the next test would refuse it too, but
        // speak of two PREMIS exports. Giving the same export twice passes, as exportAs then
        // equals e.
        if (o.exportAs == Export::Index) Usage("--index goes alone, with no export");
        if (o.exportAs != Export::Off && o.exportAs != e) {
          Usage("--premis and --premis-json are one export each: give one of them");
        }
        o.exportAs = e;
        break;
      }
      case IndexOption:
        // The counterpart of the test under --premis, for the other order: together they refuse
        // the pair whichever comes first.
        if (o.exportAs != Export::Off && o.exportAs != Export::Index) {
          Usage("--index goes alone, with no export");
        }
        o.exportAs = Export::Index;
        break;
      case AgentOption:
        // An empty name must not get through, because the checks after the loop read an empty
        // agent as --agent not given.
        if (optarg[0] == 0) Usage("--agent needs a name");
        o.agent = optarg;
        break;
      case ChecksumOption:
        o.checksum = true;
        break;
      case DeleteOption:
        o.remove = true;
        break;
      case VerifyOption:
        o.verify = true;
        break;
      case BagOption:
        o.bag = true;
        break;
      case SourceOrganizationOption:
      case ContactNameOption:
      case ExternalIdentifierOption: {
        // These three have no short form, so longIndex is a valid index into the table here.
        const std::string option = std::string("--") + longOptions[longIndex].name;
        // A field of bag-info.txt is one line of UTF-8 text.
        if (const char* problem = BagFieldProblem(optarg)) {
          Usage(option + " '" + Escape(optarg) + "': " + problem);
        }
        (c == SourceOrganizationOption ? o.sourceOrganization
         : c == ContactNameOption      ? o.contactName
                                       : o.externalIdentifier) = optarg;
        break;
      }
      case SearchOption:
        o.search = true;
        o.words = optarg;
        break;
      case LimitOption: {
        char* end = nullptr;
        errno = 0;
        const long n = strtol(optarg, &end, 10);
        // The same tests as for -j with a larger range. As 0 is refused, a limit of 0 after the
        // loop means that --limit was not given.
        if (errno != 0 || end == optarg || *end != 0 || n < 1 || n > 1000000) {
          Usage(std::string("--limit needs a number of hits from 1 to 1000000, not '") +
                Escape(optarg) + "'");
        }
        o.limit = n;
        break;
      }
      case 'h':
        // Help acts as soon as it is reached: later options are not read and no names are needed,
        // but a bad value before it, as in "-j 0 --help", is refused first.
        ShowHelp();
        exit(0);
      case VersionOption:
        printf("docconv-tree (docconv) %s\n", DOCCONV_VERSION);
        exit(0);
      case ':':
        // A required argument takes the next word whatever it looks like, so "--report --force"
        // names a file "--force". This case therefore arises only at the end of the line, where
        // optind has already moved past the option: for "docconv-tree -j" optind is 2 and argv[1]
        // is "-j".
        Usage(std::string("option '") + argv[optind - 1] + "' needs an argument");
      default:
        Usage(std::string("unknown option '") + argv[optind - 1] + "'");
    }
  }
  // Search comes first and returns by itself, so the checks below can take it that no search was
  // asked for. It leaves source and the number of jobs unset, as do the index and export branches.
  if (o.search) {
    // A search reads TARGET_DIR's records alone, as an export does.
    if (o.exportAs != Export::Off || !o.agent.empty()) {
      Usage("--search is a search of the records, not an export: give it alone");
    }
    if (!runOption.empty()) {
      Usage("'" + Escape(runOption) + "' is an option of a run, not of --search");
    }
    // By default GNU getopt moves the names behind the options, so after the loop argv[optind] up
    // to the end are the names, wherever they stood on the line.
    if (argc - optind != 1) Usage("--search WORDS needs one name: TARGET_DIR");
    o.target = argv[optind];
    // The default goes in only here, after the mode is known; set any earlier, it would look like
    // a --limit given without --search.
    if (o.limit == 0) o.limit = DefaultSearchLimit;
    return o;
  }
  if (o.limit != 0) Usage("--limit goes with --search");
  // Has to stand before the general export branch, which Index would also enter, since it differs
  // from Off. That branch accepts --agent and words its messages for PREMIS.
  if (o.exportAs == Export::Index) {
    // The finding aid is made of TARGET_DIR's records alone, as an export is.
    if (!runOption.empty()) {
      Usage("'" + Escape(runOption) + "' is an option of a run, not of --index");
    }
    if (!o.agent.empty()) Usage("--agent goes with --premis or --premis-json");
    if (argc - optind != 1) Usage("--index needs one name: TARGET_DIR");
    o.target = argv[optind];
    return o;
  }
  if (o.exportAs != Export::Off) {
    // An export reads TARGET_DIR's record alone: a run's options mean nothing to it.
    if (!runOption.empty()) {
      Usage("'" + Escape(runOption) + "' is an option of a run, not of --premis or --premis-json");
    }
    if (argc - optind != 1) Usage("--premis and --premis-json need one name: TARGET_DIR");
    o.target = argv[optind];
    return o;
  }
  // Only a check or an ordinary run gets this far, and neither takes an agent.
  if (!o.agent.empty()) Usage("--agent goes with --premis or --premis-json");
  if (!o.bag &&
      (!o.sourceOrganization.empty() || !o.contactName.empty() || !o.externalIdentifier.empty())) {
    Usage("--source-organization, --contact-name and --external-identifier go with --bag");
  }
  if (o.verify) {
    // A check of the record's fixity changes nothing, and reads what the
    // record holds: a run's options mean nothing to it.
    if (!notOfVerify.empty()) {
      Usage("'" + Escape(notOfVerify) + "' is an option of a run, not of --verify");
    }
    if (argc - optind != 1 && argc - optind != 2) {
      Usage("--verify needs TARGET_DIR, or SOURCE_DIR and TARGET_DIR");
    }
    // Steps past SOURCE_DIR when there are two names, so that the target is at argv[optind] either
    // way. For "--verify a b", optind is 2 and argc 4: source becomes argv[2], optind 3, and
    // target argv[3]. With one name, source keeps its initial value.
    if (argc - optind == 2) o.source = argv[optind++];
    o.target = argv[optind];
  } else {
    if (argc - optind != 2) {
      Usage("need exactly two names: SOURCE_DIR and TARGET_DIR, or DOCUMENT and TARGET");
    }
    o.source = argv[optind];
    o.target = argv[optind + 1];
  }
  // Reached by a run and by --verify, the two that accept -j.
  if (o.jobs == 0) {
    cpu_set_t set;
    // Counts the processors this process may run on, not those of the machine: bound to 2 of 8, it
    // gets 2 jobs. If the call fails, one job is used.
    o.jobs = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
    // Holds the default to the same range that -j accepts, so jobs is from 1 to 1024 however it
    // was set.
    o.jobs = std::clamp(o.jobs, 1, 1024);
  }
  return o;
}

}  // namespace tree
