// The portable block kernel of docconv-tree's readable text: eight 64-bit
// words a block, on every processor.
#include <string.h>

#include "tools/docconv-tree/text/blocks.h"
#include "tools/docconv-tree/text/rules.h"

namespace tree {
namespace text {

namespace {

typedef uint64_t Word64;
constexpr Word64 Ones64 = 0x0101010101010101ull;
constexpr Word64 High64 = Ones64 * 0x80;
constexpr Word64 Low64 = Ones64 * 0x7F;

inline Word64 Load64(const uint8_t* bytes) {
  Word64 word;
  memcpy(&word, bytes, sizeof word);
  return word;
}

// Bit 7 set in each byte of a word of seven-bit bytes equal to value.
inline Word64 Equal64(Word64 low, uint8_t value) {
  return (((low ^ (Ones64 * value)) + Low64) ^ High64) & High64;
}

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
// Bit 7 of each byte gathered into eight bits, the first byte lowest.
inline uint64_t Gather64(Word64 flags) {
  return ((flags >> 7) * 0x0102040810204080ull) >> 56;
}
#else
inline uint64_t Gather64(Word64 flags) {
  uint8_t bytes[8];
  memcpy(bytes, &flags, sizeof bytes);
  uint64_t bits = 0;
  for (int j = 0; j < 8; ++j) bits |= static_cast<uint64_t>(bytes[j] >> 7) << j;
  return bits;
}
#endif

struct KeptTable {
  uint8_t Of[256];
};

constexpr KeptTable MakeKept() {
  KeptTable t{};
  for (int mask = 0; mask < 256; ++mask) {
    for (int lane = 0; lane < 8; ++lane)
      t.Of[mask] = static_cast<uint8_t>(t.Of[mask] + (mask >> lane & 1));
  }
  return t;
}

// How many lanes of eight a mask keeps.
constexpr KeptTable Kept = MakeKept();

// Stores the kept bytes of a word in order (little-endian: the first byte
// lowest), taking out the dropped ones from the last; the store is always
// eight bytes wide.
inline uint8_t* PackWord(Word64 word, uint32_t keep, uint8_t* out) {
  if (keep != 0xFF) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    for (uint32_t dropped = ~keep & 0xFF; dropped != 0;) {
      const int lane = 31 - __builtin_clz(dropped);
      dropped &= ~(1u << lane);
      const Word64 below = (static_cast<Word64>(1) << (8 * lane)) - 1;
      word = (word & below) | (word >> 8 & ~below);
    }
#else
    uint8_t bytes[8];
    memcpy(bytes, &word, sizeof bytes);
    int kept = 0;
    for (int j = 0; j < 8; ++j) {
      bytes[kept] = bytes[j];
      kept += keep >> j & 1;
    }
    memcpy(&word, bytes, sizeof word);
#endif
  }
  memcpy(out, &word, sizeof word);
  return out + Kept.Of[keep];
}
}  // namespace

const uint8_t* PortableBlocks(TextState& s, const uint8_t* p, const uint8_t* end, uint8_t*& o,
                              const uint8_t*& byBytes) {
  uint8_t* out = o;  // in a local: stores through it could change o
  bool took = false;
  BlockLines lines = LinesOf(s, p);
  byBytes = end;
  while (end - p >= BlockBytes) {
    Word64 lanes[8];
    BlockMasks m{};
    for (int k = 0; k < 8; ++k) {
      const Word64 word = Load64(p + 8 * k);
      const Word64 low = word & Low64;
      const Word64 returns = Equal64(low, 0x0D);
      const int at = 8 * k;
      m.high |= Gather64(word & High64) << at;
      m.letters |= Gather64((low + Ones64 * 0x5F) & ~(low + Ones64) & High64) << at;
      m.spaces |= Gather64(Equal64(low, 0x20)) << at;
      m.returns |= Gather64(returns) << at;
      m.lineFeeds |= Gather64(Equal64(low, 0x0A)) << at;
      m.hyphens |= Gather64(Equal64(low, 0x2D)) << at;
      m.periods |= Gather64(Equal64(low, 0x2E)) << at;
      m.fills |= Gather64(Equal64(low, 0x00) | Equal64(low, 0x1A)) << at;
      // A taken soft carriage return writes a blank, a carriage return LF.
      const Word64 returnBytes = (returns >> 7) * 0xFF;
      const Word64 highBytes = ((word & High64) >> 7) * 0xFF;
      lanes[k] = low ^ (returnBytes & highBytes & Ones64 * (0x0D ^ 0x20)) ^
                 (returnBytes & ~highBytes & Ones64 * (0x0D ^ 0x0A));
    }
    m.periods &= ~m.high;
    m.fills &= ~m.high;
    lines.at = OffsetOf(s, p);
    BlockView view;
    SeeBlock(m, lines, p, end, view);
    uint64_t keep = 0;
    int resume = 0;
    const int taken = TakeBlock(m, lines, view, keep, resume);
    if (taken == 0) {
      byBytes = p + resume;
      break;
    }
    if (!took) WriteHeld(s, out);
    took = true;
    const uint64_t all = ~static_cast<uint64_t>(0) >> (BlockBytes - taken);
    if (keep == all) {
      for (int k = 0; k < 8; ++k) memcpy(out + 8 * k, &lanes[k], sizeof lanes[k]);
      out += taken;
    } else {
      for (int k = 0; k < 8; ++k)
        out = PackWord(lanes[k], static_cast<uint32_t>(keep >> (8 * k) & 0xFF), out);
    }
    const uint8_t* block = p;
    p += taken;
    AfterBlock(lines, view.parts, taken - 1, p[-1]);
    if (resume >= 0) {
      byBytes = block + resume;
      break;
    }
    // A period that begins a line is the rules'.
    if ((p[-1] & 0x7F) == Lf && lines.dots && p < end && *p == '.') {
      byBytes = p;
      break;
    }
  }
  if (took) TookBlock(s, lines, p[-1]);
  o = out;
  return p;
}

}  // namespace text
}  // namespace tree
