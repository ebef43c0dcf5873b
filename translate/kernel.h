// What every kernel of the span path does, and the one step they share.
// For the translation sources only.
//
// A kernel translates a stretch of source bytes in copy mode, the way the
// conversion loop's TranslateLines would if the stretch lay in the middle of
// full records: no record read or write falls due, so a zero byte writes
// 0x1A and the text goes on, and a line end is one store of two or three
// bytes. It stops at stop, or after a line end that is followed by a period,
// which begins a dot line, or before a run of soft spaces whose end lies
// beyond what it may read.
#ifndef DOCCONV_TRANSLATE_KERNEL_H
#define DOCCONV_TRANSLATE_KERNEL_H

#include <stdint.h>

#include "translate/table.h"

struct SpanCursor {
  const uint8_t* In;
  uint8_t* Out;
  // The source byte before In, which need not lie in the memory In points
  // into: a span may begin at its first byte.
  uint8_t Before;
};

// Translates from c.In while c.In < stop, writing at c.Out, and moves all
// three on. Returns true when it stopped after a line end at a period (c.In
// is then at the period); false once c.In has reached stop, which it passes
// by at most KernelOverrun bytes, or short of stop at the first byte of a
// run of soft spaces that goes on to stop + KernelOverrun, for the record
// path to take. It reads source bytes up to KernelReadAhead bytes past stop,
// and it may store garbage up to KernelWriteAhead bytes past where c.Out
// ends. It writes at most three bytes for every two it consumes (a hard
// line end).
typedef bool (*SpanKernel)(SpanCursor& c, const uint8_t* stop);

enum : int16_t { KernelOverrun = 32, KernelReadAhead = 64, KernelWriteAhead = 32 };

// Always there, on every platform; the reference for the others.
bool ScalarSpanKernel(SpanCursor& c, const uint8_t* stop);

// The kernel of a number that ChooseKernel (translate/span.h) returned.
SpanKernel KernelFor(uint8_t kernel);

// The kernel that CopySpan runs: chosen for the one the platform asks for
// (KernelAskedFor) on first use, and kept; chosen again only when it asks
// for another, as a test platform does between runs.
SpanKernel ChooseSpanKernel();

namespace {

constexpr uint8_t PeriodByte = 0x2E;

// How a SpanStep ends: the kernel goes on, or it stops with in at a dot
// line's period, or at a run of soft spaces too long for it.
enum : uint8_t { StepGoesOn, StepAtDotLine, StepAtLongRun };

#if defined(__GNUC__)
#define DOCCONV_INLINE_ALWAYS __attribute__((always_inline))
#else
#define DOCCONV_INLINE_ALWAYS
#endif

// One step of the translation at in, which lies short of stop: a byte, a
// line end of two, or a whole run of soft spaces. from is the kernel's
// cursor as the kernel was called, for the byte before its first. Inlined
// into every kernel whatever its size: called, it would keep the kernel's
// cursors in memory.
inline DOCCONV_INLINE_ALWAYS uint8_t SpanStep(const uint8_t*& in, uint8_t*& out,
                                              const SpanCursor& from, const uint8_t* stop) {
  const uint8_t byte = *in;
  const uint16_t step = Table.Step[byte];
  if ((step & StepStops) == 0) {
    *out = static_cast<uint8_t>(step);
    out += step >> StepCountShift;
    ++in;
    return StepGoesOn;
  }
  const uint8_t kind = Table.Kind[byte];
  if (kind == EndOfData) {
    // The next byte lies in a full record too: the zero ends nothing.
    *out++ = EndOfDataByte;
    ++in;
    return StepGoesOn;
  }
  if (kind == SoftSpace) {
    // As Translate takes it, the run whole. Its end may lie no further than
    // the kernel may pass stop by.
    const uint8_t before = in != from.In ? in[-1] : from.Before;
    const uint8_t* end = in + 1;
    while (*end == SoftSpaceByte) {
      if (end == stop + KernelOverrun) return StepAtLongRun;
      ++end;
    }
    *out = Blank;
    out += (BelongsToWord(before) && BelongsToWord(*end)) ? 1 : 0;
    in = end;
    return StepGoesOn;
  }
  const bool hard = kind == CarriageReturn;
  if (!IsLineFeed(in[1])) {
    if (hard) *out++ = 0x0D;  // a lone soft carriage return is dropped
    ++in;
    return StepGoesOn;
  }
  *out = HardLineMarker;  // kept for a hard line end only
  out += hard ? 1 : 0;
  out[0] = 0x0D;
  out[1] = 0x0A;
  out += 2;
  in += 2;
  return *in == PeriodByte ? StepAtDotLine : StepGoesOn;
}

// Leaves c where a kernel stopped (in and out) and returns what it
// returns: whether it stopped at a dot line.
inline DOCCONV_INLINE_ALWAYS bool EndKernel(SpanCursor& c, const uint8_t* in, uint8_t* out,
                                            uint8_t end) {
  if (in != c.In) c.Before = in[-1];
  c.In = in;
  c.Out = out;
  return end == StepAtDotLine;
}

}  // namespace

#endif
