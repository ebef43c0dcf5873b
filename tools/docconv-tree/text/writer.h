// A job's readable text: its document, a file in the target convention or
// a plain DOS text, read and written through the job's descriptors.
// Its functions that return bool return false on failure.
#ifndef DOCCONV_TOOLS_DOCCONV_TREE_TEXT_WRITER_H
#define DOCCONV_TOOLS_DOCCONV_TREE_TEXT_WRITER_H

#include <string>

#include "tools/docconv-tree/job.h"
#include "tools/docconv-tree/text/readable.h"

namespace tree {

// Converts the job's document into readable text, with the converter's
// messages for the same ends: true when complete. A document's records
// that hold no text are warned of in job.warnings.
bool ConvertToText(Job& job, std::string* message);
// A warning in job.warnings for each record that holds no text (T9), as
// the text's end told them.
void WarnOfStaleRecords(Job& job, const TextState& state);
// Whether name is a DOS code page that iconv knows (cp437, cp850, ...,
// in any case), with its name for iconv in canonical.
bool DosCodePage(const std::string& name, std::string* canonical);
// The DOS code pages, as a list for a message.
std::string DosCodePages();

}  // namespace tree

#endif
