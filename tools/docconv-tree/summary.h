// What a run tells at its end: the summary, whose lines add up to the
// files walked, each counted once by its outcome.
#ifndef DOCCONV_TOOLS_DOCCONV_TREE_SUMMARY_H
#define DOCCONV_TOOLS_DOCCONV_TREE_SUMMARY_H

#include <stddef.h>

#include "tools/docconv-tree/types.h"

namespace tree {

// How many files (every entry but the folders) ended so.
size_t Count(const Tree& tree, Outcome outcome);
bool AnyFailed(const Tree& tree);
// The counts of a run that went to its end, or of what a dry run would do
// (seconds unused): converted, copied, up to date, newer, failed (and the
// folders that failed, counted apart), skipped, left out, and the files in
// all.
void Summarize(const Tree& tree, double seconds, bool dry);

}  // namespace tree

#endif
