// The workers: the conversions of a run, on a pool of threads.
// Its functions that return bool return false on failure.
#ifndef DOCCONV_TOOLS_DOCCONV_TREE_WORKERS_H
#define DOCCONV_TOOLS_DOCCONV_TREE_WORKERS_H

#include <string>

#include "tools/docconv-tree/options.h"
#include "tools/docconv-tree/plan.h"
#include "tools/docconv-tree/types.h"

namespace tree {

class Console;
struct Run;

// Converts every pending document of the run into the target folder open
// as targetFd: false when a stop came first, or, with refused set, when no
// thread could be started.
bool ConvertAll(Run& run, int targetFd, Console& console, std::string* refused);

}  // namespace tree

#endif
