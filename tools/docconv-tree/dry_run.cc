// A dry run.
#include "tools/docconv-tree/dry_run.h"

#include <stdio.h>

#include <string>

#include "tools/docconv-tree/console.h"
#include "tools/docconv-tree/dates.h"
#include "tools/docconv-tree/heads.h"
#include "tools/docconv-tree/select.h"
#include "tools/docconv-tree/summary.h"
#include "tools/docconv-tree/task.h"
#include "tools/docconv-tree/temporary.h"

namespace tree {

void DryRun(const Options& o, const Plan& plan, Tree& tree) {
  LookAtHeads(
      plan, tree, [](const Entry& e) { return e.outcome == Outcome::Pending; },
      [](Entry& e, const std::string& message) { Fail(e, message); });
  for (Entry& e : tree.entries) {
    if (e.kind != Kind::Document || !e.looked || e.outcome != Outcome::Pending) continue;
    if (e.content != ContentKind::Document && o.others == Others::Skip) {
      e.outcome = Outcome::LeftOut;
    } else {
      e.target = FinalTargetName(o, plan, e);
    }
  }
  for (Entry& e : tree.entries) {
    if (e.kind == Kind::Document && e.outcome == Outcome::Pending &&
        IsTemporaryName(e.target.c_str())) {
      Fail(e, TemporaryNameRefused);
    }
  }
  if (!o.force) {
    FindUpToDate(plan, tree, [&](const Entry& e) {
      const Making making = MakingOf(o, e.content);
      return making == Making::Copy     ? Expect::Copy
             : making == Making::Target ? Expect::Records
                                        : Expect::Text;
    });
  }
  for (Entry& e : tree.entries) {
    if (e.kind == Kind::Document && e.outcome == Outcome::Pending) {
      e.outcome = MakingOf(o, e.content) == Making::Copy ? Outcome::Copied : Outcome::Converted;
    }
    if (e.outcome == Outcome::Pending || (e.kind == Kind::Folder && e.outcome != Outcome::Failed)) {
      continue;
    }
    if (e.outcome == Outcome::Failed) {
      fflush(stdout);
      fprintf(stderr, "%s\n", FailureLine(tree, e).c_str());
    } else if (!o.quiet) {
      printf("%s\n", ListingLine(tree, e, true).c_str());
    }
  }
  if (!o.quiet) Summarize(tree, 0, true);
}

}  // namespace tree
