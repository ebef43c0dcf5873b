// A file's title, from the first bytes a run reads anyway to tell its kind
// (KindHeadBytes): what a finding aid lists it by, and an access copy's
// <title>. Nothing more of the file is read for it.
#ifndef DOCCONV_TOOLS_DOCCONV_TREE_HTML_TITLE_H
#define DOCCONV_TOOLS_DOCCONV_TREE_HTML_TITLE_H

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "tools/docconv-tree/kinds.h"

namespace tree {

// A title is cut to at most this many bytes, at a character's end.
inline constexpr size_t TitleBytes = 160;

// The title of a file of that kind whose first length bytes are head (whole:
// all of it), in UTF-8: of a document, the text of its first .he header
// (the page header the editor printed on every page), else its first line
// that is not empty, both by the rules of its readable text (docs/text.md);
// of a file in the target convention and of modern text, its first line
// that is not empty; of a plain DOS text, the same through its code page
// (charset, as iconv names it); of a binary file, none. Runs of blanks,
// tabs and other controls are one blank, and there are none at either
// end. "" where there is none.
std::string TitleOf(const uint8_t* head, size_t length, bool whole, ContentKind kind,
                    const char* charset = "CP437");

}  // namespace tree

#endif
