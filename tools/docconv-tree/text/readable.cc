// docconv-tree's readable text (readable.h): the calls that a conversion
// makes. They hold back what follows a 0x1A until it is known whether it
// is record fill, and end the text; the rules and the block kernels do the
// rest (rules.h lists their files).
#include "tools/docconv-tree/text/readable.h"

#include <string.h>

#include "platform/posix/record_file.h"
#include "platform/spans.h"
#include "tools/docconv-tree/text/rules.h"

namespace tree {

namespace {

// The block kernel of the kernel that DOCCONV_KERNEL asks for: none takes
// every byte by the rules; scalar and sse4.1 take the portable kernel
// (the text has no SSE4.1 kernel); else the fastest this processor has.
uint8_t KernelAsked() {
  switch (posix::KernelSetting()) {
    case posix::NoSpans:
      return TextByBytes;
    case ScalarKernel:
    case Sse41Kernel:
      return TextPortableBlocks;
  }
  return HasTextKernel(TextAvx2Blocks) ? TextAvx2Blocks : TextPortableBlocks;
}

}  // namespace

void BeginText(TextState& state, uint8_t reading, bool keepDotLines, uint8_t form) {
  memset(&state, 0, sizeof state);
  state.reading = reading;
  state.keepDotLines = keepDotLines;
  state.form = form;
  state.kernel = KernelAsked();
  state.lineEmpty = true;
  state.atLineStart = true;
  state.firstLine = true;
  state.inIndent = true;
  state.record = ~static_cast<uint64_t>(0);
}

// The end of the text needs holding back only after a 0x1A, and only to the
// end of its record. The other end, a final run of 0x00 and 0x1A bytes,
// needs none: those bytes give nothing, and they close an open carriage
// return or run of soft spaces as the end of the text would, so converting
// them gives the text that ends where they begin. (Records that hold no
// text are counted to the end of the text, which EndText knows.)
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
      text::Run(s, s.fill, s.fill + s.heldFill, o, false, s.taken - s.heldFill);
      s.heldFill = 0;
    }
    const uint8_t* stop = text::Run(s, p, end, o, true, s.taken);
    s.taken += static_cast<uint64_t>(stop - p);
    p = stop;
    if (p < end) {
      // A 0x1A: it gives nothing, and the rest of its record is held back
      // until it is known whether the document ends with that record.
      text::TakeMarker(s, o, s.taken);
      ++p;
      ++s.taken;
      s.holdingFill = true;
      s.fillEnd = (s.taken + RecordSize - 1) / RecordSize * RecordSize;
    }
  }
  return static_cast<size_t>(o - out);
}

size_t EndText(TextState& s, uint8_t* out) {
  uint8_t* o = out;
  // Where the text ends: at a 0x1A of the last record, or where a final run
  // of 0x00 and 0x1A bytes begins. Held fill is not text.
  uint64_t end = s.taken;
  if (s.holdingFill) {
    end = s.taken - s.heldFill - 1;  // the 0x1A
    bool allFill = true;
    for (size_t i = 0; i < s.heldFill; ++i) {
      allFill = allFill && (s.fill[i] == 0x00 || s.fill[i] == EndOfDataByte);
    }
    if (allFill && s.fillRun && s.fillRunEnd == end + 1) end = s.fillRunStart;
  } else if (s.fillRun && s.fillRunEnd == s.taken) {
    end = s.fillRunStart;
  }
  text::EndStaleCount(s, end);
  s.holdingFill = false;
  s.heldFill = 0;
  text::EndRules(s, o);
  return static_cast<size_t>(o - out);
}

size_t TextLength(const uint8_t* bytes, size_t size) {
  if (size == 0) return 0;
  const size_t lastRecord = (size - 1) / RecordSize * RecordSize;
  const void* marker = memchr(bytes + lastRecord, EndOfDataByte, size - lastRecord);
  size_t end = size;
  while (end > 0 && (bytes[end - 1] == 0x00 || bytes[end - 1] == EndOfDataByte)) --end;
  if (marker != nullptr) {
    const size_t at = static_cast<size_t>(static_cast<const uint8_t*>(marker) - bytes);
    if (at < end) end = at;
  }
  return end;
}

}  // namespace tree
