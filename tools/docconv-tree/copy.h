// A job's copy: a file that is no document (a program, a picture, a modern
// text, one converted already) copied byte for byte into its target.
// Its functions that return bool return false on failure.
#ifndef DOCCONV_TOOLS_DOCCONV_TREE_COPY_H
#define DOCCONV_TOOLS_DOCCONV_TREE_COPY_H

#include <string>

#include "tools/docconv-tree/job.h"

namespace tree {

// Copies the job's document byte for byte into its target, telling a
// failure by what could not be done: true when complete.
bool CopyDocument(Job& job, std::string* message);

}  // namespace tree

#endif
