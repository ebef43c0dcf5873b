// Character translation: the high-bit rule and the translation table, held
// as one 256-entry table indexed by the byte as stored.
#include "translate/translate.h"

#include <stddef.h>

#include "records/records.h"
#include "run/run.h"

namespace {

enum : uint8_t { Ordinary, Dropped, Mapped, EndOfData, CarriageReturn, SoftReturn };

constexpr uint8_t EndOfDataByte = 0x1A;
constexpr uint8_t HardLineMarker = 0x14;

struct ByteTable {
  uint8_t Kind[256];
  uint8_t Target[256];  // the written byte of a mapped code
  // For the kinds that need no look-ahead (ordinary, dropped, mapped): the
  // byte to store at OutIndex and whether it counts as written.
  uint8_t Store[256];
  uint8_t Keep[256];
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
      case 0x00:
        kind = EndOfData;
        break;
      case 0x02:
        target = 0x1D;
        break;
      case 0x04:
        target = 0x12;
        break;
      case 0x0D:
        kind = CarriageReturn;
        break;
      case 0x0F:
        target = 0x00;
        break;
      case 0x13:
        target = 0x1F;
        break;
      case 0x14:
        target = 0x18;
        break;
      case 0x16:
        target = 0x19;
        break;
      case 0x1E:
        kind = Dropped;
        break;
      case 0x1F:
        target = 0x2D;
        break;
      case 0x8D:
        kind = SoftReturn;
        break;
      case 0xA0:
        kind = Dropped;
        break;
      default:
        kind = Ordinary;
        break;
    }
    table.Kind[b] = kind;
    table.Target[b] = target;
    table.Store[b] = kind == Ordinary ? static_cast<uint8_t>(b & 0x7F) : target;
    table.Keep[b] = (kind == Ordinary || kind == Mapped) ? 1 : 0;
  }
  return table;
}

constexpr ByteTable Table = MakeByteTable();

bool IsLineFeed(uint8_t byte) {
  return (byte & 0x7F) == 0x0A;
}

// Word-at-a-time work on the bytes of a size_t, portable to any width and
// byte order: no byte of a word carries into the next.
typedef size_t Word;
constexpr int WordBytes = sizeof(Word);
constexpr Word Ones = static_cast<Word>(~static_cast<Word>(0)) / 0xFF;  // 0x01 in each byte
constexpr Word HighBits = Ones * 0x80;
constexpr Word LowBits = Ones * 0x7F;

inline Word LoadWord(const uint8_t* bytes) {
  Word word;
  uint8_t* part = reinterpret_cast<uint8_t*>(&word);
  for (int i = 0; i < WordBytes; ++i) part[i] = bytes[i];
  return word;
}

inline void StoreWord(uint8_t* bytes, Word word) {
  const uint8_t* part = reinterpret_cast<const uint8_t*>(&word);
  for (int i = 0; i < WordBytes; ++i) bytes[i] = part[i];
}

// Bit 7 set in every byte of the word that may need more than clearing its
// bit 7: the low seven bits below 0x20, or the soft space 0xA0. Every other
// byte is ordinary.
inline Word SpecialBytes(Word word) {
  const Word atLeast20 = ((word & LowBits) + Ones * 0x60) & HighBits;
  const Word other = word ^ (Ones * 0xA0);
  const Word isA0 = ~(((other & LowBits) + LowBits) | other) & HighBits;
  return (atLeast20 ^ HighBits) | isA0;
}

// How many bytes of the word, in memory order, come before its first special
// byte: WordBytes when it has none.
inline int OrdinaryPrefix(Word word) {
  const Word special = SpecialBytes(word);
#if defined(__GNUC__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  if (special == 0) return WordBytes;
  if (sizeof(Word) == sizeof(unsigned long long)) {
    return __builtin_ctzll(static_cast<unsigned long long>(special)) / 8;
  }
  return __builtin_ctzl(static_cast<unsigned long>(special)) / 8;
#else
  const uint8_t* part = reinterpret_cast<const uint8_t*>(&special);
  int n = 0;
  while (n < WordBytes && part[n] == 0) ++n;
  return n;
#endif
}

// Copy mode over the bytes that lie inside both records: as long as neither
// cursor reaches the last position of its record, no record read or write
// can fall due, so an ordinary, dropped or mapped byte is one store and a
// step, and a line end a few stores, each with the effect of one Translate
// call. Ordinary runs move a word at a time. Returns after a line end
// (AtLineStart set), or at a zero byte or near a record edge, which
// Translate handles. The word store may put bytes past the new OutIndex;
// those positions are not yet written, and the close zero-fills them.
void CopyInterior() {
  const uint8_t* in = InputBuffer;
  uint8_t* out = OutputBuffer;
  int i = InIndex;
  int o = OutIndex;
  constexpr int Last = RecordSize - 1;
  for (;;) {
    // A word, then the byte after its ordinary prefix, all short of Last.
    while (i < Last - WordBytes && o < Last - WordBytes) {
      const Word word = LoadWord(in + i);
      StoreWord(out + o, word & LowBits);
      const int n = OrdinaryPrefix(word);
      i += n;
      o += n;
      const uint8_t byte = in[i];
      if (Table.Kind[byte] >= EndOfData) goto special;
      out[o] = Table.Store[byte];
      o += Table.Keep[byte];
      ++i;
    }
    while (i < Last && o < Last) {
      const uint8_t byte = in[i];
      if (Table.Kind[byte] >= EndOfData) goto special;
      out[o] = Table.Store[byte];
      o += Table.Keep[byte];
      ++i;
    }
    break;
  special:
    // A carriage return with room for both advances and three emits.
    const uint8_t kind = Table.Kind[in[i]];
    if (kind == EndOfData || i > Last - 2 || o > Last - 3) break;
    if (IsLineFeed(in[i + 1])) {
      if (kind == CarriageReturn) out[o++] = HardLineMarker;
      out[o] = 0x0D;
      out[o + 1] = 0x0A;
      o += 2;
      i += 2;
      AtLineStart = true;
      break;
    }
    if (kind == CarriageReturn) out[o++] = 0x0D;  // a lone soft one is dropped
    ++i;
  }
  InIndex = static_cast<int16_t>(i);
  OutIndex = static_cast<int16_t>(o);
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

// The fast path is taken only while no flag is set: after a failed write
// the caller stops after one byte, and the fast path would consume more.
void TranslateRun(int16_t mode) {
  if (mode != CopyMode || IoError || EndOfInput) {
    Translate(mode);
    return;
  }
  for (;;) {
    CopyInterior();
    if (AtLineStart) return;
    Translate(CopyMode);  // the byte that stopped it: line end, zero or record edge
    if (AtLineStart || EndOfInput || IoError) return;
  }
}

void Translate(int16_t mode) {
  const uint8_t byte = InputBuffer[InIndex];
  const uint8_t kind = Table.Kind[byte];
  if (kind == Ordinary) {  // the common case, ahead of the others
    if (mode == CopyMode) EmitByte(static_cast<uint8_t>(byte & 0x7F));
    NextChar();
    return;
  }
  switch (kind) {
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
