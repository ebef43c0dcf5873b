// The workers: the conversions of a run, on a pool of threads.
#ifndef DOCCONV_TOOLS_DOCCONV_TREE_WORKERS_H
#define DOCCONV_TOOLS_DOCCONV_TREE_WORKERS_H

#include <string>

#include "tools/docconv-tree/options.h"
#include "tools/docconv-tree/plan.h"
#include "tools/docconv-tree/types.h"

namespace tree {

class Console;
struct Run;

// The fewest descriptors a run must have left when it plans what each
// part may hold: one worker's four (a document, its temporary, its folder
// on both sides), six for the folders being entered, one converted
// document waiting for its sync, and five for the probe's file, a listing
// of a folder being cleaned, the placer's folder and what the C library
// may open. Measured, trees of thousands of files (6,000 in one folder,
// 6,600 in 300 folders three deep, 2,000 in 40 levels) convert completely
// with 11 left, at -j 1 as at -j 32, as targets, as text, with a report;
// with 10, hundreds fail: the five are for what they did not need at once.
inline constexpr size_t LeastDescriptors = 16;

// Converts every pending document of the run into the target folder open
// as targetFd: false when a stop came first, or, with refused set, when no
// thread could be started.
bool ConvertAll(Run& run, int targetFd, Console& console, std::string* refused);

}  // namespace tree

#endif
