// The span path and its portable kernel. The kernel runs on local pointers
// over the lent records and room; the record files' state (InputBuffer,
// InIndex, OutputBuffer, OutIndex) and the platform's are brought up to
// date once, at the end of a span, as the record path would have left them.
#include "translate/span.h"

#include "platform/platform.h"
#include "records/records.h"
#include "run/run.h"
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

// Spans shorter than this are left to the record path: the copies in and
// out would cost more than they save.
constexpr int32_t ShortestStretch = 64;

}  // namespace

bool ScalarSpanKernel(SpanCursor& c, const uint8_t* stop) {
  const uint8_t* in = c.In;
  uint8_t* out = c.Out;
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
    if (SpanStep(in, out)) {
      c.In = in;
      c.Out = out;
      return true;
    }
  }
  c.In = in;
  c.Out = out;
  return false;
}

namespace {

// The compiler's memcpy, which every platform provides (DOCCONV.COM its own).
void CopyBytes(uint8_t* to, const uint8_t* from, int16_t count) {
  __builtin_memcpy(to, from, static_cast<size_t>(count));
}

}  // namespace

// The kernel writes at most three bytes for every two it consumes; the room
// is reckoned at two for one, which needs no division.
bool CopySpan() {
  if (LastRecordPartial) return false;
  const uint8_t* records;
  const uint16_t lent = LendRecords(&InputSpec, &records);
  if (lent == 0) return false;
  uint8_t* room;
  const int32_t roomBytes = static_cast<int32_t>(LendRoom(&OutputSpec, &room)) * RecordSize;
  // The rest of the current record, then the start of the first record
  // lent, in one stretch: the current record was copied into InputBuffer
  // and need not lie before the others.
  const int16_t rest = static_cast<int16_t>(RecordSize - InIndex);
  if (OutIndex + 2 * (rest + KernelOverrun) + KernelWriteAhead > roomBytes) return false;
  const SpanKernel kernel = KernelFor(ChooseKernel(KernelAskedFor()));
  uint8_t edge[2 * RecordSize];
  CopyBytes(edge, InputBuffer + InIndex, rest);
  CopyBytes(edge + rest, records, RecordSize);
  // The room begins with the current target record, whose first OutIndex
  // bytes wait in OutputBuffer.
  CopyBytes(room, OutputBuffer, OutIndex);

  SpanCursor c = {edge, room + OutIndex};
  bool dotLine = kernel(c, edge + rest);
  // Source positions count from the first record lent; a negative one lies
  // in the current record.
  int32_t at = static_cast<int32_t>(c.In - edge) - rest;
  if (!dotLine) {
    c.In = records + at;
    const uint8_t* end = records + static_cast<int32_t>(lent) * RecordSize - KernelReadAhead;
    const uint8_t* roomEnd = room + roomBytes - KernelWriteAhead;
    for (;;) {
      int32_t stretch = static_cast<int32_t>(roomEnd - c.Out) / 2 - KernelOverrun;
      if (stretch > end - c.In) stretch = static_cast<int32_t>(end - c.In);
      if (stretch < ShortestStretch) break;
      dotLine = kernel(c, c.In + stretch);
      if (dotLine) break;
    }
    at = static_cast<int32_t>(c.In - records);
  }

  if (at < 0) {
    InIndex = static_cast<int16_t>(RecordSize + at);
  } else {
    const int32_t taken = at / RecordSize;
    CopyBytes(InputBuffer, records + taken * RecordSize, RecordSize);
    InIndex = static_cast<int16_t>(at % RecordSize);
    TakeRecords(&InputSpec, static_cast<uint16_t>(taken + 1));
  }
  const int32_t written = static_cast<int32_t>(c.Out - room);
  const int32_t full = written / RecordSize;
  OutIndex = static_cast<int16_t>(written % RecordSize);
  CopyBytes(OutputBuffer, room + full * RecordSize, OutIndex);
  CommitRoom(&OutputSpec, static_cast<uint16_t>(full));
  if (dotLine) AtLineStart = true;
  return true;
}
