// The record's bytes and times as the exports carry them.
#include "tools/docconv-tree/exports/carried.h"

#include <libxml/chvalid.h>
#include <libxml/xmlstring.h>
#include <stdio.h>
#include <time.h>

namespace tree {
namespace {

// The length of the shortest UTF-8 of a character: a longer one is an
// overlong form, which xmlGetUTF8Char decodes all the same.
int ShortestLength(int c) {
  return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

// Whether a byte can begin a sequence of UTF-8 of two to four bytes:
// xmlGetUTF8Char takes a continuation byte, or 0xF8 and above, for one too.
bool LeadsSequence(unsigned char b) {
  return b >= 0xc2 && b <= 0xf4;
}

void AppendEscaped(std::string* text, unsigned char byte) {
  static const char hex[] = "0123456789ABCDEF";
  *text += '%';
  *text += hex[byte >> 4];
  *text += hex[byte & 0xf];
}

}  // namespace

std::string CarriedText(const std::string& bytes) {
  std::string text;
  text.reserve(bytes.size());
  const unsigned char* const data = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t size = bytes.size();
  size_t i = 0;
  while (i < size) {
    const unsigned char b = data[i];
    if (b < 0x80) {
      if (b < 0x20 || b == 0x7f || b == '%') {
        AppendEscaped(&text, b);
      } else {
        text += static_cast<char>(b);
      }
      ++i;
      continue;
    }
    // libxml2 decodes the sequence and tells whether XML holds its
    // character; an overlong form is refused here.
    int length = static_cast<int>(size - i < 4 ? size - i : 4);
    const int c = xmlGetUTF8Char(data + i, &length);
    if (!LeadsSequence(b) || c < 0 || length != ShortestLength(c) ||
        !xmlIsChar(static_cast<unsigned>(c))) {
      AppendEscaped(&text, b);
      ++i;
      continue;
    }
    text.append(bytes, i, static_cast<size_t>(length));
    i += static_cast<size_t>(length);
  }
  return text;
}

std::string DateTimeOf(int64_t ns) {
  // Floor division, so that a time before 1970 keeps a fraction in [0, 1).
  int64_t seconds = ns / 1000000000;
  int64_t fraction = ns % 1000000000;
  if (fraction < 0) {
    fraction += 1000000000;
    --seconds;
  }
  const time_t t = static_cast<time_t>(seconds);
  struct tm utc;
  if (gmtime_r(&t, &utc) == nullptr) return "0001-01-01T00:00:00Z";
  char text[64];
  const int n = snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", utc.tm_year + 1900,
                         utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
  std::string out(text, n > 0 ? static_cast<size_t>(n) : 0);
  if (fraction != 0) {
    char digits[16];
    snprintf(digits, sizeof digits, "%09lld", static_cast<long long>(fraction));
    std::string f = digits;
    while (f.back() == '0') f.pop_back();
    out += '.' + f;
  }
  return out + 'Z';
}

}  // namespace tree
