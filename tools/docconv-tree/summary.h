// What a run tells at its end: the summary, whose lines add up to the
// files walked, each counted once by its outcome.
// AnyFailed answers a question; the others return false on failure.
#ifndef DOCCONV_TOOLS_DOCCONV_TREE_SUMMARY_H
#define DOCCONV_TOOLS_DOCCONV_TREE_SUMMARY_H

#include <stddef.h>

#include "tools/docconv-tree/options.h"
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
// A stop while the source tree was read: said, and the run ends by it.
[[noreturn]] void TellStoppedWalk(const Tree& tree);
// A stop before any work, while doing what: said, and the run ends by it.
[[noreturn]] void TellStoppedBeforeWork(const char* doing);
// A stop during the work: how far it got.
void TellStopped(const Tree& tree);
// What TARGET_DIR itself could not keep: false where that is a failure.
bool TellTargetRoot(const Options& o, const Tree& tree);
// Standard output must have taken everything: a listing or summary lost (a
// full disk, a closed pipe) is a failure of the run. False, said, when not.
bool CloseStandardOutput();

}  // namespace tree

#endif
