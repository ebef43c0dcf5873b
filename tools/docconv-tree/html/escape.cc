// Text as an HTML page holds it.
#include "tools/docconv-tree/html/escape.h"

#include <stdio.h>

#include "tools/docconv-tree/exports/carried.h"

namespace tree {
namespace {

// Turns text and raw name bytes into ASCII that can stand in a page's markup or in a link.
// AppendHtml walks the text, decodes each UTF-8 sequence and passes its character to
// AppendReference, or writes U+FFFD where the sequence is broken or Referable refuses it. Names go
// through CarriedText first, while HrefOf works on single bytes and decodes nothing.
constexpr char Hex[] = "0123456789ABCDEF";

void AppendReference(std::string& out, uint32_t c) {
  char text[16];
  // The longest reference, "&#x10FFFF;", has ten characters, so n stays below the size of text.
  const int n = snprintf(text, sizeof text, "&#x%X;", static_cast<unsigned>(c));
  out.append(text, static_cast<size_t>(n));
}

// A character a page may hold as a reference: no control character, no
// surrogate, no noncharacter.
bool Referable(uint32_t c) {
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return false;
  if (c >= 0xD800 && c <= 0xDFFF) return false;
  // The mask finds the last two code points of every plane: 0x1FFFE and 0x1FFFF both give 0xFFFE.
  if ((c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE) return false;
  return c <= 0x10FFFF;
}

}  // namespace

void AppendHtml(std::string& out, const uint8_t* text, size_t length) {
  size_t i = 0;
  while (i < length) {
    const uint8_t b = text[i];
    if (b < 0x80) {
      switch (b) {
        case '&':
          out += "&amp;";
          break;
        case '<':
          out += "&lt;";
          break;
        case '>':
          out += "&gt;";
          break;
        case '"':
          out += "&quot;";
          break;
        case '\t':
        case '\n':
          out += static_cast<char>(b);
          break;
        default:
          if (b < 0x20 || b == 0x7F) {
            out += "&#xFFFD;";
          } else {
            out += static_cast<char>(b);
          }
      }
      ++i;
      continue;
    }
    // A sequence of UTF-8: its character as a reference.
    const size_t need = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
    // The lead byte gives the top bits and each later byte six more: E2 82 AC goes 0x2, 0x82,
    // 0x20AC.
    uint32_t c = need == 4 ? b & 0x07u : need == 3 ? b & 0x0Fu : b & 0x1Fu;
    // A sequence cut off by the end of the text is not whole, which also keeps the loop from
    // reading past length.
    bool whole = need != 0 && i + need <= length;
    for (size_t k = 1; whole && k < need; ++k) {
      const uint8_t next = text[i + k];
      whole = (next & 0xC0) == 0x80;
      c = c << 6 | (next & 0x3Fu);
    }
    if (!whole || !Referable(c)) {
      out += "&#xFFFD;";
      // A whole but refused character is passed over at once; after a broken lead byte only that
      // byte is, so in C3 41 the 'A' still appears.
      i += whole ? need : 1;
      continue;
    }
    AppendReference(out, c);
    i += need;
  }
}

std::string Html(const std::string& text) {
  std::string out;
  out.reserve(text.size() + 16);
  AppendHtml(out, text);
  return out;
}

std::string HtmlName(const std::string& bytes) {
  return Html(CarriedText(bytes));
}

std::string HrefOf(const std::string& relative) {
  std::string href;
  href.reserve(relative.size() + 16);
  for (const char c : relative) {
    const uint8_t b = static_cast<uint8_t>(c);
    const bool kept = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') ||
                      b == '-' || b == '.' || b == '_' || b == '~' || b == '/';
    if (kept) {
      href += c;
    } else {
      href += '%';
      href += Hex[b >> 4];
      href += Hex[b & 0xF];
    }
  }
  return href;
}

}  // namespace tree
