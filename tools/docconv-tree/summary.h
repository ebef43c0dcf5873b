// What a run tells at its end: the summary, or for a dry run the listing
// of what a run would do.
#ifndef DOCCONV_TOOLS_DOCCONV_TREE_SUMMARY_H
#define DOCCONV_TOOLS_DOCCONV_TREE_SUMMARY_H

#include <stddef.h>

#include "tools/docconv-tree/options.h"
#include "tools/docconv-tree/plan.h"
#include "tools/docconv-tree/types.h"

namespace tree {

// How many documents ended so.
size_t Count(const Tree& tree, Outcome outcome);
bool AnyFailed(const Tree& tree);
// Lists what a run would do, from the tree and the targets as they are:
// what it would convert, what is up to date or left out, and what would
// fail (a target name two documents would share; a file system that folds
// case may join more names in a real run).
void DryRun(const Options& o, const Plan& plan, Tree& tree);
// The counts of a run that went to its end.
void Summarize(const Tree& tree, double seconds);

}  // namespace tree

#endif
