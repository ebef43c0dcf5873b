// What a run adds to the search index of its record: the readable text of
// each document it makes readable, kept as the job makes it and handed
// with the document's note to the record, which replaces the document's
// text in the index in its own transactions (search/index.h).
//
// A writer whose target's bytes are the readable text itself (a text, a
// copy of a modern text) has WriteTarget keep them (job.targetIsText); one
// whose target is markup (an HTML copy) keeps its plain text by
// KeepSearchText as it writes.
#ifndef DOCCONV_TOOLS_DOCCONV_TREE_SEARCH_SEARCH_TEXT_H
#define DOCCONV_TOOLS_DOCCONV_TREE_SEARCH_SEARCH_TEXT_H

#include <stddef.h>
#include <stdint.h>

#include "tools/docconv-tree/job.h"
#include "tools/docconv-tree/options.h"

namespace tree {

// Whether a run indexes what a job makes: in a run in text or HTML format,
// the readable text of a document, of a converted file and of a DOS text,
// and the copy of a modern text, which is readable as it is (a copy of a
// program or a picture holds no text).
bool IndexesText(const Options& o, Making making, ContentKind kind);
// Keeps length bytes of the job's readable text for the index, where the
// run indexes it.
void KeepSearchText(Job& job, const uint8_t* text, size_t length);
// The same, of the text's marked form (text/readable.h): its marks, every
// byte of 0x80 and above, left out.
void KeepMarkedSearchText(Job& job, const uint8_t* marked, size_t length);

}  // namespace tree

#endif
