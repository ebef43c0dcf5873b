// What a block kernel of docconv-tree's readable text takes of a block of
// 64 bytes, from the masks of what its bytes are. Both kernels share it
// (portable.cc, x86_64/kernels.cc); they differ only in how they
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

#include "tools/docconv-tree/text/rules.h"

namespace tree {
namespace text {

inline int LowestBit(uint64_t mask) {
  return __builtin_ctzll(mask);
}
inline int HighestBit(uint64_t mask) {
  return 63 - __builtin_clzll(mask);
}
// Bits from..63.
inline uint64_t From(int from) {
  return from >= 64 ? 0 : ~static_cast<uint64_t>(0) << from;
}
// Bits 0..to.
inline uint64_t UpTo(int to) {
  return ~static_cast<uint64_t>(0) >> (63 - to);
}

// The bytes of a block a kernel looks at, bit i for byte i.
struct BlockMasks {
  uint64_t high;       // bit 7 set
  uint64_t letters;    // key 0x21..0x7E
  uint64_t spaces;     // 0x20 or 0xA0
  uint64_t returns;    // 0x0D or 0x8D
  uint64_t lineFeeds;  // key 0x0A
  uint64_t hyphens;    // key 0x2D
  uint64_t periods;    // 0x2E, as stored
  uint64_t fills;      // 0x00 or 0x1A, as stored: the text may end there
};

// What a kernel knows of the lines of a block when it begins it (T4, T7).
struct BlockLines {
  bool afterWord;  // the byte before the block belongs to a word
  // Nothing is held before the block (no blanks), so that a line end may
  // take the blanks from its start; and a soft line end there would add a
  // blank (the line is not empty, and does not end with a hyphen).
  bool nothingHeld;
  bool joinBlank;
  bool firstLine;      // the block's first line is a paragraph's first line
  bool inIndent;       // and nothing but its indent came before the block
  uint8_t mode;        // how that first line ends, where known
  uint64_t lineStart;  // where it began in the document
  uint64_t at;         // where the block begins in the document
  bool dots;           // a period that begins a line may begin a dot line
  bool marks;          // the marked form: a joined paragraph is the rules' to mark
  int lastStart;       // where the line the block ends in begins in the block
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

// The lines of a block: which bytes lie in a continuation, in a first line
// that ends hard (a paragraph of one line) or soft, or in a first line whose
// end is not in the block and not known; and the line feeds.
struct BlockParts {
  uint64_t lineFeeds;  // of hard and soft line ends
  uint64_t continued, endsHard, endsSoft, unknown;
};

__attribute__((always_inline)) inline BlockParts PartsOf(uint64_t hardFeeds, uint64_t softFeeds,
                                                         BlockLines& l) {
  BlockParts b{};
  b.lineFeeds = hardFeeds | softFeeds;
  // Most blocks are inside joined paragraphs: continued from the line
  // before, and no paragraph begins in them.
  if (!l.firstLine && hardFeeds == 0) {
    b.continued = ~static_cast<uint64_t>(0);
    l.lastStart = BlockBytes;
    return b;
  }
  int start = 0;
  bool continued = !l.firstLine;
  for (uint64_t rest = b.lineFeeds; rest != 0; rest &= rest - 1) {
    const int feed = LowestBit(rest);
    const uint64_t line = UpTo(feed) & From(start);
    const bool soft = (softFeeds >> feed & 1) != 0;
    if (continued) {
      b.continued |= line;
    } else if (start == 0 && l.mode != LineEndUnknown) {
      (l.mode == LineEndsSoft ? b.endsSoft : b.endsHard) |= line;
    } else if (soft &&
               (start > 0 || l.at + static_cast<uint64_t>(feed) < l.lineStart + TextLineBytes)) {
      b.endsSoft |= line;
    } else {
      b.endsHard |= line;  // or a first line that ran on too long
    }
    continued = soft;
    start = feed + 1;
  }
  l.lastStart = start;
  if (start < 64) {
    const uint64_t line = From(start);
    // A line that begins in the block after a hard line end: not known.
    const uint8_t mode = start == 0 ? l.mode : static_cast<uint8_t>(LineEndUnknown);
    if (continued) {
      b.continued |= line;
    } else if (mode == LineEndsHard) {
      b.endsHard |= line;
    } else if (mode == LineEndsSoft) {
      b.endsSoft |= line;
    } else {
      b.unknown |= line;
    }
  }
  return b;
}

// What a block's lines are: its line ends, where a 0x00 or 0x1A may end
// the text, its parts, and the indent of each paragraph's first line.
struct BlockView {
  uint64_t lineEnds, softEnds, hardEnds;
  uint64_t seen;  // the bytes before the first 0x00 or 0x1A
  uint64_t indent;
  BlockParts parts;
};

__attribute__((always_inline)) inline void SeeLines(const BlockMasks& m, BlockLines& l,
                                                    BlockView& v) {
  v.lineEnds = m.returns & m.lineFeeds >> 1;
  v.softEnds = v.lineEnds & m.high;
  v.hardEnds = v.lineEnds & ~m.high;
  // A line feed on its own ends a line too (no kernel takes it). A 0x00 or
  // 0x1A may end the text: how a line ends is not known past one, as the
  // rules do not look past one.
  const uint64_t loneFeeds = m.lineFeeds & ~(m.returns << 1);
  v.seen = m.fills != 0 ? (m.fills & (0 - m.fills)) - 1 : ~static_cast<uint64_t>(0);
  v.parts = PartsOf((v.hardEnds << 1 | loneFeeds) & v.seen, v.softEnds << 1 & v.seen, l);
  // The indent of each first line: the run of spaces it begins with.
  const uint64_t indentStarts = (v.parts.lineFeeds << 1 | (l.firstLine && l.inIndent ? 1 : 0)) &
                                ~v.parts.continued & m.spaces;
  v.indent = indentStarts != 0 ? ((m.spaces + indentStarts) ^ m.spaces) & m.spaces : 0;
}

// Soft spaces after the indent of a first line whose end is not known.
inline uint64_t UnknownSpaces(const BlockMasks& m, const BlockView& v) {
  return m.spaces & m.high & v.parts.unknown & ~v.indent & v.seen;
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
// and soft line ends between, which go; a soft one after a letter, and the
// blanks and soft spaces between, which go too, one blank in their place
// unless the letter is a hyphen. Soft spaces are blanks in the indent of a
// paragraph's first line and in a paragraph of one line; elsewhere a run
// of them between two letters is one blank. Everything else is left to the
// rules: a period that begins a line, a soft space after the indent of a
// first line whose end is not known, a line end after a 0x1F's hyphen (a
// hyphen is never open when a kernel starts, and a 0x1F is no byte it
// takes), and in the marked form the soft line end of a paragraph's first
// line, which the rules mark (once a paragraph).
__attribute__((always_inline)) inline int TakeBlock(const BlockMasks& m, const BlockLines& l,
                                                    const BlockView& v, uint64_t& keep,
                                                    int& resume) {
  const uint64_t blanks = m.spaces & ~m.high;
  const uint64_t softSpaces = m.spaces & m.high;
  const uint64_t lineEnds = v.lineEnds;
  const uint64_t softEnds = v.softEnds;
  const uint64_t hardEnds = v.hardEnds;
  const BlockParts& b = v.parts;
  const uint64_t indent = v.indent;
  const uint64_t takeable = m.letters | m.spaces | lineEnds | lineEnds << 1;
  // Each line end with the run before it that goes: before a hard one,
  // blanks, soft spaces and soft line ends (their blanks would go there).
  const uint64_t beforeHard = m.spaces | softEnds | softEnds << 1;
  const uint64_t hardRuns =
      (hardEnds & beforeHard << 1) != 0 ? RunsBelow(hardEnds, beforeHard) : hardEnds;
  const uint64_t softRuns =
      (softEnds & m.spaces << 1) != 0 ? RunsBelow(softEnds, m.spaces) : softEnds;
  const uint64_t hardStarts = hardRuns & ~(hardRuns << 1);
  const uint64_t softStarts = softRuns & ~(softRuns << 1);
  // A run may begin at the block's start where nothing is held before it.
  const uint64_t clearStart = l.nothingHeld ? 1 : 0;
  const uint64_t badHard =
      EndsOfRunsFrom(hardRuns, hardStarts & ~((m.letters | hardEnds << 1) << 1 | clearStart));
  const uint64_t badSoft = EndsOfRunsFrom(softRuns, softStarts & ~(m.letters << 1 | clearStart));
  // Lines begin, as the converter sees them, after hard and soft line ends.
  const uint64_t dotStarts = l.dots ? lineEnds << 2 & m.periods : 0;
  const uint64_t joins = l.marks ? softEnds & ~b.continued : 0;
  const uint64_t stops = ~takeable | badSoft | badHard | UnknownSpaces(m, v) | dotStarts | joins;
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
  const uint64_t taken = UpTo(last);
  // After a soft line end, the blanks and soft spaces that begin the next
  // line are skipped: the run from two bytes after its carriage return.
  const uint64_t skipStarts = softEnds << 2 & m.spaces;
  const uint64_t skipped = ((m.spaces + skipStarts) ^ m.spaces) & m.spaces;
  // A soft line end after a letter other than a hyphen is a blank, written
  // at the first byte of its run: a space, or its carriage return.
  const uint64_t joinBlanks =
      softStarts & ((m.letters & ~m.hyphens) << 1 | (l.nothingHeld && l.joinBlank ? 1 : 0));
  const uint64_t wholeSpaces = softSpaces & (b.endsHard | indent);
  keep = (((m.letters | blanks | wholeSpaces) & ~softRuns) | joinBlanks) & ~skipped & ~hardRuns;
  keep |= hardEnds;
  const uint64_t runs = softSpaces & (b.continued | b.endsSoft) & ~indent & taken;
  if (runs != 0) {
    // A run of soft spaces in a joined paragraph is one blank, written at
    // its last byte, when the byte before it and the byte after it belong
    // to words. Every run ends before the block's last letter, so no carry
    // leaves the mask.
    const uint64_t wordBefore = m.letters << 1 | (l.afterWord ? 1 : 0);
    const uint64_t starts = runs & ~(runs << 1);
    const uint64_t after = (runs + (starts & wordBefore)) & ~runs;
    keep |= (after & m.letters) >> 1 & ~softRuns & ~hardRuns;
  }
  keep &= taken;
  return last + 1;
}

// What the lines are after a kernel took the block up to and with its byte
// last, lastByte: a letter, or the line feed of a hard line end.
inline void AfterBlock(BlockLines& l, const BlockParts& b, int last, uint8_t lastByte) {
  const bool lineFeed = (lastByte & 0x7F) == Lf;
  if (lineFeed) {
    l.firstLine = true;
    l.inIndent = true;
    l.mode = LineEndUnknown;
    l.lineStart = l.at + static_cast<uint64_t>(last) + 1;
  } else {
    const uint64_t bit = static_cast<uint64_t>(1) << last;
    const uint64_t feedsBefore = b.lineFeeds & (bit - 1);
    const int start = feedsBefore != 0 ? HighestBit(feedsBefore) + 1 : 0;
    l.firstLine = (b.continued & bit) == 0;
    l.inIndent = false;
    l.mode = (b.endsHard & bit) != 0   ? LineEndsHard
             : (b.endsSoft & bit) != 0 ? LineEndsSoft
                                       : LineEndUnknown;
    if (start > 0) l.lineStart = l.at + static_cast<uint64_t>(start);
  }
  l.afterWord = !lineFeed;
  l.nothingHeld = true;
  l.joinBlank = !lineFeed && (lastByte & 0x7F) != '-';
}

inline BlockLines LinesOf(const TextState& s, const uint8_t* p) {
  BlockLines l{};
  l.afterWord = s.afterWord;
  l.nothingHeld = s.heldBlanks == 0;
  l.joinBlank = !s.lineEmpty && s.last != '-';
  l.firstLine = s.firstLine;
  l.inIndent = s.inIndent;
  l.mode = s.lineMode;
  l.lineStart = s.lineStart;
  l.at = OffsetOf(s, p);
  l.dots = !s.keepDotLines;
  l.marks = s.form == TextMarked;
  return l;
}

// Looks ahead for the end of the line the block ends in, and tells its
// part of the block by it.
__attribute__((noinline)) inline void LookAhead(const BlockMasks& m, BlockLines& l,
                                                const uint8_t* p, const uint8_t* end,
                                                BlockView& v) {
  const uint64_t start = l.lastStart == 0 ? l.lineStart : l.at + static_cast<uint64_t>(l.lastStart);
  // Past the block, unless a 0x00 or 0x1A of the line in it may end the
  // text before the line does.
  const uint8_t mode = (m.fills & From(l.lastStart)) != 0
                           ? static_cast<uint8_t>(LineEndUnknown)
                           : LineEndAhead(p + BlockBytes, end, l.at + BlockBytes, start);
  if (l.lastStart == 0) l.mode = mode;  // else AfterBlock finds it in the parts
  if (mode == LineEndsHard) {
    v.parts.endsHard |= v.parts.unknown;
    v.parts.unknown = 0;
  } else if (mode == LineEndsSoft) {
    v.parts.endsSoft |= v.parts.unknown;
    v.parts.unknown = 0;
  }
}

// Sees the lines of a block at p, looking ahead for the end of the line
// the block ends in where it must: a paragraph's first line with a soft
// space after its indent, whose end is not in the block.
__attribute__((always_inline)) inline void SeeBlock(const BlockMasks& m, BlockLines& l,
                                                    const uint8_t* p, const uint8_t* end,
                                                    BlockView& v) {
  SeeLines(m, l, v);
  if (__builtin_expect(UnknownSpaces(m, v) != 0, 0)) LookAhead(m, l, p, end, v);
}

// What a kernel has taken leaves: its last byte is a letter, or the line
// feed of a hard line end.
inline void TookBlock(TextState& s, const BlockLines& l, uint8_t last) {
  const bool lineFeed = (last & 0x7F) == Lf;
  s.afterWord = !lineFeed;
  s.last = lineFeed ? Lf : static_cast<uint8_t>(last & 0x7F);
  s.wrote = true;
  s.lineEmpty = lineFeed;
  s.atLineStart = lineFeed;
  s.firstLine = l.firstLine;
  s.inIndent = l.inIndent;
  s.lineMode = l.mode;
  s.lineStart = l.lineStart;
}

}  // namespace text
}  // namespace tree

#endif
