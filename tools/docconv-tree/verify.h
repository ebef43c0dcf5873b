// The fixity check an archive runs on a schedule: --verify [SOURCE_DIR]
// TARGET_DIR reads every target the records at and below TARGET_DIR hold
// (and, given SOURCE_DIR, every document) and compares it with the SHA-256
// recorded; it lists what changed, what went missing, and what appeared in
// the target tree that no record holds, and changes nothing.
#ifndef DOCCONV_TOOLS_DOCCONV_TREE_VERIFY_H
#define DOCCONV_TOOLS_DOCCONV_TREE_VERIFY_H

#include "tools/docconv-tree/options.h"

namespace tree {

// The check: its exit status, 0 when every file is as recorded, 1 when any
// changed, went missing or appeared, 2 when it cannot be made (no record,
// one that cannot be read).
int Verify(const Options& o);

}  // namespace tree

#endif
