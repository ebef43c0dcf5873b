// What the files of docconv-tree's readable text share, and no other room
// needs: the held-back state that the rules and the block kernels both
// write through, and the kernels' entry. For the text sources only
// (text*.cc, x86_64/text_kernels.cc).
//
//   text.cc            the calls of text.h: record fill held back, the end
//   text_rules.cc      the rules byte by byte, and the run over a stretch
//   text_portable.cc   the portable block kernel
//   text_kernels.cc    which kernels there are; on x86-64 in its place
//                      x86_64/text_kernels.cc, with the AVX2 kernel
//   text_blocks.h      what a block kernel takes, from its masks
#ifndef DOCCONV_TOOLS_DOCCONV_TREE_TEXT_RULES_H
#define DOCCONV_TOOLS_DOCCONV_TREE_TEXT_RULES_H

#include <stddef.h>
#include <stdint.h>

#include "tools/docconv-tree/text.h"

namespace tree {
namespace text {

// What the last byte leaves open.
enum : uint8_t {
  NothingOpen,
  AfterHardCr,   // a line feed makes a hard line end
  AfterSoftCr,   // a line feed makes a soft line end
  InSoftSpaces,  // the byte after the run decides whether it is a blank
  Continuing,    // after a soft line end: blanks and soft spaces are skipped
};

constexpr uint8_t Lf = 0x0A;

inline void Put(TextState& s, uint8_t*& o, uint8_t byte) {
  *o++ = byte;
  s.last = byte;
  s.wrote = true;
  s.lineEmpty = false;
}

// Writes the blanks and tabs held, and holds none.
void WriteBlanks(TextState& s, uint8_t*& o);

// Before a byte is written: what waits is written first, a 0x1F's hyphen
// and then the blanks and tabs after it.
inline void WriteHeld(TextState& s, uint8_t*& o) {
  if (s.hyphen) {
    s.hyphen = false;
    Put(s, o, '-');
  }
  if (s.heldBlanks != 0) WriteBlanks(s, o);
}

// Converts from p to end, by the state's kernel where it can and by the
// rules elsewhere; with marks, stops at a 0x1A (not taken). Returns where
// it stopped.
const uint8_t* Run(TextState& s, const uint8_t* p, const uint8_t* end, uint8_t*& o, bool marks);
// Takes a 0x1A by the rules: it writes nothing, and closes what is open.
void TakeMarker(TextState& s, uint8_t*& o);

// ---- block kernels ---------------------------------------------------------

constexpr int BlockBytes = 64;

// A block kernel, run from p while nothing is open and no hyphen waits:
// returns where it stopped, and in byBytes up to where the rules take the
// bytes one at a time.
typedef const uint8_t* (*BlockKernel)(TextState& s, const uint8_t* p, const uint8_t* end,
                                      uint8_t*& o, const uint8_t*& byBytes);

// On every processor (text_portable.cc).
const uint8_t* PortableBlocks(TextState& s, const uint8_t* p, const uint8_t* end, uint8_t*& o,
                              const uint8_t*& byBytes);

// The kernel of a number of text.h, or none for TextByBytes. Defined by
// the processor's kernel file, with HasTextKernel.
BlockKernel KernelOf(uint8_t kernel);

}  // namespace text
}  // namespace tree

#endif
