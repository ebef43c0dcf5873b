// Names in a bag's tag files.
#include "tools/docconv-tree/bag/encoding.h"

#include <libxml/xmlstring.h>

namespace tree {
namespace {

// Carries the bytes of names into UTF-8 text and back without loss. ManifestPath walks a name by
// the character lengths Utf8Length gives and passes what it may not copy, a byte at a time, to
// AppendEscaped; DecodedPath undoes this. IsUtf8 makes the same walk but stops at the first byte
// that begins no character.
void AppendEscaped(std::string* text, unsigned char byte) {
  static const char hex[] = "0123456789ABCDEF";
  *text += '%';
  *text += hex[byte >> 4];
  *text += hex[byte & 0xf];
}

}  // namespace

size_t Utf8Length(const unsigned char* data, size_t size) {
  if (size == 0) return 0;
  if (data[0] < 0x80) return 1;
  // xmlGetUTF8Char takes a continuation byte, or 0xF8 and above, for a
  // sequence's first, and decodes overlong forms and surrogates: each is
  // refused here.
  if (data[0] < 0xc2 || data[0] > 0xf4) return 0;
  // In, the bytes at hand, at most four; out, the bytes the character took. A sequence cut short
  // by the end of data thus fails instead of being read past it.
  int length = static_cast<int>(size < 4 ? size : 4);
  const int c = xmlGetUTF8Char(data, &length);
  if (c < 0 || c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff)) return 0;
  const int shortest = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
  // E0 80 AF decodes to 0x2F from three bytes where one is enough, so it gives 0.
  return length == shortest ? static_cast<size_t>(length) : 0;
}

bool IsUtf8(const std::string& text) {
  const unsigned char* data = reinterpret_cast<const unsigned char*>(text.data());
  for (size_t i = 0; i < text.size();) {
    const size_t n = Utf8Length(data + i, text.size() - i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string ManifestPath(const std::string& bytes) {
  std::string text;
  text.reserve(bytes.size());
  const unsigned char* data = reinterpret_cast<const unsigned char*>(bytes.data());
  for (size_t i = 0; i < bytes.size();) {
    const unsigned char b = data[i];
    // '%' is valid UTF-8 but must be escaped too: a name "%41" becomes "%2541", which decodes to
    // "%41" and not to "A".
    if (b == '\r' || b == '\n' || b == '%') {
      AppendEscaped(&text, b);
      ++i;
      continue;
    }
    const size_t n = Utf8Length(data + i, bytes.size() - i);
    if (n == 0) {
      AppendEscaped(&text, b);
      // Only the one byte is passed over, so a good character right behind it is still copied: E9
      // 41 gives "%E9A".
      ++i;
      continue;
    }
    text.append(bytes, i, n);
    i += n;
  }
  return text;
}

std::string DecodedPath(const std::string& text) {
  const auto digit = [](char c) {
    return c >= '0' && c <= '9'   ? c - '0'
           : c >= 'A' && c <= 'F' ? c - 'A' + 10
           : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                  : -1;
  };
  std::string bytes;
  for (size_t i = 0; i < text.size(); ++i) {
    // A '%' without two hexadecimal digits behind it stays as it is, so "100%" comes back
    // unchanged.
    if (text[i] == '%' && i + 2 < text.size() + 0 && digit(text[i + 1]) >= 0 &&
        digit(text[i + 2]) >= 0) {
      bytes += static_cast<char>(digit(text[i + 1]) * 16 + digit(text[i + 2]));
      i += 2;
    } else {
      bytes += text[i];
    }
  }
  return bytes;
}

}  // namespace tree
