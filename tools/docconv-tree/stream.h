// One document, or a stream, converted to standard output: no temporary,
// no name and no dates, and nothing else on standard output; a failure is
// told on standard error.
#ifndef DOCCONV_TOOLS_DOCCONV_TREE_STREAM_H
#define DOCCONV_TOOLS_DOCCONV_TREE_STREAM_H

#include "tools/docconv-tree/options.h"
#include "tools/docconv-tree/plan.h"
#include "tools/docconv-tree/types.h"

namespace tree {

// Converts the one document of tree to standard output; its entry tells
// how it ended.
void ConvertToStandardOutput(const Options& o, const Plan& plan, Tree& tree);

}  // namespace tree

#endif
