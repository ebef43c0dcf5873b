// Character translation: the high-bit rule and the translation table, held
// as one 256-entry table indexed by the byte as stored.
#include "translate/translate.h"

#include "records/records.h"
#include "run/run.h"

namespace {

enum : uint8_t { Ordinary, Dropped, Mapped, EndOfData, CarriageReturn, SoftReturn };

constexpr uint8_t EndOfDataByte = 0x1A;
constexpr uint8_t HardLineMarker = 0x14;

struct ByteTable {
  uint8_t Kind[256];
  uint8_t Target[256];  // the written byte of a mapped code
};

constexpr ByteTable MakeByteTable() {
  ByteTable table{};
  for (int b = 0; b < 256; ++b) {
    // Bytes above 0x80 select the row of their low seven bits, except the
    // soft carriage return and the soft space, which have rows of their own.
    const int key = (b > 0x80 && b != 0x8D && b != 0xA0) ? b - 0x80 : b;
    uint8_t kind = Mapped;
    uint8_t target = 0;
    switch (key) {
      case 0x00: kind = EndOfData; break;
      case 0x02: target = 0x1D; break;
      case 0x04: target = 0x12; break;
      case 0x0D: kind = CarriageReturn; break;
      case 0x0F: target = 0x00; break;
      case 0x13: target = 0x1F; break;
      case 0x14: target = 0x18; break;
      case 0x16: target = 0x19; break;
      case 0x1E: kind = Dropped; break;
      case 0x1F: target = 0x2D; break;
      case 0x8D: kind = SoftReturn; break;
      case 0xA0: kind = Dropped; break;
      default: kind = Ordinary; break;
    }
    table.Kind[b] = kind;
    table.Target[b] = target;
  }
  return table;
}

constexpr ByteTable Table = MakeByteTable();

bool IsLineFeed(uint8_t byte) { return (byte & 0x7F) == 0x0A; }

// Moves a run of ordinary bytes through at once: the bytes from InIndex on,
// as far as neither cursor reaches the last position of its record, so no
// record read or write falls inside the run and the effect is that of one
// call per byte. Returns how many bytes it moved.
int16_t CopyOrdinaryRun() {
  int16_t room = (RecordSize - 1) - InIndex;
  if ((RecordSize - 1) - OutIndex < room) room = (RecordSize - 1) - OutIndex;
  const uint8_t* source = InputBuffer + InIndex;
  uint8_t* target = OutputBuffer + OutIndex;
  int16_t n = 0;
  while (n < room && Table.Kind[source[n]] == Ordinary) {
    target[n] = static_cast<uint8_t>(source[n] & 0x7F);
    ++n;
  }
  InIndex += n;
  OutIndex += n;
  return n;
}

void TranslateLineEnd(bool hard) {
  if (NextChar()) return;
  if (!IsLineFeed(InputBuffer[InIndex])) {
    // A lone carriage return is kept; a lone soft one is dropped. The byte
    // after it stays current for the next call.
    if (hard) EmitByte(0x0D);
    return;
  }
  if (NextChar()) return;
  if (hard) EmitByte(HardLineMarker);
  EmitByte(0x0D);
  EmitByte(0x0A);
  AtLineStart = true;
}

}  // namespace

// After a failed write the run is not taken: the caller then stops after
// one byte, and the run would write more than that byte.
void TranslateRun(int16_t mode) {
  if (mode == CopyMode && !IoError && Table.Kind[InputBuffer[InIndex]] == Ordinary &&
      CopyOrdinaryRun() != 0) {
    return;
  }
  Translate(mode);
}

void Translate(int16_t mode) {
  const uint8_t byte = InputBuffer[InIndex];
  switch (Table.Kind[byte]) {
    case Ordinary:
      if (mode == CopyMode) EmitByte(static_cast<uint8_t>(byte & 0x7F));
      NextChar();
      return;
    case Dropped:
      NextChar();
      return;
    case Mapped:
      if (NextChar()) return;
      EmitByte(Table.Target[byte]);
      return;
    case EndOfData:
      if (NextChar()) return;
      EmitByte(EndOfDataByte);
      // The record that holds the next byte decides: only in the zero fill
      // of the partial last record does a zero end the text.
      if (LastRecordPartial) EndOfInput = true;
      return;
    case CarriageReturn:
      TranslateLineEnd(true);
      return;
    case SoftReturn:
      TranslateLineEnd(false);
      return;
  }
}
