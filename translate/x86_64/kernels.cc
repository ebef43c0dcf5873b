// The kernels of an x86-64 host: SSE4.1 (16 bytes a block) and AVX2 (32
// bytes a block) beside the portable one, chosen when the span path starts
// by what the processor has (each compiled for its own instruction set
// with a target attribute, so the rest of the program needs none). Takes
// the place of translate/kernels.cc in host builds.
//
// A block is translated in its lanes at once, without a branch: the low
// seven bits of each byte; for those below 0x20 (control codes) the table's
// byte, looked up by the low four bits among two 16-byte rows; the dropped
// codes and the soft spaces marked for dropping; then the kept lanes packed
// by shuffle tables, eight lanes at a time. A soft line end is two plain
// lanes (its carriage return writes 0x0D). A soft space with fill (a blank,
// a soft space or a line feed) before it, or with fill but a soft space
// after it, stands between no two words and is dropped in its lane: whether
// the byte after each lane is fill is tested there, and the same answer two
// lanes on is the byte before's (carried into the block from the block
// before, or from SpanStep or the cursor). Nearly every soft space in text
// is such; the few others, every one between two words among them, are
// left to SpanStep with what is rarer in text and what writes more bytes
// than it consumes: a hard line end, a line end that a period follows, a
// lone carriage return of either kind, and the bytes 0x00 and 0x80. The
// block is cut before the first of these.
#include <immintrin.h>

#include "platform/spans.h"
#include "translate/kernel.h"
#include "translate/span.h"

namespace {

// Marks a dropped lane: no byte that is written has bit 7 set.
constexpr uint8_t DroppedLane = 0x80;

struct LaneTables {
  // By the low seven bits of a control code, 0x00 to 0x1F: what it writes,
  // or DroppedLane.
  uint8_t Codes[32];
  // By the mask of the lanes kept out of a group of eight: their positions
  // in order as shuffle indices, for the first group of 16 lanes (0-7) and
  // for the second (8-15); and how many they are.
  uint64_t FirstGroup[256];
  uint64_t SecondGroup[256];
  uint8_t Kept[256];
};

constexpr LaneTables MakeLaneTables() {
  LaneTables t{};
  for (int code = 0; code < 32; ++code) {
    const uint8_t kind = Table.Kind[code];
    const uint8_t written = static_cast<uint8_t>(Table.Step[code]);
    // The carriage return writes 0x0D where a lane takes it: as the first
    // byte of a soft line end. Every other carriage return, and the zero
    // byte, go to SpanStep.
    t.Codes[code] = kind == Dropped ? DroppedLane : kind == CarriageReturn ? 0x0D : written;
  }
  for (int mask = 0; mask < 256; ++mask) {
    uint64_t first = 0;
    uint64_t second = 0;
    int kept = 0;
    for (int lane = 0; lane < 8; ++lane) {
      if ((mask >> lane & 1) != 0) {
        first |= static_cast<uint64_t>(lane) << (8 * kept);
        second |= static_cast<uint64_t>(lane + 8) << (8 * kept);
        ++kept;
      }
    }
    t.FirstGroup[mask] = first;
    t.SecondGroup[mask] = second;
    t.Kept[mask] = static_cast<uint8_t>(kept);
  }
  return t;
}

constexpr LaneTables Lanes = MakeLaneTables();

// Fill: a blank, a soft space or a line feed, bit 7 aside. A soft space
// beside fill stands between no two words.
constexpr bool IsFill(uint8_t byte) {
  return (byte & 0x7F) == Blank || (byte & 0x7F) == 0x0A;
}

// The lanes follow the table for every byte they take themselves: a byte
// whose low seven bits are 0x20 or more writes those bits, except the soft
// space, which is dropped; a control code with bit 7 set acts as the same
// code without it; no written byte has bit 7 set. The exceptions (0x80,
// 0x8D) are among the bytes left to SpanStep.
constexpr bool LanesFollowTable() {
  for (int b = 0; b < 256; ++b) {
    const int low = b & 0x7F;
    const uint8_t kind = Table.Kind[b];
    const uint16_t step = Table.Step[b];
    if (low == 0x00 || low == 0x0D) {
      const bool expected = b == 0x00   ? kind == EndOfData
                            : b == 0x0D ? kind == CarriageReturn
                            : b == 0x8D ? kind == SoftReturn
                                        : kind == Ordinary;
      if (!expected) return false;
    } else if (b == SoftSpaceByte) {
      if (kind != SoftSpace) return false;
    } else if (low >= 0x20) {
      if (kind != Ordinary || (step & ~StepInWord) != (StepWritten | low)) return false;
    } else {
      if (kind != Table.Kind[low] || step != Table.Step[low]) return false;
      if (kind != Ordinary && kind != Mapped && kind != Dropped) return false;
      if (kind != Dropped && (step & 0x80) != 0) return false;
    }
  }
  // No fill belongs to a word.
  for (int b = 0; b < 256; ++b) {
    if (IsFill(static_cast<uint8_t>(b)) && BelongsToWord(static_cast<uint8_t>(b))) return false;
  }
  return IsLineFeed(0x0A) && IsLineFeed(0x8A);
}
static_assert(LanesFollowTable(), "the vector kernels no longer match the translation table");

// ---- SSE4.1 ----------------------------------------------------------------

#define SSE41 __attribute__((target("sse4.1")))

SSE41 inline uint8_t* Pack16(__m128i lanes, uint32_t keep, uint8_t* out) {
  const uint32_t k0 = keep & 0xFF;
  const uint32_t k1 = keep >> 8 & 0xFF;
  const __m128i order = _mm_set_epi64x(static_cast<long long>(Lanes.SecondGroup[k1]),
                                       static_cast<long long>(Lanes.FirstGroup[k0]));
  const __m128i packed = _mm_shuffle_epi8(lanes, order);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), packed);
  out += Lanes.Kept[k0];
  _mm_storeh_pi(reinterpret_cast<__m64*>(out), _mm_castsi128_ps(packed));
  return out + Lanes.Kept[k1];
}

// 0xFF in lanes 14 and 15 (of each 16) where the byte before a block and
// its first byte are fill.
inline int16_t FillPair(uint8_t before, uint8_t first) {
  return static_cast<int16_t>((IsFill(before) ? 0x00FF : 0) | (IsFill(first) ? 0xFF00 : 0));
}

SSE41 bool Sse41SpanKernel(SpanCursor& c, const uint8_t* stop) {
  const uint8_t* in = c.In;
  uint8_t* out = c.Out;
  const __m128i codes0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Lanes.Codes));
  const __m128i codes1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Lanes.Codes + 16));
  const __m128i low7 = _mm_set1_epi8(0x7F);
  const __m128i control = _mm_set1_epi8(0x20);
  const __m128i softSpace = _mm_set1_epi8(static_cast<char>(SoftSpaceByte));
  const __m128i carriageReturn = _mm_set1_epi8(0x0D);
  const __m128i lineFeed = _mm_set1_epi8(0x0A);
  const __m128i period = _mm_set1_epi8(PeriodByte);
  const __m128i zero = _mm_setzero_si128();
  // Lanes 14 and 15: whether the byte before the block and its first byte
  // are fill.
  __m128i carried = _mm_set1_epi16(FillPair(c.Before, *in));
  uint8_t end = StepGoesOn;
  while (in < stop) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 1));
    const __m128i after = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2));
    const __m128i low = _mm_and_si128(v, low7);
    const __m128i nextLow = _mm_and_si128(next, low7);
    const __m128i code = _mm_blendv_epi8(_mm_shuffle_epi8(codes0, low),
                                         _mm_shuffle_epi8(codes1, low), _mm_slli_epi16(low, 3));
    const __m128i lanes = _mm_blendv_epi8(low, code, _mm_cmpgt_epi8(control, low));
    const __m128i soft = _mm_cmpeq_epi8(v, softSpace);
    const uint32_t keep = ~static_cast<uint32_t>(_mm_movemask_epi8(_mm_or_si128(lanes, soft)));
    const __m128i nextFeed = _mm_cmpeq_epi8(nextLow, lineFeed);
    const __m128i atReturn = _mm_cmpeq_epi8(low, carriageReturn);
    const __m128i lineEnd = _mm_and_si128(atReturn, nextFeed);
    // The soft spaces that may stand between words, for SpanStep: neither
    // the byte before nor the one after is fill, or the one after is a soft
    // space (a run). Every other one is dropped in its lane.
    const __m128i nextFill = _mm_or_si128(_mm_cmpeq_epi8(nextLow, control), nextFeed);
    const __m128i beforeFill = _mm_alignr_epi8(nextFill, carried, 14);
    const __m128i maybe =
        _mm_andnot_si128(_mm_andnot_si128(_mm_cmpeq_epi8(next, softSpace), nextFill),
                         _mm_andnot_si128(beforeFill, soft));
    const __m128i hardOrDot =
        _mm_or_si128(_mm_cmpeq_epi8(v, carriageReturn), _mm_cmpeq_epi8(after, period));
    const __m128i steps = _mm_or_si128(
        _mm_or_si128(_mm_or_si128(_mm_xor_si128(atReturn, lineEnd), _mm_cmpeq_epi8(low, zero)),
                     _mm_and_si128(lineEnd, hardOrDot)),
        maybe);
    const uint32_t step = static_cast<uint32_t>(_mm_movemask_epi8(steps));
    if (step == 0) {
      out = Pack16(lanes, keep, out);
      in += 16;
      carried = nextFill;
      continue;
    }
    const int p = __builtin_ctz(step);
    out = Pack16(lanes, keep & ((1u << p) - 1), out);
    in += p;
    end = SpanStep(in, out, c, stop);
    if (end != StepGoesOn) break;
    carried = _mm_set1_epi16(FillPair(in[-1], *in));
  }
  if (in != c.In) c.Before = in[-1];
  c.In = in;
  c.Out = out;
  return end == StepAtDotLine;
}

// ---- AVX2 ------------------------------------------------------------------

#define AVX2 __attribute__((target("avx2")))

AVX2 inline uint8_t* Pack32(__m256i lanes, uint32_t keep, uint8_t* out) {
  const uint32_t k0 = keep & 0xFF;
  const uint32_t k1 = keep >> 8 & 0xFF;
  const uint32_t k2 = keep >> 16 & 0xFF;
  const uint32_t k3 = keep >> 24;
  const __m128i order01 = _mm_set_epi64x(static_cast<long long>(Lanes.SecondGroup[k1]),
                                         static_cast<long long>(Lanes.FirstGroup[k0]));
  const __m128i order23 = _mm_set_epi64x(static_cast<long long>(Lanes.SecondGroup[k3]),
                                         static_cast<long long>(Lanes.FirstGroup[k2]));
  const __m256i packed = _mm256_shuffle_epi8(lanes, _mm256_set_m128i(order23, order01));
  const __m128i low = _mm256_castsi256_si128(packed);
  const __m128i high = _mm256_extracti128_si256(packed, 1);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), low);
  out += Lanes.Kept[k0];
  _mm_storeh_pi(reinterpret_cast<__m64*>(out), _mm_castsi128_ps(low));
  out += Lanes.Kept[k1];
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), high);
  out += Lanes.Kept[k2];
  _mm_storeh_pi(reinterpret_cast<__m64*>(out), _mm_castsi128_ps(high));
  return out + Lanes.Kept[k3];
}

AVX2 bool Avx2SpanKernel(SpanCursor& c, const uint8_t* stop) {
  const uint8_t* in = c.In;
  uint8_t* out = c.Out;
  const __m256i codes0 =
      _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Lanes.Codes)));
  const __m256i codes1 = _mm256_broadcastsi128_si256(
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(Lanes.Codes + 16)));
  const __m256i low7 = _mm256_set1_epi8(0x7F);
  const __m256i control = _mm256_set1_epi8(0x20);
  const __m256i softSpace = _mm256_set1_epi8(static_cast<char>(SoftSpaceByte));
  const __m256i carriageReturn = _mm256_set1_epi8(0x0D);
  const __m256i lineFeed = _mm256_set1_epi8(0x0A);
  const __m256i period = _mm256_set1_epi8(PeriodByte);
  const __m256i zero = _mm256_setzero_si256();
  // Lanes 30 and 31: whether the byte before the block and its first byte
  // are fill.
  __m256i carried = _mm256_set1_epi16(FillPair(c.Before, *in));
  uint8_t end = StepGoesOn;
  while (in < stop) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
    const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 1));
    const __m256i after = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 2));
    const __m256i low = _mm256_and_si256(v, low7);
    const __m256i nextLow = _mm256_and_si256(next, low7);
    const __m256i code =
        _mm256_blendv_epi8(_mm256_shuffle_epi8(codes0, low), _mm256_shuffle_epi8(codes1, low),
                           _mm256_slli_epi16(low, 3));
    const __m256i lanes = _mm256_blendv_epi8(low, code, _mm256_cmpgt_epi8(control, low));
    const __m256i soft = _mm256_cmpeq_epi8(v, softSpace);
    const uint32_t keep =
        ~static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_or_si256(lanes, soft)));
    const __m256i nextFeed = _mm256_cmpeq_epi8(nextLow, lineFeed);
    const __m256i atReturn = _mm256_cmpeq_epi8(low, carriageReturn);
    const __m256i lineEnd = _mm256_and_si256(atReturn, nextFeed);
    // The soft spaces that may stand between words, as above; two lanes back
    // across the middle of the block and into the one before.
    const __m256i nextFill = _mm256_or_si256(_mm256_cmpeq_epi8(nextLow, control), nextFeed);
    const __m256i beforeFill =
        _mm256_alignr_epi8(nextFill, _mm256_permute2x128_si256(carried, nextFill, 0x21), 14);
    const __m256i maybe =
        _mm256_andnot_si256(_mm256_andnot_si256(_mm256_cmpeq_epi8(next, softSpace), nextFill),
                            _mm256_andnot_si256(beforeFill, soft));
    const __m256i hardOrDot =
        _mm256_or_si256(_mm256_cmpeq_epi8(v, carriageReturn), _mm256_cmpeq_epi8(after, period));
    const __m256i steps = _mm256_or_si256(
        _mm256_or_si256(
            _mm256_or_si256(_mm256_xor_si256(atReturn, lineEnd), _mm256_cmpeq_epi8(low, zero)),
            _mm256_and_si256(lineEnd, hardOrDot)),
        maybe);
    const uint32_t step = static_cast<uint32_t>(_mm256_movemask_epi8(steps));
    if (step == 0) {
      out = Pack32(lanes, keep, out);
      in += 32;
      carried = nextFill;
      continue;
    }
    const int p = __builtin_ctz(step);
    out = Pack32(lanes, keep & ((1u << p) - 1), out);
    in += p;
    end = SpanStep(in, out, c, stop);
    if (end != StepGoesOn) break;
    carried = _mm256_set1_epi16(FillPair(in[-1], *in));
  }
  if (in != c.In) c.Before = in[-1];
  c.In = in;
  c.Out = out;
  return end == StepAtDotLine;
}

}  // namespace

// The processor is asked once for each choice; the span path keeps its own.
uint8_t ChooseKernel(uint8_t asked) {
  __builtin_cpu_init();
  const bool avx2 = __builtin_cpu_supports("avx2") != 0;
  const bool sse41 = __builtin_cpu_supports("sse4.1") != 0;
  switch (asked) {
    case AnyKernel:
      return avx2 ? Avx2Kernel : sse41 ? Sse41Kernel : ScalarKernel;
    case Sse41Kernel:
      return sse41 ? Sse41Kernel : ScalarKernel;
    case Avx2Kernel:
      return avx2 ? Avx2Kernel : ScalarKernel;
  }
  return ScalarKernel;
}

SpanKernel KernelFor(uint8_t kernel) {
  switch (kernel) {
    case Sse41Kernel:
      return Sse41SpanKernel;
    case Avx2Kernel:
      return Avx2SpanKernel;
  }
  return ScalarSpanKernel;
}
