// What a block kernel of docconv-tree's readable text takes of a block of
// 64 bytes, from the masks of what its bytes are. Both kernels share it
// (text_portable.cc, x86_64/text_kernels.cc); they differ only in how they
// find the masks and how they store the bytes kept.
//
// Most of a document is letters, blanks, soft spaces and line ends. A
// kernel takes a block of them from its first byte up to its last letter,
// or hard line end, before anything else: there every blank and every run
// of soft spaces lies between two known bytes that decide what it writes.
// It finds that with bit masks of the block (a carry along a run of bits
// reaches from its first byte to the byte after its last) and writes the
// kept lanes packed. Everything else goes through the rules one byte at a
// time.
#ifndef DOCCONV_TOOLS_DOCCONV_TREE_TEXT_BLOCKS_H
#define DOCCONV_TOOLS_DOCCONV_TREE_TEXT_BLOCKS_H

#include <stdint.h>

#include "tools/docconv-tree/text_rules.h"

namespace tree {
namespace text {

inline int LowestBit(uint64_t mask) {
  return __builtin_ctzll(mask);
}
inline int HighestBit(uint64_t mask) {
  return 63 - __builtin_clzll(mask);
}

// The bytes of a block a kernel looks at, bit i for byte i.
struct BlockMasks {
  uint64_t high;       // bit 7 set
  uint64_t letters;    // key 0x21..0x7E
  uint64_t spaces;     // 0x20 or 0xA0
  uint64_t returns;    // 0x0D or 0x8D
  uint64_t lineFeeds;  // key 0x0A
  uint64_t hyphens;    // key 0x2D
};

// Of runs of bits within a mask, those that end right below a bit of ends,
// each with that bit: a fill downwards, doubling its reach at each step.
inline uint64_t RunsBelow(uint64_t ends, uint64_t within) {
  uint64_t runs = ends;
  for (int reach = 1; reach < 64; reach *= 2) {
    runs |= runs >> reach & within;
    within &= within >> reach;
  }
  return runs;
}

// Of runs of bits that each end in a line end: the line ends whose run
// starts at one of starts. Adding a run's first bit to the mask of its run
// carries past its last, the line end, to its line feed.
inline uint64_t EndsOfRunsFrom(uint64_t runs, uint64_t starts) {
  return ((runs + starts) & ~runs) >> 1;
}

// How many bytes from the start of a block a kernel takes, and in keep
// which of them are written (as their lanes: the low seven bits, a blank
// for a soft carriage return, LF for a carriage return). It takes the
// block up to its last letter or hard line end before the first byte it
// cannot take, and none when that comes first. In resume, where it is worth
// trying again after that byte: the next letter or space, or the end of
// the block; -1 when it met no such byte and took bytes.
//
// It takes letters, blanks, soft spaces and both kinds of line end: a hard
// one after a letter or another hard line end, and the blanks, soft spaces
// and soft line ends between, which go; a soft one after a letter or a
// blank, and the soft spaces between, which go too. Everything else is
// left to the rules, a line end after a 0x1F's hyphen too: a hyphen is
// never open when a kernel starts, and a 0x1F is no byte it takes.
__attribute__((always_inline)) inline int TakeBlock(const BlockMasks& m, bool afterWord,
                                                    uint64_t& keep, int& resume) {
  const uint64_t blanks = m.spaces & ~m.high;
  const uint64_t softSpaces = m.spaces & m.high;
  const uint64_t lineEnds = m.returns & m.lineFeeds >> 1;
  const uint64_t softEnds = lineEnds & m.high;
  const uint64_t hardEnds = lineEnds & ~m.high;
  const uint64_t takeable = m.letters | m.spaces | lineEnds | lineEnds << 1;
  // Each line end with the run before it that goes: before a hard one,
  // blanks, soft spaces and soft line ends (their blanks would go there).
  const uint64_t beforeHard = m.spaces | softEnds | softEnds << 1;
  const uint64_t hardRuns =
      (hardEnds & beforeHard << 1) != 0 ? RunsBelow(hardEnds, beforeHard) : hardEnds;
  const uint64_t softRuns =
      (softEnds & softSpaces << 1) != 0 ? RunsBelow(softEnds, softSpaces) : softEnds;
  const uint64_t hardStarts = hardRuns & ~(hardRuns << 1);
  const uint64_t softStarts = softRuns & ~(softRuns << 1);
  const uint64_t badHard =
      EndsOfRunsFrom(hardRuns, hardStarts & ~((m.letters | hardEnds << 1) << 1));
  const uint64_t badSoft = EndsOfRunsFrom(softRuns, softStarts & ~((m.letters | blanks) << 1));
  const uint64_t stops = ~takeable | badSoft | badHard;
  const uint64_t firstStop = stops & (0 - stops);
  const uint64_t beforeStop = firstStop - 1;  // all of the block when there is none
  // A kernel ends what it takes at a letter or at the line feed of a hard
  // line end: there nothing is left open.
  const uint64_t candidates = (m.letters | hardEnds << 1) & beforeStop;
  // Past the first stop the rules take the bytes up to the next letter or
  // space, where a kernel may start again.
  const uint64_t startsAfter = (m.letters | m.spaces) & ~beforeStop & ~firstStop;
  resume = startsAfter != 0 ? LowestBit(startsAfter) : BlockBytes;
  if (candidates == 0) return 0;
  if (stops == 0) resume = -1;
  const int last = HighestBit(candidates);
  const uint64_t taken = ~static_cast<uint64_t>(0) >> (63 - last);
  // After a soft line end, the blanks and soft spaces that begin the next
  // line are skipped: the run from two bytes after its carriage return.
  const uint64_t skipStarts = softEnds << 2 & m.spaces;
  const uint64_t skipped = ((m.spaces + skipStarts) ^ m.spaces) & m.spaces;
  // A soft line end after a letter other than a hyphen is a blank, written
  // at the first byte of its run: a soft space, or its carriage return.
  const uint64_t joinBlanks = softStarts & (m.letters & ~m.hyphens) << 1;
  keep = ((m.letters | blanks | joinBlanks) & ~skipped & ~hardRuns) | hardEnds;
  const uint64_t runs = softSpaces & taken;
  if (runs != 0) {
    // A run of soft spaces is one blank, written at its last byte, when the
    // byte before it and the byte after it belong to words. Every run ends
    // before the block's last letter, so no carry leaves the mask.
    const uint64_t wordBefore = m.letters << 1 | (afterWord ? 1 : 0);
    const uint64_t starts = runs & ~(runs << 1);
    const uint64_t after = (runs + (starts & wordBefore)) & ~runs;
    keep |= (after & m.letters) >> 1;
  }
  keep &= taken;
  return last + 1;
}

// What a kernel has taken leaves: its last byte is a letter, or the line
// feed of a hard line end.
inline void TookBlock(TextState& s, uint8_t last) {
  const bool lineFeed = (last & 0x7F) == Lf;
  s.afterWord = !lineFeed;
  s.last = lineFeed ? Lf : static_cast<uint8_t>(last & 0x7F);
  s.wrote = true;
  s.lineEmpty = lineFeed;
}

}  // namespace text
}  // namespace tree

#endif
