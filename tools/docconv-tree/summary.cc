// What a run tells at its end: the summary, or for a dry run the listing
// of what a run would do.
#include "tools/docconv-tree/summary.h"

#include <stdio.h>

#include "tools/docconv-tree/claims.h"
#include "tools/docconv-tree/console.h"
#include "tools/docconv-tree/dates.h"
#include "tools/docconv-tree/paths.h"

namespace tree {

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
  if (!o.force) FindUpToDate(plan, tree, o.to == Format::Target);
  size_t convert = 0, upToDate = 0, newer = 0, skipped = 0, failed = 0;
  double bytes = 0;
  for (Entry& e : tree.entries) {
    std::string taken;
    if (e.kind == Kind::Document &&
        (e.outcome == Outcome::Pending || e.outcome == Outcome::UpToDate ||
         e.outcome == Outcome::Newer) &&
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
    } else if (e.outcome == Outcome::UpToDate || e.outcome == Outcome::Newer ||
               e.outcome == Outcome::LeftOut) {
      upToDate += e.outcome == Outcome::UpToDate;
      newer += e.outcome == Outcome::Newer;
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
    const std::string edited = newer > 0 ? "; newer: " + std::to_string(newer) : "";
    printf(
        "Would convert: %zu (%s); up to date: %zu%s; left out: %zu; skipped: %zu; failing: %zu\n",
        convert, Bytes(bytes).c_str(), upToDate, edited.c_str(), tree.leftOut, skipped, failed);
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
  // Targets edited since their conversion are rare: told only where there are.
  if (Count(tree, Outcome::Newer) > 0) PrintCounts("Newer", tree.entries, Outcome::Newer, false);
  PrintCounts("Failed", tree.entries, Outcome::Failed, false);
  bool folderFailed = false;
  for (const Entry& e : tree.entries) {
    folderFailed = folderFailed || (e.kind == Kind::Folder && e.outcome == Outcome::Failed);
  }
  if (folderFailed) PrintCounts("Folders failed", tree.entries, Outcome::Failed, true);
  PrintCounts("Skipped", tree.entries, Outcome::Skipped, false);
  PrintCounts("Left out", tree.entries, Outcome::LeftOut, false);
}

}  // namespace tree
