// docconv-tree: converts every document of a folder tree, in parallel, into
// the same relative paths under a target folder (or one document into a
// target), with the converter's own core run in this process on each
// worker thread, so any host name works. A target gets its name only after
// its conversion ended with "Conversion Complete" (and reached the disk),
// and keeps its document's times; a run again converts only the documents
// whose targets are not up to date. The source tree is only read.
//
// The rooms, in the order a document meets them (docs/design.md has each):
//   options, patterns, plan (single)       what is to be done, before any work
//   walk, select, heads                    the tree read, its documents and names
//   report                                 checked before any work, written last
//   run_record, record/, digest            what the record knew, and is told
//   workers, task                          the pool, and one document's turn in it
//   kinds                                  what a file is, by its first bytes
//   folders (folder_cache, folder_path)    both trees' folders, entered and left
//   claims                                 one target, one document
//   document, job, core_platform, copy     one conversion, through the core
//   text/, html/                           readable text, access copies
//   stream                                 standard input and output
//   temporary, target_fs                   where a conversion is written
//   placer                                 synced, then named
//   dates, gone, dry_run                   times kept; targets gone; -n
//   outcome, console, summary              what the user sees
//   finding_aid/, bag/                     what a run leaves at the top, from the record
//   exports/, search/, verify              --premis, --search, --verify: the records, read
//   system, hooks, stop, paths, types      what every room uses
#include "tools/docconv-tree/program.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <string>

#include "tools/docconv-tree/bag/bag.h"
#include "tools/docconv-tree/console.h"
#include "tools/docconv-tree/dates.h"
#include "tools/docconv-tree/dry_run.h"
#include "tools/docconv-tree/exports/export.h"
#include "tools/docconv-tree/finding_aid/aid.h"
#include "tools/docconv-tree/gone.h"
#include "tools/docconv-tree/options.h"
#include "tools/docconv-tree/paths.h"
#include "tools/docconv-tree/plan.h"
#include "tools/docconv-tree/report.h"
#include "tools/docconv-tree/run_state.h"
#include "tools/docconv-tree/search/search.h"
#include "tools/docconv-tree/select.h"
#include "tools/docconv-tree/stop.h"
#include "tools/docconv-tree/stream.h"
#include "tools/docconv-tree/summary.h"
#include "tools/docconv-tree/system.h"
#include "tools/docconv-tree/verify.h"
#include "tools/docconv-tree/walk.h"
#include "tools/docconv-tree/workers.h"

namespace tree {
namespace {

// Opens the record of TARGET_DIR for the run and starts the run's row: a
// record that cannot be had refuses the run before any work. TARGET_DIR,
// open as targetFd (or -1), keeps its times then: where SQLite made and
// removed a file of its own there (its journal, on a full disk), they are
// put back.
void KeepRecord(Run& run, int argc, char** argv, Report& report, int targetFd = -1) {
  struct stat before;
  const bool timed = targetFd >= 0 && Sys.fstat(targetFd, &before) == 0;
  std::string why;
  // In a bag, the record is a tag file at its top, the targets in data/.
  const bool bag = !run.plan.bag.empty();
  const std::string& top = bag ? run.plan.bag : run.plan.target;
  if (!run.record.Open(top, bag ? BagPayloadPrefix : "", run.options.to, run.options.dryRun,
                       &why) ||
      !run.record.Start({DOCCONV_VERSION, ShellQuoted(argc - 1, argv + 1), run.plan.source, top,
                         FormatWord(run.options.to)},
                        &why)) {
    struct stat after;
    if (timed && Sys.fstat(targetFd, &after) == 0 &&
        (after.st_mtim.tv_sec != before.st_mtim.tv_sec ||
         after.st_mtim.tv_nsec != before.st_mtim.tv_nsec)) {
      KeepTimes(targetFd, before.st_atim, before.st_mtim);
    }
    report.Discard();
    Refuse("the record of conversions: " + why);
  }
}

}  // namespace

int Main(int argc, char** argv) {
  Options parsed = ParseOptions(argc, argv);
  if (parsed.exportAs == Export::Index) return IndexRecords(parsed.target);
  if (parsed.exportAs != Export::Off) {
    return ExportRecords(
        parsed.target,
        parsed.exportAs == Export::Premis ? ExportForm::PremisXml : ExportForm::PremisJson,
        parsed.agent, 1);
  }
  if (parsed.verify) return Verify(parsed);
  if (parsed.search) return Search(parsed.target, parsed.words, parsed.limit);
  Run run(std::move(parsed));
  const Options& options = run.options;
  CatchSignals();
  Tree& tree = run.tree;
  run.plan = ResolveRoots(options, tree, run.fileSystems);
  Plan& plan = run.plan;
  if (options.bag) {
    PlanBag(options, plan);
  } else {
    RefuseBagWithoutOption(options, plan);
  }
  CheckDescriptors(options);

  if (!plan.single && !Walk(plan.sourceFd, tree, run.hooks)) TellStoppedWalk(tree);
  Select(options, plan, tree);
  LeaveOutOwnFiles(plan, tree);
  CheckTarget(options, tree, plan);

  if (plan.toStandardOutput && (options.report == "-" || options.report == "/dev/stdout")) {
    Usage("--report '" + Escape(options.report) + "' and TARGET '-' would share standard output");
  }
  Report report(run.temporaries, run.claims, run.fileSystems);
  const bool reporting = !options.report.empty();
  std::string why;
  if (reporting && !report.Open(options.report, plan, tree, options.dryRun, &why)) {
    if (Interrupted) TellStoppedBeforeWork("waiting to write the report");
    Refuse("cannot write the report '" + Escape(options.report) + "': " + why);
  }

  FailSharedTargets(options, plan, tree);

  int status = ExitConverted;
  if (options.dryRun) {
    if (!plan.single && (plan.targetExists || !plan.bag.empty())) {
      KeepRecord(run, argc, argv, report);
      // The targets of the documents gone are looked at as a run would, so
      // that one edited since is told as such, and never as one to remove.
      const int targetFd =
          Sys.openat(AT_FDCWD, plan.target.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
      FindGone(run, targetFd);
      if (targetFd >= 0) Sys.close(targetFd);
    }
    DryRun(run);
  } else if (plan.toStandardOutput) {
    ConvertToStandardOutput(options, plan, tree);
  } else {
    const int targetFd = MakeTargetRoot(plan, tree, &why);
    if (targetFd < 0) {
      report.Discard();
      Refuse("TARGET_DIR '" + Escape(options.target) + "': " + why);
    }
    // One document, or a stream, keeps no record: a record belongs to a
    // target tree.
    if (!plan.single) {
      KeepRecord(run, argc, argv, report, targetFd);
      FindGone(run, targetFd);
    }
    Console console(tree, options.quiet, tree.documents, tree.bytes);
    std::string refused;
    const bool complete = ConvertAll(run, targetFd, console, &refused);
    if (!refused.empty()) {
      run.record.End(Ending::Failed, CountsOf(tree), &why);
      report.Discard();
      Refuse(refused + "; nothing was converted");
    }
    if (!complete) {
      TellStopped(tree);
    } else if (!options.quiet) {
      Summarize(tree, console.Elapsed(), false);
    }
    if (!TellTargetRoot(options, tree)) status = ExitFailed;
    const bool recorded =
        run.record.End(complete ? Ending::Complete : Ending::Stopped, CountsOf(tree), &why);
    if (!recorded) {
      fflush(stdout);
      fprintf(stderr, "%s: the record of conversions: %s\n", Program, why.c_str());
      status = ExitFailed;
    }
    // The finding aid, from the record the run has closed. A run stopped
    // by a signal ends at once and leaves the one there was: the next run
    // writes it.
    if (!plan.single && recorded && !Interrupted) {
      const std::string& top = plan.bag.empty() ? plan.target : plan.bag;
      if (!WriteFindingAid(top, &why, nullptr,
                           FindingAidSettings{FolderPageRows, options.sync, false})) {
        fflush(stdout);
        fprintf(stderr, "%s: the finding aid: %s\n", Program, why.c_str());
        status = ExitFailed;
      }
    }
    // A bag's tag files, from the record as the run left it: after anything
    // else written at its top (a finding aid), which its tag manifests list.
    if (!plan.bag.empty() && !FinishBag(options, plan.bag, run.temporaries, &why)) {
      fflush(stdout);
      fprintf(stderr, "%s: the bag '%s': %s\n", Program, Escape(plan.bag).c_str(), why.c_str());
      status = ExitFailed;
    }
    // The record's last commit took the files SQLite keeps beside it out of
    // TARGET_DIR, which had its source folder's times by then.
    const Folder& root = tree.folders[0];
    if (root.timesKept) KeepTimes(targetFd, root.atime, root.mtime);
  }
  if (AnyFailed(tree)) status = ExitFailed;
  fflush(stdout);
  const size_t reportFolder = report.TargetFolder();
  if (reportFolder != None && tree.folders[reportFolder].timesKept) {
    report.KeepFolderTimes(tree.folders[reportFolder]);
  }
  if (reporting && !report.Write(tree, options.sync, options.dryRun, &why)) {
    fprintf(stderr, "%s: cannot write the report '%s': %s\n", Program,
            Escape(options.report).c_str(), why.c_str());
    status = ExitFailed;
  }
  if (!CloseStandardOutput()) status = ExitFailed;
  if (Interrupted) EndBySignal();
  return status;
}

}  // namespace tree
