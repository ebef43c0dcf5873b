// A dry run: what a run would do, told in the real run's words with
// "would" before each verb, counted as the real run counts, changing and
// writing nothing.
#ifndef DOCCONV_TOOLS_DOCCONV_TREE_DRY_RUN_H
#define DOCCONV_TOOLS_DOCCONV_TREE_DRY_RUN_H

namespace tree {

struct Run;

// Gives every file the outcome a run would give it, from the tree, the
// record and the targets as they are, and lists them, failures and
// conflicts on standard error; the summary follows unless quiet. A file
// system that folds case may join more names in a real run than a dry run
// can know of.
void DryRun(Run& run);

}  // namespace tree

#endif
