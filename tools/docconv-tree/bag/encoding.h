// How a bag's tag files, which are UTF-8 text, carry the bytes of names.
#ifndef DOCCONV_TOOLS_DOCCONV_TREE_BAG_ENCODING_H
#define DOCCONV_TOOLS_DOCCONV_TREE_BAG_ENCODING_H

#include <stddef.h>

#include <string>

namespace tree {

// The length of the UTF-8 character that begins data (size bytes there):
// 1 to 4, or 0 where they are no character's shortest UTF-8 (a Latin-1
// letter, a cut or overlong sequence, a surrogate).
size_t Utf8Length(const unsigned char* data, size_t size);
bool IsUtf8(const std::string& text);
// A path as a manifest line holds it: CR, LF and '%' written %0D, %0A and
// %25, as RFC 8493 asks; and, since a tag file is UTF-8 and names on old
// disks need not be, every byte that is not part of UTF-8 written %XX too
// (two upper-case hexadecimal digits). Percent-decoding it gives the
// name's bytes back.
std::string ManifestPath(const std::string& bytes);
// A manifest's path back to its bytes: each %XX the byte it stands for.
std::string DecodedPath(const std::string& text);

}  // namespace tree

#endif
