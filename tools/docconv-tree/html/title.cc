// A file's title from its first bytes (title.h).
#include "tools/docconv-tree/html/title.h"

#include <iconv.h>
#include <string.h>

#include <vector>

#include "tools/docconv-tree/text/readable.h"

namespace tree {
namespace {

// The raw bytes of a first line kept, at most: enough for a title of
// TitleBytes whatever blanks it holds between.
constexpr size_t LineBytes = 4 * TitleBytes;
// The bytes of a document converted at a time while its title is looked for.
constexpr size_t Step = 4096;

size_t SequenceLength(uint8_t b) {
  return b < 0x80 ? 1 : b >= 0xF0 && b <= 0xF4 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 && b < 0xE0 ? 2 : 0;
}

// UTF-8 text made a title: every run of blanks and controls one blank, none
// at the ends, bytes that are no UTF-8 left out, cut at a character's end.
std::string Tidied(const std::string& text) {
  std::string title;
  bool blank = false;
  for (size_t i = 0; i < text.size();) {
    const uint8_t b = static_cast<uint8_t>(text[i]);
    if (b <= 0x20 || b == 0x7F) {
      blank = !title.empty();
      ++i;
      continue;
    }
    size_t n = SequenceLength(b);
    for (size_t k = 1; n != 0 && k < n; ++k) {
      if (i + k >= text.size() || (static_cast<uint8_t>(text[i + k]) & 0xC0) != 0x80) n = 0;
    }
    if (n == 0) {
      ++i;
      continue;
    }
    if (title.size() + (blank ? 1 : 0) + n > TitleBytes) break;
    if (blank) title += ' ';
    blank = false;
    title.append(text, i, n);
    i += n;
  }
  return title;
}

// A header's bytes as the converter reads them: bit 7 cleared, soft and
// fixed spaces blanks, 0x1F a hyphen, other codes nothing.
std::string HeaderText(const TextState& state) {
  std::string text;
  for (size_t i = 0; i < state.headerLength; ++i) {
    const uint8_t b = state.header[i];
    const uint8_t low = b & 0x7F;
    if (b == 0xA0 || low == 0x20 || low == 0x0F || low == 0x09) {
      text += ' ';
    } else if (low == 0x1F) {
      text += '-';
    } else if (low > 0x20 && low < 0x7F) {
      text += static_cast<char>(low);
    }
  }
  return Tidied(text);
}

// Where the engine has surely ended every line that may be a .he header
// of the head: past the line end after the last period that a letter h
// and a letter e follow (bit 7 cleared, any case).
size_t PastHeaders(const uint8_t* head, size_t length) {
  size_t last = length;
  for (size_t i = 0; i + 2 < length; ++i) {
    const void* period = memchr(head + i, '.', length - 2 - i);
    if (period == nullptr) break;
    i = static_cast<size_t>(static_cast<const uint8_t*>(period) - head);
    if (((head[i + 1] & 0x7F) | 0x20) == 'h' && ((head[i + 2] & 0x7F) | 0x20) == 'e') last = i;
  }
  if (last == length) return 0;
  for (size_t i = last; i < length; ++i) {
    if ((head[i] & 0x7F) == 0x0A) return i + 1;
  }
  return length;
}

// Of a document or a file in the target convention: its readable text's,
// converted a step at a time only as far as the title needs.
std::string TitleByTheRules(const uint8_t* head, size_t length, bool whole, uint8_t reading) {
  TextState state;
  BeginText(state, reading);
  state.wantHeader = reading == TextOfDocument;
  const size_t pastHeaders = state.wantHeader ? PastHeaders(head, length) : 0;
  std::vector<uint8_t> out(TextRoom(Step) > TextEndRoom ? TextRoom(Step) : TextEndRoom);
  TitleFinder first;
  size_t at = 0;
  while (at < length) {
    const size_t n = length - at < Step ? length - at : Step;
    first.Take(out.data(), ConvertText(state, head + at, n, out.data()));
    at += n;
    if (state.headerFound) break;
    if (first.done() && at >= pastHeaders) break;
  }
  if (at == length && whole && !state.headerFound) {
    first.Take(out.data(), EndText(state, out.data()));
  }
  return first.Title(state);
}

// Of a plain DOS text: its first line that holds more than blanks, through
// its code page.
std::string TitleOfDosText(const uint8_t* head, size_t length, const char* charset) {
  size_t start = 0;
  for (;;) {
    size_t end = start;
    bool shown = false;
    for (; end < length && head[end] != 0x0A; ++end) shown = shown || head[end] > 0x20;
    if (shown) break;
    if (end >= length) return "";
    start = end + 1;
  }
  size_t end = start;
  while (end < length && head[end] != 0x0A && end - start < LineBytes) ++end;
  iconv_t cd = iconv_open("UTF-8", charset);
  if (cd == reinterpret_cast<iconv_t>(-1)) return "";
  std::string utf8(4 * (end - start), '\0');
  char* in = const_cast<char*>(reinterpret_cast<const char*>(head + start));
  size_t inLeft = end - start;
  char* o = &utf8[0];
  size_t outLeft = utf8.size();
  // A byte of no character ends what is taken: the title is what came before.
  iconv(cd, &in, &inLeft, &o, &outLeft);
  iconv_close(cd);
  utf8.resize(utf8.size() - outLeft);
  return Tidied(utf8);
}

}  // namespace

void TitleFinder::Take(const uint8_t* text, size_t length) {
  for (size_t i = 0; i < length && !done_; ++i) {
    const uint8_t b = text[i];
    if (b == '\n') {
      if (shown_) {
        done_ = true;
      } else {
        line_.clear();
      }
      continue;
    }
    if (marked_ && IsMark(b)) continue;
    if (line_.size() < LineBytes) line_ += static_cast<char>(b);
    shown_ = shown_ || b > 0x20;
    // As much as a title holds is had: the rest of the line is not needed.
    if (line_.size() == LineBytes && shown_) done_ = true;
  }
}

std::string TitleFinder::Title() const {
  return shown_ ? Tidied(line_) : "";
}

std::string TitleFinder::Title(const TextState& state) const {
  return state.headerFound ? HeaderText(state) : Title();
}

std::string TitleOf(const uint8_t* head, size_t length, bool whole, ContentKind kind,
                    const char* charset) {
  switch (kind) {
    case ContentKind::Document:
      return TitleByTheRules(head, length, whole, TextOfDocument);
    case ContentKind::Converted:
      return TitleByTheRules(head, length, whole, TextOfConverted);
    case ContentKind::DosText:
      return TitleOfDosText(head, length, charset);
    case ContentKind::Text: {
      TitleFinder first;
      first.Take(head, length);
      return first.Title();
    }
    case ContentKind::Binary:
      break;
  }
  return "";
}

}  // namespace tree
