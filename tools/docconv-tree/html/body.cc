// The body of an access copy, as it streams (body.h).
#include "tools/docconv-tree/html/body.h"

#include <stdio.h>
#include <string.h>

#include "tools/docconv-tree/html/escape.h"
#include "tools/docconv-tree/html/plain.h"
#include "tools/docconv-tree/text/readable.h"

namespace tree {
namespace {

// The print codes' elements, by their mark's number (mark - MarkBold).
constexpr const char* OpenTags[] = {"<b>", "<span class=\"double\">", "<u>", "<sup>", "<sub>"};
constexpr const char* CloseTags[] = {"</b>", "</span>", "</u>", "</sup>", "</sub>"};
constexpr int Marks = 5;

// Appends a literal, its length known at compile time.
template <size_t N>
inline void Put(std::string& out, const char (&literal)[N]) {
  out.append(literal, N - 1);
}

bool IsBlank(uint8_t b) {
  return b == ' ' || b == '\t';
}

}  // namespace

void HtmlBody::Take(const uint8_t* bytes, size_t length, std::string& out) {
  size_t i = 0;
  while (i < length) {
    const bool told = line_ != Line::Undecided;
    if (!told && held_.size() >= HeldBytes) {
      Tell(-1, out);
      continue;
    }
    std::string& to = told ? out : held_;
    // Most of a line is written as it is.
    if (pendings_ == 0 && sequenceNeeded_ == 0) {
      const size_t room = told ? length - i : HeldBytes - held_.size();
      const size_t stop = length - i < room ? length : i + room;
      const size_t j = i + PlainRun(bytes + i, bytes + stop);
      to.append(reinterpret_cast<const char*>(bytes + i), j - i);
      i = j;
      if (i == length || (!told && j == stop)) continue;
    }
    const uint8_t b = bytes[i++];
    if (!told && (b == '\n' || b == '\f' || (input_ == Input::Marked && b == MarkJoined))) {
      Tell(b, out);
    } else {
      Byte(b, to);
    }
  }
}

void HtmlBody::End(std::string& out) {
  if (line_ == Line::Undecided) Tell('\n', out);
  if (sequenceNeeded_ != 0) {
    Put(out, "&#xFFFD;");
    sequenceNeeded_ = sequenceHeld_ = 0;
  }
  CloseInline(out, false);
  CloseBlock(out);
}

void HtmlBody::Byte(uint8_t b, std::string& out) {
  if (input_ == Input::Utf8 && sequenceNeeded_ != 0 && (b & 0xC0) != 0x80) {
    // A sequence cut short (iconv gives none): one replacement character.
    Put(out, "&#xFFFD;");
    sequenceNeeded_ = sequenceHeld_ = 0;
  }
  if (b == '\n') {
    EndLine(out);
    return;
  }
  if (b == '\f') {
    PageBreak(out);
    return;
  }
  if (input_ == Input::Marked && IsMark(b)) {
    if (b >= MarkBold && b < MarkBold + Marks) Toggle(b - MarkBold, out);
    return;
  }
  if (IsBlank(b)) {
    out += static_cast<char>(b);
    return;
  }
  if (b == '\r') return;  // a lone carriage return (of a DOS text) shows nothing
  Visible(b, out);
}

// The line held is told by the byte b after it: a joined paragraph by its
// mark, a paragraph of one line by its end or a page break, or by too long
// a wait (b is -1). Its HTML holds blanks as they are, and an element of a
// print code only from a byte that is no blank on: what its blanks carry
// is read from it.
void HtmlBody::Tell(int b, std::string& out) {
  if (b == MarkJoined && input_ == Input::Marked) {
    Decide(Line::Joined, out);
    return;
  }
  bool shown = false;
  for (size_t k = 0; k < held_.size() && !shown; ++k)
    shown = !IsBlank(static_cast<uint8_t>(held_[k]));
  if (!shown && b != -1) {
    // Nothing to show: an empty line, which ends a block.
    held_.clear();
    if (b == '\n') {
      CloseInline(out, false);
      CloseBlock(out);
    } else {
      PageBreak(out);
    }
    return;
  }
  const bool layout = IsBlank(static_cast<uint8_t>(held_[0])) ||
                      memchr(held_.data(), '\t', held_.size()) != nullptr ||
                      memmem(held_.data(), held_.size(), "  ", 2) != nullptr;
  Decide(layout ? Line::Layout : Line::Plain, out);
  if (b == '\n') EndLine(out);
  if (b == '\f') PageBreak(out);
}

void HtmlBody::Decide(Line kind, std::string& out) {
  line_ = kind;
  empty_ = false;
  size_t from = 0;
  switch (kind) {
    case Line::Joined: {
      CloseBlock(out);
      // The indent of its first line, in columns, given by its style.
      size_t columns = 0;
      for (; from < held_.size() && IsBlank(static_cast<uint8_t>(held_[from])); ++from) {
        columns = held_[from] == '\t' ? (columns / 8 + 1) * 8 : columns + 1;
      }
      if (columns == 0) {
        Put(out, "<p>");
      } else {
        Put(out, "<p style=\"text-indent: ");
        out += std::to_string(columns);
        Put(out, "ch\">");
      }
      block_ = Block::Para;
      break;
    }
    case Line::Layout:
      if (block_ == Block::Lines) CloseBlock(out);
      if (block_ != Block::Pre) Put(out, "<pre class=\"lines\">");
      block_ = Block::Pre;
      break;
    case Line::Plain:
      if (block_ == Block::Lines) {
        Put(out, "<br>\n");
      } else if (block_ != Block::Pre) {
        CloseBlock(out);
        Put(out, "<p class=\"lines\">");
        block_ = Block::Lines;
      }
      break;
    case Line::Undecided:
      break;
  }
  out.append(held_, from, std::string::npos);
  held_.clear();
}

void HtmlBody::CloseBlock(std::string& out) {
  switch (block_) {
    case Block::Pre:
      Put(out, "</pre>\n");
      break;
    case Block::Lines:
    case Block::Para:
      Put(out, "</p>\n");
      break;
    case Block::Closed:
      break;
  }
  block_ = Block::Closed;
}

// The end of a paragraph: what the print codes opened is closed, as the
// editor ends them there.
void HtmlBody::EndLine(std::string& out) {
  CloseInline(out, false);
  if (block_ == Block::Para) {
    CloseBlock(out);
  } else if (block_ == Block::Pre) {
    out += '\n';
  }
  line_ = Line::Undecided;
}

// A form feed: the page ends where it stands. What the print codes hold
// goes on after it.
void HtmlBody::PageBreak(std::string& out) {
  CloseInline(out, true);
  CloseBlock(out);
  Put(out, "<hr class=\"page\">\n");
  empty_ = false;
  line_ = Line::Undecided;
}

void HtmlBody::Toggle(int mark, std::string& out) {
  const uint8_t bit = static_cast<uint8_t>(1u << mark);
  if ((on_ & bit) == 0) {
    on_ |= bit;
    pending_[pendings_++] = mark;
    return;
  }
  on_ = static_cast<uint8_t>(on_ & ~bit);
  for (int k = 0; k < pendings_; ++k) {
    if (pending_[k] != mark) continue;
    for (int j = k + 1; j < pendings_; ++j) pending_[j - 1] = pending_[j];
    --pendings_;
    return;
  }
  // Open: closed with what it holds, which opens again at the next byte
  // that is no blank, before what waits to open.
  int at = depth_ - 1;
  while (at > 0 && stack_[at] != mark) --at;
  int reopen[Marks];
  int count = 0;
  for (int k = depth_ - 1; k >= at; --k) {
    out += CloseTags[stack_[k]];
    if (k > at) reopen[count++] = stack_[k];
  }
  depth_ = at;
  int waiting[Marks];
  int n = 0;
  for (int k = count - 1; k >= 0; --k) waiting[n++] = reopen[k];
  for (int k = 0; k < pendings_; ++k) waiting[n++] = pending_[k];
  for (int k = 0; k < n; ++k) pending_[k] = waiting[k];
  pendings_ = n;
}

void HtmlBody::Open(std::string& out) {
  for (int k = 0; k < pendings_; ++k) {
    out += OpenTags[pending_[k]];
    stack_[depth_++] = pending_[k];
  }
  pendings_ = 0;
}

void HtmlBody::CloseInline(std::string& out, bool reopen) {
  if (depth_ == 0 && (reopen || (pendings_ == 0 && on_ == 0))) return;
  int waiting[Marks];
  int n = 0;
  for (int k = depth_ - 1; k >= 0; --k) out += CloseTags[stack_[k]];
  if (reopen) {
    for (int k = 0; k < depth_; ++k) waiting[n++] = stack_[k];
    for (int k = 0; k < pendings_; ++k) waiting[n++] = pending_[k];
    for (int k = 0; k < n; ++k) pending_[k] = waiting[k];
    pendings_ = n;
  } else {
    on_ = 0;
    pendings_ = 0;
  }
  depth_ = 0;
}

void HtmlBody::Visible(uint8_t b, std::string& out) {
  Open(out);
  if (b >= 0x80 && input_ == Input::Utf8) {
    Utf8Byte(b, out);
    return;
  }
  switch (b) {
    case '&':
      Put(out, "&amp;");
      return;
    case '<':
      Put(out, "&lt;");
      return;
    case '>':
      Put(out, "&gt;");
      return;
  }
  if (b < 0x20 || b == 0x7F) {
    // A control code of a DOS text: its picture (U+2400 on), which a page
    // can show, where the code itself may not stand.
    char picture[16];
    snprintf(picture, sizeof picture, "&#x%X;", 0x2400u + (b == 0x7F ? 0x21u : b));
    out += picture;
    return;
  }
  out += static_cast<char>(b);
}

void HtmlBody::Utf8Byte(uint8_t b, std::string& out) {
  if (sequenceNeeded_ == 0) {
    sequenceNeeded_ = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
    if (sequenceNeeded_ == 0) {
      Put(out, "&#xFFFD;");
      return;
    }
    sequence_[0] = b;
    sequenceHeld_ = 1;
    return;
  }
  sequence_[sequenceHeld_++] = b;
  if (sequenceHeld_ < sequenceNeeded_) return;
  AppendHtml(out, sequence_, sequenceHeld_);
  sequenceNeeded_ = sequenceHeld_ = 0;
}

}  // namespace tree
