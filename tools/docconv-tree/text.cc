// docconv-tree's readable text (text.h): the rules byte by byte, and block
// kernels that take the common bytes 64 at a time.
//
// Most of a document is letters, blanks, soft spaces and line ends. A
// kernel takes a block of them from its first byte up to its last letter,
// or hard line end, before anything else: there every blank and every run
// of soft spaces lies between two known bytes that decide what it writes.
// It finds that with bit masks of the block (a carry along a run of bits
// reaches from its first byte to the byte after its last) and writes the
// kept lanes packed. Everything else goes through the rules one byte at a
// time. The portable kernel works on 64-bit words; on x86-64 an AVX2 kernel
// is chosen when the processor has it.
#include "tools/docconv-tree/text.h"

#include <stdlib.h>
#include <string.h>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define DOCCONV_TEXT_AVX2 1
#endif

namespace tree {

namespace {

// What a source byte is to the text, by the converter's high-bit rule.
enum : uint8_t {
  Letter,      // key 0x21..0x7E: written without bit 7
  Blank,       // 0x20
  Tab,         // key 0x09
  FormFeed,    // key 0x0C
  SoftSpace,   // 0xA0
  HardCr,      // 0x0D
  SoftCr,      // 0x8D
  LineFeed,    // key 0x0A
  HyphenCode,  // key 0x1F: a hyphen, unless a soft line end follows
  PrintCode,   // the other mapped codes: nothing, but part of a word
  Silent,      // nothing
  Marker,      // 0x1A: nothing, and perhaps the end of the text
};

struct ClassTable {
  uint8_t Of[256];
};

constexpr ClassTable MakeClasses() {
  ClassTable t{};
  for (int b = 0; b < 256; ++b) {
    const uint8_t kind = Table.Kind[b];
    const int low = b & 0x7F;
    uint8_t c = Silent;
    if (kind == CarriageReturn) {
      c = HardCr;
    } else if (kind == SoftReturn) {
      c = SoftCr;
    } else if (b == 0xA0) {
      c = SoftSpace;
    } else if (kind == Mapped) {
      c = static_cast<uint8_t>(Table.Step[b]) == '-' ? HyphenCode : PrintCode;
    } else if (kind == Ordinary) {
      if (b == 0x1A) {
        c = Marker;
      } else if (low > 0x20 && low < 0x7F) {
        c = Letter;
      } else if (low == 0x20) {
        c = Blank;
      } else if (low == 0x09) {
        c = Tab;
      } else if (low == 0x0C) {
        c = FormFeed;
      } else if (low == 0x0A) {
        c = LineFeed;
      }
    }
    t.Of[b] = c;
  }
  return t;
}

constexpr ClassTable Classes = MakeClasses();

constexpr bool IsWordClass(uint8_t c) {
  return c == Letter || c == HyphenCode || c == PrintCode;
}

// The kernels find letters, blanks and soft spaces from the bytes' values:
// they must be the table's.
constexpr bool KernelsFollowTable() {
  for (int b = 0; b < 256; ++b) {
    const int low = b & 0x7F;
    const uint8_t c = Classes.Of[b];
    if ((c == Letter) != (low > 0x20 && low < 0x7F)) return false;
    if ((c == Blank) != (b == 0x20) || (c == SoftSpace) != (b == 0xA0)) return false;
    if (IsWordClass(c) != IsWordByte(static_cast<uint8_t>(b))) return false;
  }
  return true;
}
static_assert(KernelsFollowTable(), "the text kernels no longer match the translation table");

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

void WriteBlanks(TextState& s, uint8_t*& o) {
  const size_t first = s.firstBlank;
  const size_t count = s.heldBlanks;
  const size_t part = count < TextHeldBlanks - first ? count : TextHeldBlanks - first;
  memcpy(o, s.blanks + first, part);
  memcpy(o + part, s.blanks, count - part);
  o += count;
  s.last = o[-1];
  s.wrote = true;
  s.lineEmpty = false;
  s.firstBlank = 0;
  s.heldBlanks = 0;
}

// Before a byte is written: what waits is written first, a 0x1F's hyphen
// and then the blanks and tabs after it.
inline void WriteHeld(TextState& s, uint8_t*& o) {
  if (s.hyphen) {
    s.hyphen = false;
    Put(s, o, '-');
  }
  if (s.heldBlanks != 0) WriteBlanks(s, o);
}

void HoldBlank(TextState& s, uint8_t*& o, uint8_t byte) {
  if (s.heldBlanks == TextHeldBlanks) {
    // Too long a run to hold: its oldest is written, whatever follows.
    if (s.hyphen) {
      s.hyphen = false;
      Put(s, o, '-');
    }
    Put(s, o, s.blanks[s.firstBlank]);
    s.firstBlank = static_cast<uint16_t>((s.firstBlank + 1) % TextHeldBlanks);
    --s.heldBlanks;
  }
  s.blanks[(s.firstBlank + s.heldBlanks) % TextHeldBlanks] = byte;
  ++s.heldBlanks;
}

// A hard line end, or a line feed on its own: the blanks before it go.
void EndLine(TextState& s, uint8_t*& o) {
  s.heldBlanks = 0;
  s.firstBlank = 0;
  if (s.hyphen) {
    s.hyphen = false;
    Put(s, o, '-');
  }
  Put(s, o, Lf);
  s.lineEmpty = true;
}

// A soft line end: the two lines are one. A word broken by a 0x1F goes on
// unbroken; blanks and tabs between that hyphen and the line end are the
// line's trailing blanks, and go with it.
void JoinLines(TextState& s, uint8_t*& o) {
  if (s.hyphen) {
    s.hyphen = false;
    s.heldBlanks = 0;
    s.firstBlank = 0;
  } else if (s.heldBlanks == 0 && !s.lineEmpty && s.last != '-') {
    HoldBlank(s, o, ' ');
  }
  s.open = Continuing;
}

// One source byte by the rules, 0x1A included (as a byte that gives
// nothing).
inline void Step(TextState& s, uint8_t byte, uint8_t*& o) {
  const uint8_t c = Classes.Of[byte];
  if (s.open != NothingOpen) {
    switch (s.open) {
      case AfterHardCr:
      case AfterSoftCr:
        if (c == LineFeed) {
          const bool hard = s.open == AfterHardCr;
          s.open = NothingOpen;
          if (hard) {
            EndLine(s, o);
          } else {
            JoinLines(s, o);
          }
          return;
        }
        s.open = NothingOpen;  // a lone carriage return gives nothing
        break;
      case InSoftSpaces:
        if (c == SoftSpace) return;
        s.open = NothingOpen;
        if (s.runAfterWord && IsWordClass(c)) HoldBlank(s, o, ' ');
        break;
      default:  // Continuing
        if (c == Blank || c == SoftSpace) return;
        s.open = NothingOpen;
        break;
    }
  }
  switch (c) {
    case Letter:
      WriteHeld(s, o);
      Put(s, o, static_cast<uint8_t>(byte & 0x7F));
      s.afterWord = true;
      return;
    case FormFeed:
      WriteHeld(s, o);
      Put(s, o, 0x0C);
      break;
    case Blank:
    case Tab:
      HoldBlank(s, o, static_cast<uint8_t>(byte & 0x7F));
      break;
    case SoftSpace:
      s.runAfterWord = s.afterWord;
      s.open = InSoftSpaces;
      break;
    case HardCr:
      s.open = AfterHardCr;
      break;
    case SoftCr:
      s.open = AfterSoftCr;
      break;
    case LineFeed:
      EndLine(s, o);
      break;
    case HyphenCode:
      WriteHeld(s, o);
      s.hyphen = true;
      s.afterWord = true;
      return;
    case PrintCode:
      s.afterWord = true;
      return;
    default:
      break;
  }
  s.afterWord = false;
}

// ---- blocks ----------------------------------------------------------------

constexpr int BlockBytes = 64;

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

// The portable kernel: eight 64-bit words a block.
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

const uint8_t* PortableBlocks(TextState& s, const uint8_t* p, const uint8_t* end, uint8_t*& o,
                              const uint8_t*& byBytes) {
  uint8_t* out = o;  // in a local: stores through it could change o
  bool took = false;
  bool afterWord = s.afterWord;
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
      // A taken soft carriage return writes a blank, a carriage return LF.
      const Word64 returnBytes = (returns >> 7) * 0xFF;
      const Word64 highBytes = ((word & High64) >> 7) * 0xFF;
      lanes[k] = low ^ (returnBytes & highBytes & Ones64 * (0x0D ^ 0x20)) ^
                 (returnBytes & ~highBytes & Ones64 * (0x0D ^ 0x0A));
    }
    uint64_t keep = 0;
    int resume = 0;
    const int taken = TakeBlock(m, afterWord, keep, resume);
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
    afterWord = (p[-1] & 0x7F) != Lf;
    if (resume >= 0) {
      byBytes = block + resume;
      break;
    }
  }
  if (took) TookBlock(s, p[-1]);
  o = out;
  return p;
}

#if DOCCONV_TEXT_AVX2

#define AVX2 __attribute__((target("avx2")))

struct PackTables {
  // By the mask of the lanes kept out of eight: their positions in order,
  // as shuffle indices, for the first eight lanes of 16 and for the second;
  // and how many they are.
  uint64_t First[256];
  uint64_t Second[256];
  uint8_t Kept[256];
};

constexpr PackTables MakePackTables() {
  PackTables t{};
  for (int mask = 0; mask < 256; ++mask) {
    int kept = 0;
    for (int lane = 0; lane < 8; ++lane) {
      if ((mask >> lane & 1) != 0) {
        t.First[mask] |= static_cast<uint64_t>(lane) << (8 * kept);
        t.Second[mask] |= static_cast<uint64_t>(lane + 8) << (8 * kept);
        ++kept;
      }
    }
    t.Kept[mask] = static_cast<uint8_t>(kept);
  }
  return t;
}

constexpr PackTables Packs = MakePackTables();

AVX2 inline uint8_t* Pack32(__m256i lanes, uint32_t keep, uint8_t* out) {
  const uint32_t k0 = keep & 0xFF;
  const uint32_t k1 = keep >> 8 & 0xFF;
  const uint32_t k2 = keep >> 16 & 0xFF;
  const uint32_t k3 = keep >> 24;
  const __m128i order01 = _mm_set_epi64x(static_cast<long long>(Packs.Second[k1]),
                                         static_cast<long long>(Packs.First[k0]));
  const __m128i order23 = _mm_set_epi64x(static_cast<long long>(Packs.Second[k3]),
                                         static_cast<long long>(Packs.First[k2]));
  const __m256i packed = _mm256_shuffle_epi8(lanes, _mm256_set_m128i(order23, order01));
  const __m128i low = _mm256_castsi256_si128(packed);
  const __m128i high = _mm256_extracti128_si256(packed, 1);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), low);
  out += Packs.Kept[k0];
  _mm_storeh_pi(reinterpret_cast<__m64*>(out), _mm_castsi128_ps(low));
  out += Packs.Kept[k1];
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), high);
  out += Packs.Kept[k2];
  _mm_storeh_pi(reinterpret_cast<__m64*>(out), _mm_castsi128_ps(high));
  return out + Packs.Kept[k3];
}

AVX2 inline uint64_t Mask64(__m256i first, __m256i second) {
  return static_cast<uint32_t>(_mm256_movemask_epi8(first)) |
         static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(second))) << 32;
}

struct Avx2Half {
  __m256i lanes, high, letters, spaces, returns, lineFeeds, hyphens;
};

AVX2 inline Avx2Half Classify(const uint8_t* at) {
  const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
  const __m256i low = _mm256_and_si256(v, _mm256_set1_epi8(0x7F));
  Avx2Half h;
  h.high = v;
  // Letters: 0x21 <= low < 0x7F, as signed bytes (low is at most 0x7F).
  h.letters = _mm256_andnot_si256(_mm256_cmpgt_epi8(_mm256_set1_epi8(0x21), low),
                                  _mm256_cmpgt_epi8(_mm256_set1_epi8(0x7F), low));
  h.spaces = _mm256_cmpeq_epi8(low, _mm256_set1_epi8(0x20));
  h.returns = _mm256_cmpeq_epi8(low, _mm256_set1_epi8(0x0D));
  h.lineFeeds = _mm256_cmpeq_epi8(low, _mm256_set1_epi8(0x0A));
  h.hyphens = _mm256_cmpeq_epi8(low, _mm256_set1_epi8(0x2D));
  // A taken soft carriage return writes a blank, a carriage return LF.
  const __m256i returnLane = _mm256_blendv_epi8(_mm256_set1_epi8(0x0A), _mm256_set1_epi8(0x20), v);
  h.lanes = _mm256_blendv_epi8(low, returnLane, h.returns);
  return h;
}

AVX2 const uint8_t* Avx2Blocks(TextState& s, const uint8_t* p, const uint8_t* end, uint8_t*& o,
                               const uint8_t*& byBytes) {
  uint8_t* out = o;  // in a local: stores through it could change o
  bool took = false;
  bool afterWord = s.afterWord;
  byBytes = end;
  while (end - p >= BlockBytes) {
    const Avx2Half a = Classify(p);
    const Avx2Half b = Classify(p + 32);
    BlockMasks m;
    m.high = Mask64(a.high, b.high);
    m.letters = Mask64(a.letters, b.letters);
    m.spaces = Mask64(a.spaces, b.spaces);
    m.returns = Mask64(a.returns, b.returns);
    m.lineFeeds = Mask64(a.lineFeeds, b.lineFeeds);
    m.hyphens = Mask64(a.hyphens, b.hyphens);
    uint64_t keep = 0;
    int resume = 0;
    const int taken = TakeBlock(m, afterWord, keep, resume);
    if (taken == 0) {
      byBytes = p + resume;
      break;
    }
    if (!took) WriteHeld(s, out);
    took = true;
    const uint64_t all = ~static_cast<uint64_t>(0) >> (BlockBytes - taken);
    if (keep == all) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), a.lanes);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32), b.lanes);
      out += taken;
    } else {
      out = Pack32(a.lanes, static_cast<uint32_t>(keep), out);
      out = Pack32(b.lanes, static_cast<uint32_t>(keep >> 32), out);
    }
    const uint8_t* block = p;
    p += taken;
    afterWord = (p[-1] & 0x7F) != Lf;
    if (resume >= 0) {
      byBytes = block + resume;
      break;
    }
  }
  if (took) TookBlock(s, p[-1]);
  o = out;
  return p;
}

#endif

// The kernel of the state, from p: returns where it stopped, and in
// byBytes up to where the rules take the bytes one at a time.
const uint8_t* Blocks(TextState& s, const uint8_t* p, const uint8_t* end, uint8_t*& o,
                      const uint8_t*& byBytes) {
  switch (s.kernel) {
    case TextPortableBlocks:
      return PortableBlocks(s, p, end, o, byBytes);
#if DOCCONV_TEXT_AVX2
    case TextAvx2Blocks:
      return Avx2Blocks(s, p, end, o, byBytes);
#endif
  }
  byBytes = end;
  return p;
}

// Converts from p to end; with marks, stops at a 0x1A (not taken).
const uint8_t* Run(TextState& s, const uint8_t* p, const uint8_t* end, uint8_t*& o, bool marks) {
  uint8_t* out = o;  // in a local: stores through o could change o
  const uint8_t* byBytes = p;
  while (p < end) {
    if (p >= byBytes && s.open == NothingOpen && !s.hyphen && end - p >= BlockBytes) {
      p = Blocks(s, p, end, out, byBytes);
      if (p == end) break;
    }
    const uint8_t byte = *p;
    if (marks && byte == 0x1A) break;
    Step(s, byte, out);
    ++p;
  }
  o = out;
  return p;
}

uint8_t KernelAsked() {
  static const uint8_t asked = [] {
    const char* name = getenv("DOCCONV_KERNEL");
    if (name != nullptr && strcmp(name, "none") == 0) return TextByBytes;
    if (name != nullptr && strcmp(name, "scalar") == 0) return TextPortableBlocks;
    if (name != nullptr && strcmp(name, "sse4.1") == 0) return TextPortableBlocks;
    return HasTextKernel(TextAvx2Blocks) ? TextAvx2Blocks : TextPortableBlocks;
  }();
  return asked;
}

}  // namespace

bool HasTextKernel(uint8_t kernel) {
  switch (kernel) {
    case TextByBytes:
    case TextPortableBlocks:
      return true;
#if DOCCONV_TEXT_AVX2
    case TextAvx2Blocks:
      __builtin_cpu_init();
      return __builtin_cpu_supports("avx2");
#endif
  }
  return false;
}

void BeginText(TextState& state) {
  memset(&state, 0, sizeof state);
  state.lineEmpty = true;
  state.kernel = KernelAsked();
}

// The end of the text needs holding back only after a 0x1A, and only to the
// end of its record. The other end, a final run of 0x00 and 0x1A bytes,
// needs none: those bytes give nothing, and they close an open carriage
// return or run of soft spaces as the end of the text would, so converting
// them gives the text that ends where they begin.
size_t ConvertText(TextState& s, const uint8_t* in, size_t length, uint8_t* out) {
  uint8_t* o = out;
  const uint8_t* p = in;
  const uint8_t* const end = in + length;
  while (p < end) {
    if (s.holdingFill) {
      if (s.taken < s.fillEnd) {
        const size_t wanted = static_cast<size_t>(s.fillEnd - s.taken);
        const size_t n =
            wanted < static_cast<size_t>(end - p) ? wanted : static_cast<size_t>(end - p);
        memcpy(s.fill + s.heldFill, p, n);
        s.heldFill = static_cast<uint8_t>(s.heldFill + n);
        s.taken += n;
        p += n;
        continue;
      }
      // The document goes on past that record: what followed its 0x1A is
      // text after all.
      s.holdingFill = false;
      Run(s, s.fill, s.fill + s.heldFill, o, false);
      s.heldFill = 0;
    }
    const uint8_t* stop = Run(s, p, end, o, true);
    s.taken += static_cast<uint64_t>(stop - p);
    p = stop;
    if (p < end) {
      // A 0x1A: it gives nothing, and the rest of its record is held back
      // until it is known whether the document ends with that record.
      Step(s, *p, o);
      ++p;
      ++s.taken;
      s.holdingFill = true;
      s.fillEnd = (s.taken + 127) / 128 * 128;
    }
  }
  return static_cast<size_t>(o - out);
}

size_t EndText(TextState& s, uint8_t* out) {
  uint8_t* o = out;
  // Held fill is not text; an open carriage return or run of soft spaces
  // gives nothing; blanks and tabs at the end go.
  s.holdingFill = false;
  s.heldFill = 0;
  s.open = NothingOpen;
  if (s.hyphen) {
    s.hyphen = false;
    Put(s, o, '-');
  }
  s.heldBlanks = 0;
  s.firstBlank = 0;
  if (s.wrote && s.last != Lf) {
    Put(s, o, Lf);
    s.lineEmpty = true;
  }
  return static_cast<size_t>(o - out);
}

size_t TextLength(const uint8_t* bytes, size_t size) {
  if (size == 0) return 0;
  const size_t lastRecord = (size - 1) / 128 * 128;
  const void* marker = memchr(bytes + lastRecord, 0x1A, size - lastRecord);
  size_t end = size;
  while (end > 0 && (bytes[end - 1] == 0x00 || bytes[end - 1] == 0x1A)) --end;
  if (marker != nullptr) {
    const size_t at = static_cast<size_t>(static_cast<const uint8_t*>(marker) - bytes);
    if (at < end) end = at;
  }
  return end;
}

}  // namespace tree
