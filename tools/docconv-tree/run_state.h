// One run of docconv-tree, everything it holds: made by tree::Main and
// handed to the rooms that need it, each taking the part it uses. Nothing
// of a run lives in a global, so that two runs in one process (as the
// tests make them) never see each other's state; the signal that stops a
// run (stop.h) and the table of system calls (system.h) are the process's.
#ifndef DOCCONV_TOOLS_DOCCONV_TREE_RUN_STATE_H
#define DOCCONV_TOOLS_DOCCONV_TREE_RUN_STATE_H

#include "tools/docconv-tree/claims.h"
#include "tools/docconv-tree/hooks.h"
#include "tools/docconv-tree/options.h"
#include "tools/docconv-tree/plan.h"
#include "tools/docconv-tree/run_record.h"
#include "tools/docconv-tree/target_fs.h"
#include "tools/docconv-tree/temporary.h"
#include "tools/docconv-tree/types.h"

namespace tree {

struct Run {
  explicit Run(Options o) : options(std::move(o)) {}
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  const Options options;
  Plan plan;
  Tree tree;
  const Hooks hooks = Hooks::FromEnvironment();
  Temporaries temporaries;
  TargetFileSystems fileSystems{temporaries, hooks};
  Claims claims{tree};
  RunRecord record;  // of TARGET_DIR, where a run into a folder keeps one
};

}  // namespace tree

#endif
