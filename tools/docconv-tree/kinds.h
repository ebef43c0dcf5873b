// docconv-tree's content kinds: whether a file is a document to convert,
// told from its first bytes alone, before anything is written.
// KindNamed returns false for a name it does not know.
#ifndef DOCCONV_TOOLS_DOCCONV_TREE_KINDS_H
#define DOCCONV_TOOLS_DOCCONV_TREE_KINDS_H

#include <stddef.h>
#include <stdint.h>

#include <string>

namespace tree {

enum class ContentKind { Document, Binary, Text, Converted, DosText };

// How much of a file decides its kind.
inline constexpr size_t KindHeadBytes = 64 * 1024;

// The kind of a file from its first bytes: head holds its first length
// bytes, KindHeadBytes or all of it; whole says it is all of it. In this
// order: a program's or an archive's signature at the start is binary; the
// target convention (no byte of 0x80 or above, every 0x14 followed by CR LF
// and at least one, whole 128-byte records) is converted; valid UTF-8 with
// a multi-byte sequence that does not read as a document, or ASCII with LF
// line ends only, is text; a plain DOS text, whose bytes above 0x7F are
// letters that no word end of a document explains, is dos-text; more than
// one byte in 20 that no document holds is binary, counted before the end
// of its text when the head is the whole file. Anything else, an empty file
// too, is a document.
ContentKind KindOf(const uint8_t* head, size_t length, bool whole);

// "document", "binary", "text", "converted" or "dos-text".
const char* KindName(ContentKind kind);
// The kind of that name: false for a name that is none.
bool KindNamed(const std::string& name, ContentKind* kind);

// How many of the bytes are bytes no document holds: a NUL, key 0x7F, or a
// control key below 0x20 other than tab, LF, FF, CR, 0x1A and the codes of
// the translation table.
size_t ForeignBytes(const uint8_t* bytes, size_t length);

}  // namespace tree

#endif
