// What a run tells at its end: the summary.
#include "tools/docconv-tree/summary.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "tools/docconv-tree/console.h"
#include "tools/docconv-tree/kinds.h"
#include "tools/docconv-tree/outcome.h"
#include "tools/docconv-tree/paths.h"
#include "tools/docconv-tree/stop.h"

namespace tree {
namespace {

// Folders and files known only to the record (Kind::Gone) are left out of the file counts;
// Summarize tells their failures on lines of their own.
bool IsFile(const Entry& e) {
  return e.kind != Kind::Folder && e.kind != Kind::Gone;
}

// "1 document", "2 documents".
std::string Counted(size_t n, const char* what) {
  return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
}

}  // namespace

size_t Count(const Tree& tree, Outcome outcome) {
  size_t n = 0;
  // The bool adds 1 or 0, so an entry counts only if it is a file and ended so.
  for (const Entry& e : tree.entries) n += IsFile(e) && e.outcome == outcome;
  return n;
}

// Looks at folders and gone files too, unlike Count: where only a folder failed, this is true
// although Count gives 0 for Outcome::Failed.
bool AnyFailed(const Tree& tree) {
  for (const Entry& e : tree.entries) {
    if (e.outcome == Outcome::Failed || e.outcome == Outcome::Conflict) return true;
  }
  return false;
}

void Summarize(const Tree& tree, double seconds, bool dry) {
  size_t converted = 0, files = 0;
  double bytes = 0;
  bool folderFailed = false, anyGone = false;
  for (const Entry& e : tree.entries) {
    folderFailed = folderFailed || (e.kind == Kind::Folder && e.outcome == Outcome::Failed);
    anyGone = anyGone || e.kind == Kind::Gone;
    if (!IsFile(e)) continue;
    // Counted before the outcome is looked at, so the total takes in files of every outcome, while
    // bytes and the rate below take in converted ones only.
    ++files;
    if (e.outcome != Outcome::Converted) continue;
    ++converted;
    bytes += static_cast<double>(e.size);
  }
  const std::string title = SummaryTitle(Outcome::Converted, dry);
  if (dry) {
    printf("%s: %zu (%s)\n", title.c_str(), converted, Bytes(bytes).c_str());
  } else {
    // 300 files converted in 2 seconds give 150 files/s; a time of 0 gives 0 rather than a
    // division by zero.
    printf("%s: %zu (%s in %.1f s, %.0f files/s)\n", title.c_str(), converted, Bytes(bytes).c_str(),
           seconds, seconds > 0 ? static_cast<double>(converted) / seconds : 0.0);
  }
  const auto message = [](const Entry& e) { return e.message; };
  const auto note = [](const Entry& e) { return KindNote(e); };
  const auto counts = [&](Outcome outcome, const CountReason& reason) {
    PrintCounts(SummaryTitle(outcome, dry), tree.entries, outcome, IsFile, reason);
  };
  // Copies, and targets edited since their conversion, are told only
  // where there are any.
  if (Count(tree, Outcome::Copied) > 0) counts(Outcome::Copied, note);
  counts(Outcome::UpToDate, {});
  // A conflict is listed here, apart from the failures, yet AnyFailed counts it as one.
  for (const Outcome kept : {Outcome::Newer, Outcome::Edited, Outcome::Conflict}) {
    if (Count(tree, kept) > 0) counts(kept, {});
  }
  counts(Outcome::Failed, message);
  // IsFile keeps folders out of the Failed count above, so theirs needs a filter of its own.
  if (folderFailed) {
    PrintCounts(
        dry ? "Folders would fail" : "Folders failed", tree.entries, Outcome::Failed,
        [](const Entry& e) { return e.kind == Kind::Folder; }, message);
  }
  counts(Outcome::Skipped, note);
  counts(Outcome::LeftOut, note);
  printf("Files: %zu\n", files);
  // The files the record knows that are gone are no files walked: they
  // come after, where there are any.
  if (!anyGone) return;
  const auto gone = [](const Entry& e) { return e.kind == Kind::Gone; };
  // Count would give 0 for these, since IsFile refuses gone entries; hence the loop with its own
  // test.
  for (const Outcome o : {Outcome::Gone, Outcome::GoneEdited, Outcome::Removed}) {
    size_t n = 0;
    for (const Entry& e : tree.entries) n += gone(e) && e.outcome == o;
    if (n > 0) PrintCounts(SummaryTitle(o, dry), tree.entries, o, gone);
  }
  // A gone file whose outcome is Failed is in neither failure count above, and is told only here.
  size_t kept = 0;
  for (const Entry& e : tree.entries) kept += gone(e) && e.outcome == Outcome::Failed;
  if (kept > 0) PrintCounts("Not removed", tree.entries, Outcome::Failed, gone, message);
}

void TellStoppedWalk(const Tree& tree) {
  fprintf(stderr,
          "%s: interrupted while reading the source tree, after %s in %s; nothing was "
          "converted\n",
          Program, Counted(tree.documents, "document").c_str(),
          Counted(tree.folders.size(), "folder").c_str());
  // Raises the signal held in Interrupted, so this may be called only once that flag is set; it
  // does not return.
  EndBySignal();
}

void TellStoppedBeforeWork(const char* doing) {
  fprintf(stderr, "%s: interrupted while %s; nothing was converted\n", Program, doing);
  EndBySignal();
}

void TellStopped(const Tree& tree) {
  // The two numbers need not add up to the documents: files copied, failed or up to date are in
  // neither.
  const size_t left = Count(tree, Outcome::Pending);
  fprintf(stderr,
          "%s: interrupted after converting %zu of %s; %zu %s not converted and no "
          "partial target was left; run it again to finish\n",
          Program, Count(tree, Outcome::Converted), Counted(tree.documents, "document").c_str(),
          left, left == 1 ? "was" : "were");
}

bool TellTargetRoot(const Options& o, const Tree& tree) {
  if (!tree.rootNote.empty()) {
    // Flushed first, so that lines already printed come before this one where both streams go to
    // the same place.
    fflush(stdout);
    fprintf(stderr, "%s: note: TARGET_DIR '%s' keeps its own dates: %s\n", Program,
            Escape(o.target).c_str(), tree.rootNote.c_str());
  }
  // A note alone is no failure; only rootFailure makes this false.
  if (tree.rootFailure.empty()) return true;
  fflush(stdout);
  fprintf(stderr, "%s: TARGET_DIR '%s': %s\n", Program, Escape(o.target).c_str(),
          tree.rootFailure.c_str());
  return false;
}

// At a stop, what a reader that reads nothing has not taken is left, not
// waited for: a write cut short then (EINTR, or an earlier one, whose
// errno is gone) is no news, and the run ends by the signal.
bool CloseStandardOutput() {
  const bool flushed = fflush(stdout) == 0;
  // Kept at once, because the calls that follow may change errno.
  const int error = errno;
  // A flush can succeed after an earlier write failed and lost its bytes; the stream's error mark
  // still shows that.
  const bool ok = flushed && !ferror(stdout);
  // fclose stands first in the test, so the stream is closed even when the flush failed, and an
  // error it reports itself counts too.
  if (fclose(stdout) != 0 || !ok) {
    const int why = ok ? errno : error;
    const bool known = ok || !flushed;  // why is the failing call's own
    // At a stop, a flush that failed with EINTR goes untold, but one that failed with ENOSPC is
    // still told; both return false.
    if (!Interrupted || (known && why != EINTR)) {
      fprintf(stderr, "%s: cannot write to standard output: %s\n", Program, strerror(why));
    }
    return false;
  }
  return true;
}

}  // namespace tree
