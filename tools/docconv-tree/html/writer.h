// A job's access copy: its document (or a file in the target convention, or
// a plain DOS text) as one HTML page, read once and written through the
// job's descriptors.
#ifndef DOCCONV_TOOLS_DOCCONV_TREE_HTML_WRITER_H
#define DOCCONV_TOOLS_DOCCONV_TREE_HTML_WRITER_H

#include <string>

#include "tools/docconv-tree/job.h"

namespace tree {

// Converts the job's document into its page, with the converter's messages
// for the same ends as its readable text: true when complete. The page's
// head tells the document's SHA-256, of the bytes read: a placeholder
// written over once they all are, through Sys.pwrite (a page to a stream
// tells it in its foot alone). A document's records that hold no text are
// warned of in job.warnings, as for its text.
bool ConvertToHtml(Job& job, std::string* message);

}  // namespace tree

#endif
