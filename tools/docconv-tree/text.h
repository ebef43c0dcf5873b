// docconv-tree's readable text: a document in the source convention turned,
// as it streams, into plain ASCII text, one line per paragraph, LF line ends.
// All the memory it needs is in a TextState, whatever the document holds.
#ifndef DOCCONV_TOOLS_DOCCONV_TREE_TEXT_H
#define DOCCONV_TOOLS_DOCCONV_TREE_TEXT_H

#include <stddef.h>
#include <stdint.h>

#include "records/format.h"

namespace tree {

// Blanks and tabs held back while it is open whether a line end follows,
// so that they can be left out there. A run that grows longer writes its
// oldest: only the last TextHeldBlanks of a run before a line end go.
inline constexpr size_t TextHeldBlanks = 1024;
// The bytes after a 0x1A of its 128-byte record at most: they are record
// fill if that record turns out to be the document's last.
inline constexpr size_t TextHeldFill = 127;

// How a conversion goes on from one call to the next. Its fields are the
// converter's own; start it with BeginText.
struct TextState {
  uint64_t taken;     // source bytes taken so far
  uint64_t fillEnd;   // while holding fill: where its record ends
  bool holdingFill;   // a 0x1A was met in the record that ends at fillEnd
  uint8_t open;       // what the last byte leaves open (text_rules.h)
  bool afterWord;     // the last source byte belongs to a word
  bool runAfterWord;  // the open run of soft spaces began after a word byte
  bool hyphen;        // a 0x1F's hyphen waits: a soft line end removes it,
                      // and the blanks held after it
  bool lineEmpty;     // nothing written since the last LF, or at all
  bool wrote;         // anything written
  uint8_t last;       // the last byte written
  uint8_t kernel;     // the block kernel in use (below)
  uint8_t heldFill;
  uint16_t firstBlank, heldBlanks;
  uint8_t fill[TextHeldFill];
  uint8_t blanks[TextHeldBlanks];
};

// Room enough for any call of ConvertText of length bytes: the text of
// those bytes, of what was held back before, and the block kernels' wide
// stores past the end of what they write.
inline constexpr size_t TextSlack = TextHeldBlanks + TextHeldFill + RecordSize;
constexpr size_t TextRoom(size_t length) {
  return length + TextSlack;
}
// What EndText writes at most.
inline constexpr size_t TextEndRoom = 2;

void BeginText(TextState& state);
// Converts the next length bytes of the document, writing at out, which has
// room for TextRoom(length) bytes; returns how many it wrote. The bytes of
// out past those may have been changed.
size_t ConvertText(TextState& state, const uint8_t* in, size_t length, uint8_t* out);
// Ends the text at the end of the document; returns how many bytes it
// wrote at out (at most TextEndRoom).
size_t EndText(TextState& state, uint8_t* out);

// Of a file held whole, the length of its text: up to the first 0x1A of its
// last 128-byte record, or to the final run of 0x00 and 0x1A bytes that
// reaches its end, whichever comes first. What follows is stale record fill.
size_t TextLength(const uint8_t* bytes, size_t size);

// The block kernels a conversion can use; TextByBytes takes every byte by
// the rules alone. BeginText chooses as DOCCONV_KERNEL says (none; scalar
// or sse4.1, the portable kernel; avx2), else the fastest this processor
// has; the tests set state.kernel to each in turn.
enum : uint8_t { TextByBytes = 0, TextPortableBlocks = 1, TextAvx2Blocks = 2 };
bool HasTextKernel(uint8_t kernel);

}  // namespace tree

#endif
