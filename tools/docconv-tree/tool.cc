// docconv-tree: converts every document of a folder tree, in parallel, into
// the same relative paths under a target folder (or one document into a
// target), with the converter's own core run in this process on each
// worker thread, so any host name works. A target gets its name only after
// its conversion ended with "Conversion Complete" (and reached the disk),
// and keeps its document's times; a run again converts only the documents
// whose targets are not up to date. The source tree is only read.
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tools/docconv-tree/tree.h"

namespace tree {
namespace {

void OnSignal(int signal) {
  Interrupted = signal;
}

void CatchSignals() {
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a stop must end every wait (a report's FIFO waiting for
  // its reader, a write to a full pipe), which then sees the flag.
  action.sa_flags = 0;
  for (const int s : {SIGINT, SIGTERM, SIGHUP}) sigaction(s, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);
  // A file-size limit makes a write fail, which is told, rather than end
  // the run midway.
  signal(SIGXFSZ, SIG_IGN);
}

size_t Count(const Tree& tree, Outcome outcome) {
  size_t n = 0;
  for (const Entry& e : tree.entries) n += e.kind == Kind::Document && e.outcome == outcome;
  return n;
}

bool AnyFailed(const Tree& tree) {
  for (const Entry& e : tree.entries) {
    if (e.outcome == Outcome::Failed) return true;
  }
  return false;
}

// Lists what a run would do, from the tree and the targets as they are:
// what it would convert, what is up to date or left out, and what would
// fail (a target name two documents would share; a file system that folds
// case may join more names in a real run).
void DryRun(const Options& o, const Plan& plan, Tree& tree) {
  if (!o.force) FindUpToDate(plan, tree);
  size_t convert = 0, upToDate = 0, skipped = 0, failed = 0;
  double bytes = 0;
  for (Entry& e : tree.entries) {
    std::string taken;
    if (e.kind == Kind::Document &&
        (e.outcome == Outcome::Pending || e.outcome == Outcome::UpToDate) &&
        !ClaimTarget(tree, e.folder, e.target, false, tree.IndexOf(e), &taken)) {
      e.outcome = Outcome::Failed;
      e.message = taken;
    }
    const std::string rel = Escape(tree.Path(e));
    if (e.kind == Kind::Document && e.outcome == Outcome::Pending) {
      ++convert;
      bytes += static_cast<double>(e.size);
      if (!o.quiet)
        printf("would convert %s (%lld bytes)\n", rel.c_str(), static_cast<long long>(e.size));
      e.message = "would convert";
    } else if (e.outcome == Outcome::UpToDate || e.outcome == Outcome::LeftOut) {
      upToDate += e.outcome == Outcome::UpToDate;
      if (!o.quiet) printf("%s %s\n", e.message.c_str(), rel.c_str());
    } else if (e.outcome == Outcome::Skipped) {
      ++skipped;
      if (!o.quiet) printf("would skip %s (%s)\n", rel.c_str(), e.message.c_str());
    } else if (e.outcome == Outcome::Failed) {
      ++failed;
      fprintf(stderr, "%s: %s: %s\n", Program, rel.c_str(), e.message.c_str());
    }
  }
  if (!o.quiet) {
    printf("Would convert: %zu (%s); up to date: %zu; left out: %zu; skipped: %zu; failing: %zu\n",
           convert, Bytes(bytes).c_str(), upToDate, tree.leftOut, skipped, failed);
  }
}

void Summarize(const Tree& tree, double seconds) {
  size_t converted = 0;
  double bytes = 0;
  for (const Entry& e : tree.entries) {
    if (e.kind != Kind::Document || e.outcome != Outcome::Converted) continue;
    ++converted;
    bytes += static_cast<double>(e.size);
  }
  printf("Converted: %zu of %zu (%s in %.1f s, %.0f files/s)\n", converted, tree.documents,
         Bytes(bytes).c_str(), seconds,
         seconds > 0 ? static_cast<double>(converted) / seconds : 0.0);
  PrintCounts("Up to date", tree.entries, Outcome::UpToDate, false);
  PrintCounts("Failed", tree.entries, Outcome::Failed, false);
  bool folderFailed = false;
  for (const Entry& e : tree.entries) {
    folderFailed = folderFailed || (e.kind == Kind::Folder && e.outcome == Outcome::Failed);
  }
  if (folderFailed) PrintCounts("Folders failed", tree.entries, Outcome::Failed, true);
  PrintCounts("Skipped", tree.entries, Outcome::Skipped, false);
  PrintCounts("Left out", tree.entries, Outcome::LeftOut, false);
}

// Standard output must have taken everything: a listing or summary lost
// (a full disk, a closed pipe) is a failure of the run.
bool CloseStandardOutput() {
  const bool ok = fflush(stdout) == 0 && !ferror(stdout);
  const int error = errno;
  if (fclose(stdout) != 0 || !ok) {
    fprintf(stderr, "%s: cannot write to standard output: %s\n", Program,
            strerror(ok ? errno : error));
    return false;
  }
  return true;
}

// Ends as the signal that stopped the run would have ended it, so callers
// see why.
void EndBySignal() {
  signal(Interrupted, SIG_DFL);
  raise(Interrupted);
}

}  // namespace

int Main(int argc, char** argv) {
  const Options options = ParseOptions(argc, argv);
  CatchSignals();
  SetUpPlacing();
  Tree tree;
  Plan plan = ResolveRoots(options, tree);

  if (!plan.single && !Walk(plan.sourceFd, tree)) {
    fprintf(stderr,
            "%s: interrupted while reading the source tree, after %zu documents in %zu "
            "folders; nothing was converted\n",
            Program, tree.documents, tree.folders.size());
    EndBySignal();
    return ExitFailed;
  }
  Select(options, plan, tree);
  CheckTarget(options, tree, plan);

  Report report;
  const bool reporting = !options.report.empty();
  std::string why;
  if (reporting && !report.Open(options.report, plan, tree, &why)) {
    if (Interrupted) {
      fprintf(stderr, "%s: interrupted while waiting to write the report; nothing was converted\n",
              Program);
      EndBySignal();
      return ExitFailed;
    }
    Refuse("cannot write the report '" + Escape(options.report) + "': " + why);
  }

  int status = ExitConverted;
  if (options.dryRun) {
    DryRun(options, plan, tree);
  } else {
    const int targetFd = MakeTargetRoot(plan, tree, &why);
    if (targetFd < 0) {
      report.Discard();
      Refuse("TARGET_DIR '" + Escape(options.target) + "': " + why);
    }
    Console console(tree, options.quiet, tree.documents, tree.bytes);
    std::string refused;
    const bool complete = ConvertAll(options, plan, tree, targetFd, console, &refused);
    if (!refused.empty()) {
      report.Discard();
      Refuse(refused + "; nothing was converted");
    }
    if (!complete) {
      const size_t converted = Count(tree, Outcome::Converted);
      fprintf(stderr,
              "%s: interrupted after converting %zu of %zu documents; %zu were not converted "
              "and no partial target was left; run it again to finish\n",
              Program, converted, tree.documents, Count(tree, Outcome::Pending));
    } else if (!options.quiet) {
      Summarize(tree, console.Elapsed());
    }
    if (!tree.rootNote.empty()) {
      fflush(stdout);
      fprintf(stderr, "%s: note: TARGET_DIR '%s' keeps its own dates: %s\n", Program,
              Escape(options.target).c_str(), tree.rootNote.c_str());
    }
    if (!tree.rootFailure.empty()) {
      fflush(stdout);
      fprintf(stderr, "%s: TARGET_DIR '%s': %s\n", Program, Escape(options.target).c_str(),
              tree.rootFailure.c_str());
      status = ExitFailed;
    }
  }
  if (AnyFailed(tree)) status = ExitFailed;
  fflush(stdout);
  const size_t reportFolder = report.TargetFolder();
  if (reportFolder != None && tree.folders[reportFolder].timesKept) {
    report.KeepFolderTimes(tree.folders[reportFolder]);
  }
  if (reporting && !report.Write(tree, options.sync, &why)) {
    fprintf(stderr, "%s: cannot write the report '%s': %s\n", Program,
            Escape(options.report).c_str(), why.c_str());
    status = ExitFailed;
  }
  if (!CloseStandardOutput()) status = ExitFailed;
  if (Interrupted) EndBySignal();
  return status;
}

}  // namespace tree
