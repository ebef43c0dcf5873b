// The kernels of an x86-64 host: SSE4.1 (16 lanes a block) and AVX2 (32
// lanes a block) beside the portable one, chosen on first use by what the
// processor has. Takes the place of translate/kernels.cc in host builds.
//
// Both are the one body of lane_kernel.h over the vector width, which
// this file includes once in a target region of each instruction set. A
// routine's instruction set is fixed where it is written, not where a
// template is instantiated, and neither GCC nor Clang inlines a set's
// intrinsics into a routine compiled without it: so the body is compiled
// twice as text, where one template outside the regions could not serve.
// The rest of the program needs nothing beyond the processor's baseline.
//
// A block is translated in its lanes at once, without a branch: the low
// seven bits of each byte; for those below 0x20 (control codes) the table's
// byte, looked up by the low four bits among two 16-byte rows; the dropped
// codes and the soft spaces marked for dropping; then the kept lanes packed
// by shuffle tables, eight lanes at a time (lanes.h). A soft line end is
// two plain lanes (its carriage return writes 0x0D). A soft space with fill
// (a blank, a soft space or a line feed) before it, or with fill but a soft
// space after it, stands between no two words and is dropped in its lane:
// whether the byte after each lane is fill is tested there, and the same
// answer two lanes on is the byte before's (carried into the block from the
// block before, or from SpanStep or the cursor). Nearly every soft space in
// text is such; the few others, every one between two words among them,
// are left to SpanStep with what is rarer in text and what writes more
// bytes than it consumes: a hard line end, a line end that a period
// follows, a lone carriage return of either kind, and the bytes 0x00 and
// 0x80. The block is cut before the first of these.
#include <immintrin.h>

#include "platform/spans.h"
#include "translate/kernel.h"
#include "translate/span.h"
#include "translate/x86_64/lanes.h"

namespace {

// Marks a dropped lane: no byte that is written has bit 7 set.
constexpr uint8_t DroppedLane = 0x80;

// By the low seven bits of a control code, 0x00 to 0x1F: what it writes,
// or DroppedLane; the codes below 0x10 and those from 0x10, each row twice,
// once for each 16-lane half of a 32-lane vector.
struct CodeRows {
  uint8_t Low[32];
  uint8_t High[32];
};

constexpr CodeRows MakeCodeRows() {
  CodeRows rows{};
  for (int code = 0; code < 32; ++code) {
    const uint8_t kind = Table.Kind[code];
    const uint8_t written = static_cast<uint8_t>(Table.Step[code]);
    // The carriage return writes 0x0D where a lane takes it: as the first
    // byte of a soft line end. Every other carriage return, and the zero
    // byte, go to SpanStep.
    const uint8_t lane = kind == Dropped ? DroppedLane : kind == CarriageReturn ? 0x0D : written;
    uint8_t* row = code < 16 ? rows.Low : rows.High;
    row[code % 16] = row[code % 16 + 16] = lane;
  }
  return rows;
}

constexpr CodeRows Codes = MakeCodeRows();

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
  // No fill belongs to a word; the soft space is fill.
  for (int b = 0; b < 256; ++b) {
    if (IsFill(static_cast<uint8_t>(b)) && BelongsToWord(static_cast<uint8_t>(b))) return false;
  }
  return IsLineFeed(0x0A) && IsLineFeed(0x8A) && IsFill(SoftSpaceByte);
}
static_assert(LanesFollowTable(), "the vector kernels no longer match the translation table");

// A byte as the lanes hold it, for comparing lanes with it.
constexpr char Lane(uint8_t byte) {
  return static_cast<char>(byte);
}

// 0xFFFF where the byte before a block and its first byte are both fill,
// by bytes: the low one for the byte before, the high one for the first.
constexpr uint16_t FillPair(uint8_t before, uint8_t first) {
  return static_cast<uint16_t>((IsFill(before) ? 0x00FF : 0) | (IsFill(first) ? 0xFF00 : 0));
}

// The body once for each instruction set: from here on every routine is
// compiled for SSE4.1, and from the second inclusion on for AVX2.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("sse4.1"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("sse4.1")
#endif
namespace sse41 {
#include "translate/x86_64/lane_kernel.h"
}  // namespace sse41

#if defined(__clang__)
#pragma clang attribute pop
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC target("avx2")
#endif
namespace avx2 {
#include "translate/x86_64/lane_kernel.h"
}  // namespace avx2

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

}  // namespace

namespace {

struct Features {
  bool avx2, sse41;
};

Features AskProcessor() {
  __builtin_cpu_init();
  return {__builtin_cpu_supports("avx2") != 0, __builtin_cpu_supports("sse4.1") != 0};
}

}  // namespace

// The processor is asked once in a process, whatever its threads: a
// function-local constant, made once under the C++ runtime's guard. Each
// thread's span path keeps the kernel it was given.
uint8_t ChooseKernel(uint8_t asked) {
  static const Features features = AskProcessor();
  const bool hasAvx2 = features.avx2;
  const bool hasSse41 = features.sse41;
  switch (asked) {
    case AnyKernel:
      return hasAvx2 ? Avx2Kernel : hasSse41 ? Sse41Kernel : ScalarKernel;
    case Sse41Kernel:
      return hasSse41 ? Sse41Kernel : ScalarKernel;
    case Avx2Kernel:
      return hasAvx2 ? Avx2Kernel : ScalarKernel;
  }
  return ScalarKernel;
}

SpanKernel KernelFor(uint8_t kernel) {
  switch (kernel) {
    case Sse41Kernel:
      return sse41::LaneKernel<16>;
    case Avx2Kernel:
      return avx2::LaneKernel<32>;
  }
  return ScalarSpanKernel;
}
