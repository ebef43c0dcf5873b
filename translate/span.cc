// The span path and its portable kernel. The kernel runs on local pointers
// over the lent records and room; the record files' state (InputBuffer,
// InIndex, PreviousByte, OutputBuffer, OutIndex) and the platform's are
// brought up to date once, at the end of a span, as the record path would
// have left them.
#include "translate/span.h"

#include "platform/spans.h"
#include "records/records.h"
#include "run/run.h"
#include "run/state.h"
#include "translate/kernel.h"

namespace {

// The byte of the word that comes first in memory among those whose bit 7
// is set in flags (not 0).
inline int FirstFlaggedByte(Word flags) {
#if defined(__GNUC__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  if (sizeof(Word) <= sizeof(unsigned long)) {
    return __builtin_ctzl(static_cast<unsigned long>(flags)) / 8;
  }
#endif
  uint8_t bytes[WordBytes];
  StoreWord(bytes, flags);
  int k = 0;
  while ((bytes[k] & 0x80) == 0) ++k;
  return k;
}

// The kernel is not started for fewer bytes than this: near the end of what
// is lent, and of the room, the record path takes them.
constexpr int32_t ShortestStretch = 64;

// The kernel chosen last, and the one asked for then.
DOCCONV_STATE SpanKernel ChosenKernel;
DOCCONV_STATE uint8_t ChosenFor;

}  // namespace

bool ScalarSpanKernel(SpanCursor& c, const uint8_t* stop) {
  const uint8_t* in = c.In;
  uint8_t* out = c.Out;
  uint8_t end = StepGoesOn;
  while (in < stop) {
    // The ordinary bytes of a word land in place in one store; the first
    // special one, if any, takes a step of its own.
    const Word word = LoadWord(in);
    const Word special = SpecialBytes(word);
    StoreWord(out, word & LowBits);
    if (special == 0) {
      in += WordBytes;
      out += WordBytes;
      continue;
    }
    const int k = FirstFlaggedByte(special);
    in += k;
    out += k;
    end = SpanStep(in, out, c, stop);
    if (end != StepGoesOn) break;
  }
  return EndKernel(c, in, out, end);
}

namespace {

// The compiler's memcpy, which every platform provides (DOCCONV.COM its own).
void CopyBytes(uint8_t* to, const uint8_t* from, int16_t count) {
  __builtin_memcpy(to, from, static_cast<size_t>(count));
}

// How far the kernel may go from c: short of the end of what is lent by its
// read-ahead, and as far as the room holds the most it may write. It writes
// at most three bytes for every two it consumes; the room is reckoned at two
// for one, which needs no division.
int32_t Stretch(const SpanCursor& c, const uint8_t* end, const uint8_t* roomEnd) {
  const int32_t stretch = static_cast<int32_t>(roomEnd - c.Out) / 2 - KernelOverrun;
  return stretch < end - c.In ? stretch : static_cast<int32_t>(end - c.In);
}

}  // namespace

// Kept through ResetState: a new choice would be the same.
SpanKernel ChooseSpanKernel() {
  const uint8_t asked = KernelAskedFor();
  if (ChosenKernel == nullptr || asked != ChosenFor) {
    ChosenKernel = KernelFor(ChooseKernel(asked));
    ChosenFor = asked;
  }
  return ChosenKernel;
}

bool CopySpan() {
  if (LastRecordPartial) return false;
  // The current record, in place, and the records after it.
  const uint8_t* records;
  const uint16_t lent = LendRecords(&InputSpec, &records);
  if (lent == 0) return false;
  uint8_t* room;
  const uint16_t roomRecords = LendRoom(&OutputSpec, &room);
  if (roomRecords == 0) return false;
  const uint8_t* end = records + (static_cast<int32_t>(lent) + 1) * RecordSize - KernelReadAhead;
  const uint8_t* roomEnd = room + static_cast<int32_t>(roomRecords) * RecordSize - KernelWriteAhead;
  SpanCursor c = {records + InIndex, room + OutIndex, PreviousByte};
  if (Stretch(c, end, roomEnd) < ShortestStretch) return false;
  const SpanKernel kernel = ChooseSpanKernel();
  // The room begins with the current target record, whose first OutIndex
  // bytes wait in OutputBuffer.
  CopyBytes(room, OutputBuffer, OutIndex);
  bool dotLine = false;
  bool goesOn = true;
  int32_t stretch;
  while (goesOn && (stretch = Stretch(c, end, roomEnd)) >= ShortestStretch) {
    const uint8_t* stop = c.In + stretch;
    dotLine = kernel(c, stop);
    // Short of stop but at no dot line, the kernel met a run of soft spaces
    // longer than it may read on: the record path takes it.
    goesOn = !dotLine && c.In >= stop;
  }

  const uint32_t at = static_cast<uint32_t>(c.In - records);
  const uint32_t taken = at / RecordSize;
  InIndex = static_cast<int16_t>(at % RecordSize);
  if (taken > 0) {
    CopyBytes(InputBuffer, records + taken * RecordSize, RecordSize);
    TakeRecords(&InputSpec, static_cast<uint16_t>(taken));
  }
  const uint32_t written = static_cast<uint32_t>(c.Out - room);
  const uint32_t full = written / RecordSize;
  OutIndex = static_cast<int16_t>(written % RecordSize);
  CopyBytes(OutputBuffer, room + full * RecordSize, OutIndex);
  CommitRoom(&OutputSpec, static_cast<uint16_t>(full));
  PreviousByte = c.Before;
  if (dotLine) AtLineStart = true;
  return true;
}
