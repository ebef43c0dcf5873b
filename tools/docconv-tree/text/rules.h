// What the files of docconv-tree's readable text share, and no other room
// needs: the held-back state that the rules and the block kernels both
// write through, and the kernels' entry. For the text sources only
// (text/*.cc, text/x86_64/kernels.cc):
//
//   readable.cc    the calls of readable.h: record fill held back, the end
//   rules.cc       the rules byte by byte, and the run over a stretch
//   portable.cc    the portable block kernel
//   kernels.cc     which kernels there are; on x86-64 in its place
//                  x86_64/kernels.cc, with the AVX2 kernel
//   blocks.h       what a block kernel takes, from its masks
//   writer.cc      a job's readable text (writer.h), which uses the rest
#ifndef DOCCONV_TOOLS_DOCCONV_TREE_TEXT_RULES_H
#define DOCCONV_TOOLS_DOCCONV_TREE_TEXT_RULES_H

#include <stddef.h>
#include <stdint.h>

#include "tools/docconv-tree/text/readable.h"

namespace tree {
namespace text {

// What the last byte leaves open.
enum : uint8_t {
  NothingOpen,
  AfterHardCr,     // a line feed makes a hard line end
  AfterSoftCr,     // a line feed makes a soft line end
  InSoftSpaces,    // the byte after the run decides whether it is a blank
  InMarkedSpaces,  // the same, in a line whose end is not known yet
};

// How a paragraph's first line ends, which decides what its soft spaces
// are (T4): not known yet, a hard line end (a paragraph of one line), or a
// soft one (the first line of a joined paragraph).
enum : uint8_t { LineEndUnknown, LineEndsHard, LineEndsSoft };

// A dot line (T7) while it is being told: its period, then one letter or a
// second period seen; or one being dropped through its line end, a page
// command's with a form feed in its place, a header's kept for a title.
enum : uint8_t { NoDot, DotPeriod, DotLetter, DotPeriods, DotDropped, DotPage, DotHeader };

constexpr uint8_t Lf = 0x0A;

// A soft space held while it is not known whether it is a blank: of a run
// between two word bytes, the last one is a blank in a joined paragraph too.
constexpr uint8_t SpaceMark = 0x80;
constexpr uint8_t WordSpaceMark = 0x81;

// The offset in the document of a byte of the current call.
inline uint64_t OffsetOf(const TextState& s, const uint8_t* p) {
  return s.origin + reinterpret_cast<uintptr_t>(p);
}

void PutHeld(TextState& s, uint8_t*& o, uint8_t byte);

// Writes a byte of the text, into the line held while one is.
inline void Put(TextState& s, uint8_t*& o, uint8_t byte) {
  if (s.lineHolding) {
    PutHeld(s, o, byte);
    return;
  }
  *o++ = byte;
  s.last = byte;
  s.wrote = true;
  s.lineEmpty = false;
}

// Writes the blanks and tabs held, and a 0x1F's hyphen among them, and
// holds none.
void WriteBlanks(TextState& s, uint8_t*& o);

// Before a byte is written: what waits is written first.
inline void WriteHeld(TextState& s, uint8_t*& o) {
  if (s.heldBlanks != 0 || s.hyphen) WriteBlanks(s, o);
}

// Converts from p to end, by the state's kernel where it can and by the
// rules elsewhere; with marks, stops at a 0x1A (not taken). at is the
// offset of p in the document. Returns where it stopped.
const uint8_t* Run(TextState& s, const uint8_t* p, const uint8_t* end, uint8_t*& o, bool marks,
                   uint64_t at);
// Takes a 0x1A at offset at by the rules: it writes nothing, and closes what
// is open.
void TakeMarker(TextState& s, uint8_t*& o, uint64_t at);
// Ends the text: closes what is open, as the end of a line does.
void EndRules(TextState& s, uint8_t*& o);
// Ends the count of records that hold no text, the text ending at end.
void EndStaleCount(TextState& s, uint64_t end);

// How the line that begins at offset start ends, from the bytes from p on,
// up to end, p[-1] being a byte of that line: LineEndUnknown when its end
// is not among them, or a 0x00 or 0x1A (which may end the text) comes first.
uint8_t LineEndAhead(const uint8_t* p, const uint8_t* end, uint64_t at, uint64_t start);

// ---- block kernels ---------------------------------------------------------

constexpr int BlockBytes = 64;

// A block kernel, run from p (at offset OffsetOf(s, p)) while nothing is
// open, held or begun; returns where it stopped, and in byBytes up to where
// the rules take the bytes one at a time.
typedef const uint8_t* (*BlockKernel)(TextState& s, const uint8_t* p, const uint8_t* end,
                                      uint8_t*& o, const uint8_t*& byBytes);

// On every processor (portable.cc).
const uint8_t* PortableBlocks(TextState& s, const uint8_t* p, const uint8_t* end, uint8_t*& o,
                              const uint8_t*& byBytes);

// The kernel of a number of readable.h, or none for TextByBytes. Defined by
// the processor's kernel file, with HasTextKernel.
BlockKernel KernelOf(uint8_t kernel);

}  // namespace text
}  // namespace tree

#endif
