// Character translation: Translate, by the table of translate/table.h, and
// the fast path that copy mode takes through whole records one at a time.
#include "translate/translate.h"

#include "records/records.h"
#include "run/run.h"
#include "translate/span.h"
#include "translate/table.h"

namespace {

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

// Masks of 64 bits, one for each byte of a 64-byte half of a record: bit j
// for the byte at offset j.
typedef uint64_t HalfMask;
constexpr int HalfBytes = 64;
constexpr int WordsPerHalf = HalfBytes / WordBytes;

#if defined(__GNUC__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr bool GatherFlags = true;
inline int LowestBit(HalfMask mask) {
  // Where long is narrower than the mask, in two halves: narrow targets then
  // need no library helper.
  if (sizeof(unsigned long) >= sizeof(HalfMask)) {
    return __builtin_ctzl(static_cast<unsigned long>(mask));
  }
  const uint32_t low = static_cast<uint32_t>(mask);
  return low != 0 ? __builtin_ctz(low) : 32 + __builtin_ctz(static_cast<uint32_t>(mask >> 32));
}
#else
constexpr bool GatherFlags = false;
inline int LowestBit(HalfMask mask) {
  int n = 0;
  for (; (mask & 1) == 0; mask >>= 1) ++n;
  return n;
}
#endif

// The multiplier that gathers bit 7 of every byte of a word into its top
// byte, the first byte in memory order lowest (little-endian words).
constexpr Word MakeGather() {
  Word gather = 0;
  for (int m = 0; m < WordBytes; ++m) {
    gather |= static_cast<Word>(static_cast<Word>(1) << (WordBytes - 1 - m)) << (8 * m);
  }
  return gather;
}
constexpr Word Gather = MakeGather();

// The bytes of a half record that SpecialBytes flags.
inline HalfMask SpecialMask(const uint8_t* half) {
  HalfMask mask = 0;
#if defined(__GNUC__)
#pragma GCC unroll 16
#endif
  for (int k = 0; k < WordsPerHalf; ++k) {
    if (GatherFlags) {
      const Word flags = SpecialBytes(LoadWord(half + k * WordBytes)) >> 7;
      const Word bits = (flags * Gather) >> (8 * (WordBytes - 1));
      mask |= static_cast<HalfMask>(bits) << (k * WordBytes);
    } else {
      for (int j = 0; j < WordBytes; ++j) {
        const uint8_t byte = half[k * WordBytes + j];
        if (SpecialBytes(Ones * byte) != 0) mask |= static_cast<HalfMask>(1) << (k * WordBytes + j);
      }
    }
  }
  return mask;
}

// The first byte of every word of a half record.
constexpr HalfMask MakeFirstByteOfEachWord() {
  HalfMask mask = 0;
  for (int k = 0; k < WordsPerHalf; ++k) mask |= static_cast<HalfMask>(1) << (k * WordBytes);
  return mask;
}
constexpr HalfMask FirstByteOfEachWord = MakeFirstByteOfEachWord();

void MarkSpecials(HalfMask (&specials)[2]) {
  specials[0] = SpecialMask(InputBuffer);
  specials[1] = SpecialMask(InputBuffer + HalfBytes);
}

constexpr uint8_t Period = 0x2E;

// Copy mode from the current byte on, with the effect of one Translate call
// after another and the tests between them. Returns once EndOfInput or
// IoError is set, or at a line start with AtLineStart set: at every line
// start, or, for the conversion loop (throughLines), only where the line
// begins with a period: the loop's handling of any other line start is just
// clearing the flag, so that is done here. With untilNewRecord it also
// returns once it has read a new source record, where a span may begin.
//
// Inside both records (neither cursor at the last position of its record) no
// record read or write can fall due, so an ordinary, dropped or mapped byte
// is one store and a step, and a line end a few stores. Most bytes are
// ordinary and land at a fixed distance from their source position, which
// changes only at a dropped byte or a line end; so the walk stops only at
// every special byte and at the first byte of every word, found from masks
// of the whole source record. At each stop the table step handles the byte,
// then the word after it is written at the new distance, which puts the
// ordinary bytes up to the next stop in place. Those word stores may put
// bytes past the new OutIndex; such positions are not yet written, and the
// close zero-fills them. Near the record edges bytes go one at a time, and
// Translate takes the byte at an edge, the zero byte, the soft spaces (a run
// of them may go on into the next record) and the rare rest. PreviousByte
// is brought up to date before every call of it and at the end.
void CopyLines(bool throughLines, bool untilNewRecord) {
  const uint8_t* in = InputBuffer;
  uint8_t* out = OutputBuffer;
  constexpr int Last = RecordSize - 1;
  constexpr int LastStop = RecordSize - WordBytes - 1;
  HalfMask specials[2];
  MarkSpecials(specials);
  int i = InIndex;
  int o = OutIndex;
  for (;;) {
    if (i <= LastStop + 1 && o <= LastStop + 1) {
      int shift = o - i;  // target position minus source position
      StoreWord(out + o, LoadWord(in + i) & LowBits);
      int half = i / HalfBytes;
      HalfMask stops =
          (specials[half] | FirstByteOfEachWord) & (~static_cast<HalfMask>(0) << (i % HalfBytes));
      for (;;) {
        if (stops == 0) {
          if (++half == 2) break;
          stops = specials[half] | FirstByteOfEachWord;
          continue;
        }
        const int p = half * HalfBytes + LowestBit(stops);
        stops &= stops - 1;
        if (p > LastStop || p + shift > LastStop) {
          // The ordinary bytes before p are in place already, as far as
          // both cursors stay short of Last.
          i = p < Last - shift ? p : Last - shift;
          if (i > Last) i = Last;
          break;
        }
        const uint16_t step = Table.Step[in[p]];
        if ((step & StepStops) != 0) {
          i = p;
          break;
        }
        out[p + shift] = static_cast<uint8_t>(step);
        shift += (step >> StepCountShift) - 1;
        StoreWord(out + p + 1 + shift, LoadWord(in + p + 1) & LowBits);
        i = p + 1;
      }
      o = i + shift;
    }
    while (i < Last && o < Last && (Table.Step[in[i]] & StepStops) == 0) {
      const uint16_t step = Table.Step[in[i]];
      out[o] = static_cast<uint8_t>(step);
      o += step >> StepCountShift;
      ++i;
    }
    // A carriage return with room for both advances and three emits.
    const uint8_t kind = Table.Kind[in[i]];
    if ((kind == CarriageReturn || kind == SoftReturn) && i <= Last - 2 && o <= Last - 3) {
      if (IsLineFeed(in[i + 1])) {
        out[o] = HardLineMarker;  // kept for a hard line end only
        o += kind == CarriageReturn ? 1 : 0;
        out[o] = 0x0D;
        out[o + 1] = 0x0A;
        o += 2;
        i += 2;
        if (!throughLines || in[i] == Period) {
          AtLineStart = true;
          break;
        }
        continue;
      }
      if (kind == CarriageReturn) out[o++] = 0x0D;  // a lone soft one is dropped
      ++i;
      continue;
    }
    if (i > 0) PreviousByte = in[i - 1];
    InIndex = static_cast<int16_t>(i);
    OutIndex = static_cast<int16_t>(o);
    Translate(CopyMode);
    if (EndOfInput || IoError) return;
    if (AtLineStart) {
      if (!throughLines || InputBuffer[InIndex] == Period) return;
      AtLineStart = false;
    }
    if (InIndex < i) {  // a new source record
      if (untilNewRecord) return;
      MarkSpecials(specials);
    }
    i = InIndex;
    o = OutIndex;
  }
  PreviousByte = in[i - 1];  // past a line end
  InIndex = static_cast<int16_t>(i);
  OutIndex = static_cast<int16_t>(o);
}

}  // namespace

void TranslateRun(int16_t mode) {
  // The fast path is taken only while no flag is set: after a failed write
  // the caller stops after one byte, and the fast path would consume more.
  if (mode != CopyMode || IoError || EndOfInput) {
    Translate(mode);
    return;
  }
  CopyLines(false, false);
}

void TranslateLines() {
  if (IoError || EndOfInput) {
    Translate(CopyMode);
    return;
  }
  // Where the platform lends records, the span path takes nearly every
  // byte, and the record path the few near the edges of the spans, up to
  // the next record, where a span may start again.
  for (;;) {
    if (CopySpan() && AtLineStart) return;
    CopyLines(true, true);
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
    case SoftSpace: {
      // A run of soft spaces is fill beside a blank, and is dropped; but
      // where it is all that stands between two words it is written as one
      // blank, or the words would run together.
      const bool afterWord = BelongsToWord(PreviousByte);
      do {
        if (NextChar()) return;
      } while (InputBuffer[InIndex] == SoftSpaceByte);
      if (mode == CopyMode && afterWord && BelongsToWord(InputBuffer[InIndex])) EmitByte(Blank);
      return;
    }
    case Mapped:
      if (NextChar()) return;
      EmitByte(static_cast<uint8_t>(Table.Step[byte]));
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
