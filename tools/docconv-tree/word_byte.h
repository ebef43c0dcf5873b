// What belongs to a word, as the readable text's soft-space rule reads it,
// for any room that needs the same judgement. Its own header, so that only
// the files that use it see the translation table's names.
#ifndef DOCCONV_TOOLS_DOCCONV_TREE_WORD_BYTE_H
#define DOCCONV_TOOLS_DOCCONV_TREE_WORD_BYTE_H

#include <stdint.h>

#include "translate/table.h"

namespace tree {

// A byte that belongs to a word: its key printable and not a blank
// (0x21..0x7E), or a mapped code.
constexpr bool IsWordByte(uint8_t byte) {
  const uint8_t kind = Table.Kind[byte];
  return kind == Mapped ||
         (kind == Ordinary && static_cast<uint8_t>((byte & 0x7F) - 0x21) < 0x7F - 0x21);
}

}  // namespace tree

#endif
