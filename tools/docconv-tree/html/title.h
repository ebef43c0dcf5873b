// A file's title, from the first bytes a run reads anyway to tell its kind
// (KindHeadBytes): what a finding aid lists it by, and an access copy's
// <title>. Nothing more of the file is read for it.
#ifndef DOCCONV_TOOLS_DOCCONV_TREE_HTML_TITLE_H
#define DOCCONV_TOOLS_DOCCONV_TREE_HTML_TITLE_H

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "tools/docconv-tree/kinds.h"
#include "tools/docconv-tree/text/readable.h"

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

// The title of a text as it streams: what TitleOf gives of a document or
// a file in the target convention, found in a conversion of its head made
// anyway (by the default dot-line rules, with the state's wantHeader set),
// fed its text or its marked form (marked: marks are skipped).
class TitleFinder {
 public:
  explicit TitleFinder(bool marked = false) : marked_(marked) {}
  void Take(const uint8_t* text, size_t length);
  // The first line that holds more than blanks is had.
  bool done() const { return done_; }
  // That line as a title, what was taken of it where it has not ended.
  std::string Title() const;
  // The header that the conversion kept, else that line.
  std::string Title(const TextState& state) const;

 private:
  bool marked_;
  std::string line_;
  bool shown_ = false;  // the line holds more than blanks
  bool done_ = false;
};

}  // namespace tree

#endif
