// docconv-tree's readable text, byte by byte: what each source byte is to
// the text, and the rules that turn it into written bytes, held blanks and
// what it leaves open; and the run over a stretch of bytes, which hands
// what it can to the state's block kernel.
#include "tools/docconv-tree/text_rules.h"

#include <string.h>

#include "translate/table.h"

namespace tree {
namespace text {

namespace {

// What a source byte is to the text, by the converter's high-bit rule.
enum : uint8_t {
  Letter,      // key 0x21..0x7E: written without bit 7
  Blank,       // 0x20
  Tab,         // key 0x09
  FormFeed,    // key 0x0C
  SoftSpace,   // 0xA0
  HardCr,      // 0x0D
  SoftCr,      // 0x8D
  LineFeed,    // key 0x0A
  HyphenCode,  // key 0x1F: a hyphen, unless a soft line end follows
  PrintCode,   // the other mapped codes: nothing, but part of a word
  Silent,      // nothing
  Marker,      // 0x1A: nothing, and perhaps the end of the text
};

struct ClassTable {
  uint8_t Of[256];
};

constexpr ClassTable MakeClasses() {
  ClassTable t{};
  for (int b = 0; b < 256; ++b) {
    const uint8_t kind = Table.Kind[b];
    const int low = b & 0x7F;
    uint8_t c = Silent;
    if (kind == CarriageReturn) {
      c = HardCr;
    } else if (kind == SoftReturn) {
      c = SoftCr;
    } else if (b == 0xA0) {
      c = SoftSpace;
    } else if (kind == Mapped) {
      c = static_cast<uint8_t>(Table.Step[b]) == '-' ? HyphenCode : PrintCode;
    } else if (kind == Ordinary) {
      if (b == EndOfDataByte) {
        c = Marker;
      } else if (low > 0x20 && low < 0x7F) {
        c = Letter;
      } else if (low == 0x20) {
        c = Blank;
      } else if (low == 0x09) {
        c = Tab;
      } else if (low == 0x0C) {
        c = FormFeed;
      } else if (low == 0x0A) {
        c = LineFeed;
      }
    }
    t.Of[b] = c;
  }
  return t;
}

constexpr ClassTable Classes = MakeClasses();

constexpr bool IsWordClass(uint8_t c) {
  return c == Letter || c == HyphenCode || c == PrintCode;
}

// The kernels find letters, blanks and soft spaces from the bytes' values:
// they must be the table's.
constexpr bool KernelsFollowTable() {
  for (int b = 0; b < 256; ++b) {
    const int low = b & 0x7F;
    const uint8_t c = Classes.Of[b];
    if ((c == Letter) != (low > 0x20 && low < 0x7F)) return false;
    if ((c == Blank) != (b == 0x20) || (c == SoftSpace) != (b == 0xA0)) return false;
    if (IsWordClass(c) != BelongsToWord(static_cast<uint8_t>(b))) return false;
  }
  return true;
}

}  // namespace

void WriteBlanks(TextState& s, uint8_t*& o) {
  const size_t first = s.firstBlank;
  const size_t count = s.heldBlanks;
  const size_t part = count < TextHeldBlanks - first ? count : TextHeldBlanks - first;
  memcpy(o, s.blanks + first, part);
  memcpy(o + part, s.blanks, count - part);
  o += count;
  s.last = o[-1];
  s.wrote = true;
  s.lineEmpty = false;
  s.firstBlank = 0;
  s.heldBlanks = 0;
}

namespace {

void HoldBlank(TextState& s, uint8_t*& o, uint8_t byte) {
  if (s.heldBlanks == TextHeldBlanks) {
    // Too long a run to hold: its oldest is written, whatever follows.
    if (s.hyphen) {
      s.hyphen = false;
      Put(s, o, '-');
    }
    Put(s, o, s.blanks[s.firstBlank]);
    s.firstBlank = static_cast<uint16_t>((s.firstBlank + 1) % TextHeldBlanks);
    --s.heldBlanks;
  }
  s.blanks[(s.firstBlank + s.heldBlanks) % TextHeldBlanks] = byte;
  ++s.heldBlanks;
}

// A hard line end, or a line feed on its own: the blanks before it go.
void EndLine(TextState& s, uint8_t*& o) {
  s.heldBlanks = 0;
  s.firstBlank = 0;
  if (s.hyphen) {
    s.hyphen = false;
    Put(s, o, '-');
  }
  Put(s, o, Lf);
  s.lineEmpty = true;
}

// A soft line end: the two lines are one. A word broken by a 0x1F goes on
// unbroken; blanks and tabs between that hyphen and the line end are the
// line's trailing blanks, and go with it.
void JoinLines(TextState& s, uint8_t*& o) {
  if (s.hyphen) {
    s.hyphen = false;
    s.heldBlanks = 0;
    s.firstBlank = 0;
  } else if (s.heldBlanks == 0 && !s.lineEmpty && s.last != '-') {
    HoldBlank(s, o, ' ');
  }
  s.open = Continuing;
}

// One source byte by the rules, 0x1A included (as a byte that gives
// nothing).
inline void Step(TextState& s, uint8_t byte, uint8_t*& o) {
  const uint8_t c = Classes.Of[byte];
  if (s.open != NothingOpen) {
    switch (s.open) {
      case AfterHardCr:
      case AfterSoftCr:
        if (c == LineFeed) {
          const bool hard = s.open == AfterHardCr;
          s.open = NothingOpen;
          if (hard) {
            EndLine(s, o);
          } else {
            JoinLines(s, o);
          }
          return;
        }
        s.open = NothingOpen;  // a lone carriage return gives nothing
        break;
      case InSoftSpaces:
        if (c == SoftSpace) return;
        s.open = NothingOpen;
        if (s.runAfterWord && IsWordClass(c)) HoldBlank(s, o, ' ');
        break;
      default:  // Continuing
        if (c == Blank || c == SoftSpace) return;
        s.open = NothingOpen;
        break;
    }
  }
  switch (c) {
    case Letter:
      WriteHeld(s, o);
      Put(s, o, static_cast<uint8_t>(byte & 0x7F));
      s.afterWord = true;
      return;
    case FormFeed:
      WriteHeld(s, o);
      Put(s, o, 0x0C);
      break;
    case Blank:
    case Tab:
      HoldBlank(s, o, static_cast<uint8_t>(byte & 0x7F));
      break;
    case SoftSpace:
      s.runAfterWord = s.afterWord;
      s.open = InSoftSpaces;
      break;
    case HardCr:
      s.open = AfterHardCr;
      break;
    case SoftCr:
      s.open = AfterSoftCr;
      break;
    case LineFeed:
      EndLine(s, o);
      break;
    case HyphenCode:
      WriteHeld(s, o);
      s.hyphen = true;
      s.afterWord = true;
      return;
    case PrintCode:
      s.afterWord = true;
      return;
    default:
      break;
  }
  s.afterWord = false;
}

}  // namespace

const uint8_t* Run(TextState& s, const uint8_t* p, const uint8_t* end, uint8_t*& o, bool marks) {
  uint8_t* out = o;  // in a local: stores through o could change o
  const BlockKernel blocks = KernelOf(s.kernel);
  const uint8_t* byBytes = blocks != nullptr ? p : end;
  while (p < end) {
    if (p >= byBytes && s.open == NothingOpen && !s.hyphen && end - p >= BlockBytes) {
      p = blocks(s, p, end, out, byBytes);
      if (p == end) break;
    }
    const uint8_t byte = *p;
    if (marks && byte == EndOfDataByte) break;
    Step(s, byte, out);
    ++p;
  }
  o = out;
  return p;
}

void TakeMarker(TextState& s, uint8_t*& o) {
  Step(s, EndOfDataByte, o);
}

}  // namespace text
}  // namespace tree
