// How the record's bytes are carried in the exports, which are text: XML
// and JSON hold characters, while the record holds the bytes of names as
// the file systems gave them, UTF-8 or not, and times as nanoseconds.
#ifndef DOCCONV_TOOLS_DOCCONV_TREE_EXPORTS_CARRIED_H
#define DOCCONV_TOOLS_DOCCONV_TREE_EXPORTS_CARRIED_H

#include <stdint.h>

#include <string>

namespace tree {

// The bytes as text that XML 1.0 and JSON hold, whatever they are: UTF-8
// of a character XML allows stays as it is; '%', the control characters
// (0x00 to 0x1F and 0x7F, tab and line feed too, so that a name is one
// line) and every byte that is not part of such UTF-8 (a Latin-1 name's
// letters, overlong or cut sequences, surrogates, U+FFFE and U+FFFF) are
// written %XX, two upper-case hexadecimal digits. Percent-decoding the
// text gives the bytes back, exactly.
std::string CarriedText(const std::string& bytes);

// Nanoseconds since 1970 as an xs:dateTime in UTC: 2024-03-01T09:00:00Z,
// with as many digits of the fraction of a second as it needs (none for a
// whole second, up to nine).
std::string DateTimeOf(int64_t ns);

}  // namespace tree

#endif
