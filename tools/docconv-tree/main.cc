// docconv-tree: converts every document of a folder tree, in parallel, into
// the same relative paths under a target folder (or one document into a
// target), with the converter's own core run in this process on each
// worker thread, so any host name works. A target gets its name only after
// its conversion ended with "Conversion Complete" (and reached the disk),
// and keeps its document's times; a run again converts only the documents
// whose targets are not up to date. The source tree is only read.
//
// The rooms, in the order a document meets them:
//   options, plan (single), walk, select   what is to be done, before any work
//   report                                 checked before any work, written last
//   workers, task                          the pool, and one document's turn in it
//   kinds                                  what a file is, by its first bytes
//   folders (folder_cache, folder_path)    both trees' folders, entered and left
//   claims                                 one target, one document
//   document (job_files, text_files,       one conversion, through the core, to
//     copy_files)                          text, or a copy as it is
//   text (text_rules, text_portable,       a document as readable text
//     text_kernels)
//   stream                                 standard input and output
//   temporary, target_fs                   where a conversion is written
//   placer                                 synced, then named
//   dates                                  times kept, targets up to date
//   console, summary                       what the user sees
//   exports                                --premis, --premis-json: the record, read
//   html                                   --to html: access copies, their titles
//   finding_aid                            index.html, of the records (--index)
//   system, hooks, stop, paths, types      what every room uses
#include "tools/docconv-tree/main.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "tools/docconv-tree/console.h"
#include "tools/docconv-tree/dry_run.h"
#include "tools/docconv-tree/exports/export.h"
#include "tools/docconv-tree/finding_aid/aid.h"
#include "tools/docconv-tree/options.h"
#include "tools/docconv-tree/paths.h"
#include "tools/docconv-tree/plan.h"
#include "tools/docconv-tree/report.h"
#include "tools/docconv-tree/run_state.h"
#include "tools/docconv-tree/select.h"
#include "tools/docconv-tree/stop.h"
#include "tools/docconv-tree/stream.h"
#include "tools/docconv-tree/summary.h"
#include "tools/docconv-tree/walk.h"
#include "tools/docconv-tree/workers.h"

namespace tree {
namespace {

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
  Run run(std::move(parsed));
  const Options& options = run.options;
  CatchSignals();
  Tree& tree = run.tree;
  run.plan = ResolveRoots(options, tree, run.fileSystems);
  Plan& plan = run.plan;

  if (!plan.single && !Walk(plan.sourceFd, tree, run.hooks)) {
    fprintf(stderr,
            "%s: interrupted while reading the source tree, after %zu documents in %zu "
            "folders; nothing was converted\n",
            Program, tree.documents, tree.folders.size());
    EndBySignal();
  }
  Select(options, plan, tree);
  CheckTarget(options, tree, plan);

  if (plan.toStandardOutput && (options.report == "-" || options.report == "/dev/stdout")) {
    Usage("--report '" + Escape(options.report) + "' and TARGET '-' would share standard output");
  }
  Report report(run.temporaries, run.claims, run.fileSystems);
  const bool reporting = !options.report.empty();
  std::string why;
  if (reporting && !report.Open(options.report, plan, tree, options.dryRun, &why)) {
    if (Interrupted) {
      fprintf(stderr, "%s: interrupted while waiting to write the report; nothing was converted\n",
              Program);
      EndBySignal();
    }
    Refuse("cannot write the report '" + Escape(options.report) + "': " + why);
  }

  FailSharedTargets(options, plan, tree);

  int status = ExitConverted;
  if (options.dryRun) {
    DryRun(options, plan, tree);
  } else if (plan.toStandardOutput) {
    ConvertToStandardOutput(options, plan, tree);
  } else {
    const int targetFd = MakeTargetRoot(plan, tree, &why);
    if (targetFd < 0) {
      report.Discard();
      Refuse("TARGET_DIR '" + Escape(options.target) + "': " + why);
    }
    Console console(tree, options.quiet, tree.documents, tree.bytes);
    std::string refused;
    const bool complete = ConvertAll(run, targetFd, console, &refused);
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
      Summarize(tree, console.Elapsed(), false);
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
