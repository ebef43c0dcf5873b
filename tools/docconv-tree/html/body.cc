// The body of an access copy, as it streams (body.h).
#include "tools/docconv-tree/html/body.h"

#include <stdio.h>

#include "tools/docconv-tree/html/escape.h"
#include "tools/docconv-tree/text/readable.h"

namespace tree {
namespace {

// The print codes' elements, by their mark's number (mark - MarkBold).
constexpr const char* OpenTags[] = {"<b>", "<span class=\"double\">", "<u>", "<sup>", "<sub>"};
constexpr const char* CloseTags[] = {"</b>", "</span>", "</u>", "</sup>", "</sub>"};
constexpr int Marks = 5;

// Bytes written as they are, in a line already told: blanks, tabs and
// printable ASCII but the markup's own.
struct PlainTable {
  bool Of[256];
};
constexpr PlainTable MakePlain() {
  PlainTable t{};
  for (int b = 0x20; b < 0x7F; ++b) t.Of[b] = b != '&' && b != '<' && b != '>';
  t.Of[static_cast<int>('\t')] = true;
  return t;
}
constexpr PlainTable Plain = MakePlain();

bool IsBlank(uint8_t b) {
  return b == ' ' || b == '\t';
}

}  // namespace

void HtmlBody::Take(const uint8_t* bytes, size_t length, std::string& out) {
  size_t i = 0;
  while (i < length) {
    // Most of a line, once told, is written as it is.
    if (line_ != Line::Undecided && pendings_ == 0 && skipBlanks_ == 0 && sequenceNeeded_ == 0) {
      size_t j = i;
      while (j < length && Plain.Of[bytes[j]]) ++j;
      out.append(reinterpret_cast<const char*>(bytes + i), j - i);
      i = j;
      if (i == length) break;
    }
    Byte(bytes[i++], out);
  }
}

void HtmlBody::End(std::string& out) {
  if (line_ == Line::Undecided && !held_.empty()) Hold('\n', out);
  if (sequenceNeeded_ != 0) {
    out += "&#xFFFD;";
    sequenceNeeded_ = sequenceHeld_ = 0;
  }
  CloseInline(out, false);
  CloseBlock(out);
}

void HtmlBody::Byte(uint8_t b, std::string& out) {
  if (line_ == Line::Undecided) {
    Hold(b, out);
    return;
  }
  if (input_ == Input::Utf8 && sequenceNeeded_ != 0 && (b & 0xC0) != 0x80) {
    // A sequence cut short (iconv gives none): one replacement character.
    out += "&#xFFFD;";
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
    if (skipBlanks_ > 0) {
      --skipBlanks_;
      return;
    }
    out += static_cast<char>(b);
    return;
  }
  skipBlanks_ = 0;
  if (b == '\r') return;  // a lone carriage return (of a DOS text) shows nothing
  Visible(b, out);
}

// A line is held until it is known what it is: a joined paragraph (its
// mark), or a paragraph of one line (its line end, or too long a wait).
void HtmlBody::Hold(uint8_t b, std::string& out) {
  if (input_ == Input::Marked && b == MarkJoined) {
    Decide(Line::Joined, out);
    return;
  }
  if (b != '\n' && b != '\f') {
    held_ += static_cast<char>(b);
    if (held_.size() < HeldBytes) return;
  }
  bool shown = false, layout = false;
  size_t k = 0;
  uint8_t before = 0;
  for (const char c : held_) {
    const uint8_t byte = static_cast<uint8_t>(c);
    if (input_ == Input::Marked && IsMark(byte)) continue;
    if (byte == '\t' || (byte == ' ' && (k == 0 || before == ' '))) layout = true;
    shown = shown || !IsBlank(byte);
    before = byte;
    ++k;
  }
  if (shown) {
    Decide(layout ? Line::Layout : Line::Plain, out);
  } else {
    // Nothing to show: an empty line ends a block. Print codes toggled on it
    // count where a page break follows on the same line.
    std::string marks;
    marks.swap(held_);
    if (b == '\n') {
      CloseInline(out, false);
      CloseBlock(out);
      return;
    }
    for (const char c : marks) {
      const uint8_t byte = static_cast<uint8_t>(c);
      if (input_ == Input::Marked && byte >= MarkBold && byte < MarkBold + Marks) {
        Toggle(byte - MarkBold, out);
      }
    }
    if (b == '\f') PageBreak(out);
    return;
  }
  if (b == '\n') EndLine(out);
  if (b == '\f') PageBreak(out);
}

void HtmlBody::Decide(Line kind, std::string& out) {
  line_ = kind;
  switch (kind) {
    case Line::Joined: {
      CloseBlock(out);
      // The indent of its first line, in columns.
      size_t columns = 0;
      skipBlanks_ = 0;
      for (const char c : held_) {
        const uint8_t byte = static_cast<uint8_t>(c);
        if (input_ == Input::Marked && IsMark(byte)) continue;
        if (!IsBlank(byte)) break;
        columns = byte == '\t' ? (columns / 8 + 1) * 8 : columns + 1;
        ++skipBlanks_;
      }
      if (columns == 0) {
        out += "<p>";
      } else {
        char tag[48];
        snprintf(tag, sizeof tag, "<p style=\"text-indent: %zuch\">", columns);
        out += tag;
      }
      block_ = Block::Para;
      break;
    }
    case Line::Layout:
      if (block_ == Block::Lines) CloseBlock(out);
      if (block_ != Block::Pre) out += "<pre class=\"lines\">";
      block_ = Block::Pre;
      break;
    case Line::Plain:
      if (block_ == Block::Lines) {
        out += "<br>\n";
      } else if (block_ != Block::Pre) {
        CloseBlock(out);
        out += "<p class=\"lines\">";
        block_ = Block::Lines;
      }
      break;
    case Line::Undecided:
      break;
  }
  std::string held;
  held.swap(held_);
  for (const char c : held) Byte(static_cast<uint8_t>(c), out);
}

void HtmlBody::CloseBlock(std::string& out) {
  switch (block_) {
    case Block::Pre:
      out += "</pre>\n";
      break;
    case Block::Lines:
    case Block::Para:
      out += "</p>\n";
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
  skipBlanks_ = 0;
}

// A form feed: the page ends where it stands. What the print codes hold
// goes on after it.
void HtmlBody::PageBreak(std::string& out) {
  CloseInline(out, true);
  CloseBlock(out);
  out += "<hr class=\"page\">\n";
  line_ = Line::Undecided;
  skipBlanks_ = 0;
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
      out += "&amp;";
      return;
    case '<':
      out += "&lt;";
      return;
    case '>':
      out += "&gt;";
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
      out += "&#xFFFD;";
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
