// The walk of the source tree, read once before any work.
#ifndef DOCCONV_TOOLS_DOCCONV_TREE_WALK_H
#define DOCCONV_TOOLS_DOCCONV_TREE_WALK_H

#include "tools/docconv-tree/types.h"

namespace tree {

struct Hooks;

// Every entry below the folder open as rootFd into tree, in name order,
// depth first: false when a stop came first.
bool Walk(int rootFd, Tree& tree, const Hooks& hooks);

}  // namespace tree

#endif
