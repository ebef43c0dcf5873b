// The DOS services the converter's core calls (platform/platform.h and the
// span services of platform/spans.h), as docconv-tree gives them to the
// core on each worker thread: over the files of the job the thread runs,
// bound to the thread for the length of RunCore. The source and the target
// are buffered record files over the job's descriptors, as docconv's own
// are; console lines go into the job; DosExit returns.
#ifndef DOCCONV_TOOLS_DOCCONV_TREE_CORE_PLATFORM_H
#define DOCCONV_TOOLS_DOCCONV_TREE_CORE_PLATFORM_H

#include "tools/docconv-tree/job.h"

namespace tree {

// Runs one conversion of the core on this thread over the job's files:
// ResetState, then RunConversion. The temporary, when made, is left open
// in job.temp.
void RunCore(Job& job);

}  // namespace tree

#endif
