// One document's conversion, whatever a job makes of it (its target, its
// readable text, or a copy), judged as docconv's own would be by the
// console lines its core printed, and left, when complete, in a temporary
// that holds the whole of it and its document's times. Those that return
// bool return false on failure.
#ifndef DOCCONV_TOOLS_DOCCONV_TREE_DOCUMENT_H
#define DOCCONV_TOOLS_DOCCONV_TREE_DOCUMENT_H

#include <string>

#include "tools/docconv-tree/job.h"

namespace tree {

// Judges a conversion by what it printed: true when it is complete;
// message is what ended it.
bool Judge(const Job& job, std::string* message);
// Converts the job's document (or copies it, as job.making says): true,
// with message, when its temporary holds the whole of it and the
// document's times; otherwise the temporary is gone, and message says why
// (nothing, when a stop abandoned it).
bool ConvertDocument(Job& job, std::string* message);

}  // namespace tree

#endif
