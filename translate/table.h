// The translation table, the one source of what each source byte becomes
// and of which bytes belong to words: the record path, the span path and
// every kernel of it read or derive their tables from it. Also the
// word-at-a-time helpers the scalar paths share. For the translation
// sources only.
#ifndef DOCCONV_TRANSLATE_TABLE_H
#define DOCCONV_TRANSLATE_TABLE_H

#include <stddef.h>
#include <stdint.h>

#include "records/format.h"

enum : uint8_t { Ordinary, Dropped, Mapped, EndOfData, CarriageReturn, SoftReturn, SoftSpace };


struct ByteTable {
  uint8_t Kind[256];
  // What a byte does, as one value: the byte to store at OutIndex in bits
  // 0-7 (an ordinary byte without bit 7, a mapped code's target byte, the
  // soft space's blank), and the flags below. For an ordinary, dropped or
  // mapped byte, step >> StepCountShift is the number of bytes it writes.
  uint16_t Step[256];
};

// The byte belongs to a word: a soft space between two such bytes writes a
// blank, so that the words do not run together.
constexpr uint16_t StepInWord = 0x100;
// The kinds that need steps of their own, Translate's or SpanStep's.
constexpr uint16_t StepStops = 0x200;
constexpr uint16_t StepWritten = 0x8000;
constexpr int StepCountShift = 15;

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
        kind = SoftSpace;
        target = Blank;
        break;
      default:
        kind = Ordinary;
        break;
    }
    const int store = kind == Ordinary ? (b & 0x7F) : target;
    const bool written = kind == Ordinary || kind == Mapped;
    // Letters, digits and signs, by the key, and the mapped codes, which
    // mark a word (bold, underline) or stand in it (the hyphen).
    const bool inWord = (key >= 0x21 && key <= 0x7E) || kind == Mapped;
    table.Kind[b] = kind;
    table.Step[b] =
        static_cast<uint16_t>(store | (written ? StepWritten : 0) | (inWord ? StepInWord : 0) |
                              (kind >= EndOfData ? StepStops : 0));
  }
  return table;
}

// One table for every file that translates (an inline variable: one copy in
// the program).
inline constexpr ByteTable Table = MakeByteTable();

// Whether a source byte, as stored, belongs to a word: its key, by the
// high-bit rule, is printable and no blank (0x21..0x7E), or a mapped code.
constexpr bool BelongsToWord(uint8_t byte) {
  return (Table.Step[byte] & StepInWord) != 0;
}

// The helpers below have internal linkage, so that the compiler inlines them
// as it would a file's own.
namespace {

constexpr bool IsLineFeed(uint8_t byte) {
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

}  // namespace

#endif
