// What a run tells at its end: the summary.
#include "tools/docconv-tree/summary.h"

#include <stdio.h>

#include <string>

#include "tools/docconv-tree/console.h"
#include "tools/docconv-tree/kinds.h"
#include "tools/docconv-tree/outcome.h"

namespace tree {

size_t Count(const Tree& tree, Outcome outcome) {
  size_t n = 0;
  for (const Entry& e : tree.entries) n += e.kind != Kind::Folder && e.outcome == outcome;
  return n;
}

bool AnyFailed(const Tree& tree) {
  for (const Entry& e : tree.entries) {
    if (e.outcome == Outcome::Failed) return true;
  }
  return false;
}

void Summarize(const Tree& tree, double seconds, bool dry) {
  size_t converted = 0, files = 0;
  double bytes = 0;
  for (const Entry& e : tree.entries) {
    if (e.kind == Kind::Folder) continue;
    ++files;
    if (e.outcome != Outcome::Converted) continue;
    ++converted;
    bytes += static_cast<double>(e.size);
  }
  const std::string title = SummaryTitle(Outcome::Converted, dry);
  if (dry) {
    printf("%s: %zu (%s)\n", title.c_str(), converted, Bytes(bytes).c_str());
  } else {
    printf("%s: %zu (%s in %.1f s, %.0f files/s)\n", title.c_str(), converted, Bytes(bytes).c_str(),
           seconds, seconds > 0 ? static_cast<double>(converted) / seconds : 0.0);
  }
  const auto message = [](const Entry& e) { return e.message; };
  const auto note = [](const Entry& e) { return KindNote(e); };
  const auto counts = [&](Outcome outcome, bool folders, const CountReason& reason) {
    PrintCounts(SummaryTitle(outcome, dry), tree.entries, outcome, folders, reason);
  };
  // Copies and targets edited since their conversion are told only where
  // there are any.
  if (Count(tree, Outcome::Copied) > 0) counts(Outcome::Copied, false, note);
  counts(Outcome::UpToDate, false, {});
  if (Count(tree, Outcome::Newer) > 0) counts(Outcome::Newer, false, {});
  counts(Outcome::Failed, false, message);
  bool folderFailed = false;
  for (const Entry& e : tree.entries) {
    folderFailed = folderFailed || (e.kind == Kind::Folder && e.outcome == Outcome::Failed);
  }
  if (folderFailed) {
    PrintCounts(dry ? "Folders would fail" : "Folders failed", tree.entries, Outcome::Failed, true,
                message);
  }
  counts(Outcome::Skipped, false, note);
  counts(Outcome::LeftOut, false, note);
  printf("Files: %zu\n", files);
}

}  // namespace tree
