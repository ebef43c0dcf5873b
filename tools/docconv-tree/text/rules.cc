// docconv-tree's readable text, byte by byte: what each source byte is to
// the text, and the rules (T1 to T9 of docs/text.md) that turn it into
// written bytes, held blanks and what it leaves open, and the marks of the
// marked form; the records that hold no text; the first .he header, for a
// title; the rules of a file in the target convention; and the run over a
// stretch of bytes, which hands what it can to the state's block kernel.
#include "tools/docconv-tree/text/rules.h"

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
  FixedSpace,  // key 0x0F: a blank that does not break (T6)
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
  // A control byte, as records that hold no text are told by (T9): below
  // 0x20 but the line ends, tab and form feed, or 0x7F, bit 7 cleared.
  bool Control[256];
  // The classes of a file in the target convention, whose bytes are what
  // they are.
  uint8_t OfConverted[256];
  // The mark of a print code in the marked form, or 0: the editor's bold,
  // double strike, underline, superscript and subscript.
  uint8_t Mark[256];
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
      const uint8_t written = static_cast<uint8_t>(Table.Step[b]);
      c = written == '-' ? HyphenCode : low == 0x0F ? FixedSpace : PrintCode;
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
    t.Control[b] =
        (low < 0x20 && low != 0x09 && low != 0x0A && low != 0x0C && low != 0x0D) || low == 0x7F;
    uint8_t converted = Silent;
    if (low > 0x20 && low < 0x7F) {
      converted = Letter;
    } else if (low == 0x20) {
      converted = Blank;
    } else if (low == 0x09) {
      converted = Tab;
    } else if (low == 0x0C) {
      converted = FormFeed;
    } else if (low == 0x0D) {
      converted = HardCr;
    } else if (low == 0x0A) {
      converted = LineFeed;
    }
    t.OfConverted[b] = converted;
    if (c == PrintCode) {
      t.Mark[b] = low == 0x02   ? MarkBold
                  : low == 0x04 ? MarkDouble
                  : low == 0x13 ? MarkUnderline
                  : low == 0x14 ? MarkSuper
                  : low == 0x16 ? MarkSub
                                : 0;
    }
  }
  return t;
}

constexpr ClassTable Classes = MakeClasses();

constexpr bool IsWordClass(uint8_t c) {
  return c == Letter || c == HyphenCode || c == PrintCode;
}

// The kernels find letters, blanks and soft spaces from the bytes' values:
// they must be the table's. The fixed space is the one mapped code that is
// no part of a word.
constexpr bool KernelsFollowTable() {
  for (int b = 0; b < 256; ++b) {
    const int low = b & 0x7F;
    const uint8_t c = Classes.Of[b];
    if ((c == Letter) != (low > 0x20 && low < 0x7F)) return false;
    if ((c == Blank) != (b == 0x20) || (c == SoftSpace) != (b == 0xA0)) return false;
    if (IsWordClass(c) != (BelongsToWord(static_cast<uint8_t>(b)) && c != FixedSpace)) {
      return false;
    }
  }
  return true;
}
static_assert(KernelsFollowTable(), "the kernels' classes must be the translation table's");

constexpr uint64_t NoRecord = ~static_cast<uint64_t>(0);

inline bool IsSpaceMark(uint8_t byte) {
  return byte == SpaceMark || byte == WordSpaceMark;
}

// Writes a held byte: a soft space's mark opens the held line.
inline void PutBlank(TextState& s, uint8_t*& o, uint8_t byte) {
  if (IsSpaceMark(byte)) s.lineHolding = true;
  Put(s, o, byte);
}

inline uint8_t HeldAt(const TextState& s, size_t k) {
  return s.blanks[(s.firstBlank + k) % TextHeldBlanks];
}

void DropBlanks(TextState& s) {
  s.heldBlanks = 0;
  s.firstBlank = 0;
  s.hyphenAt = 0;
  s.markersHeld = false;
}

void HoldBlank(TextState& s, uint8_t*& o, uint8_t byte) {
  if (s.heldBlanks == TextHeldBlanks) {
    // Too long a run to hold: its oldest is written, whatever follows.
    if (s.hyphen && s.hyphenAt == 0) {
      s.hyphen = false;
      Put(s, o, '-');
    }
    PutBlank(s, o, s.blanks[s.firstBlank]);
    s.firstBlank = static_cast<uint16_t>((s.firstBlank + 1) % TextHeldBlanks);
    --s.heldBlanks;
    if (s.hyphen) --s.hyphenAt;
  }
  s.blanks[(s.firstBlank + s.heldBlanks) % TextHeldBlanks] = byte;
  ++s.heldBlanks;
}

// Writes the blanks held before a 0x1F's hyphen, and the hyphen; drops the
// blanks after it, which a line end follows.
void WriteUpToHyphen(TextState& s, uint8_t*& o) {
  if (!s.hyphen) return;
  for (size_t k = 0; k < s.hyphenAt; ++k) PutBlank(s, o, HeldAt(s, k));
  s.hyphen = false;
  Put(s, o, '-');
}

// What the soft spaces of a line whose end was not known are, now that it
// is: one blank each in a paragraph of one line; in a joined paragraph,
// the last of a run between two word bytes a blank, the others nothing.
void Resolve(TextState& s, uint8_t*& o, uint8_t mode) {
  const bool hard = mode == LineEndsHard;
  if (s.markersHeld) {
    uint8_t kept[TextHeldBlanks];
    size_t n = 0;
    size_t hyphenAt = 0;
    for (size_t k = 0; k < s.heldBlanks; ++k) {
      if (k == s.hyphenAt) hyphenAt = n;
      const uint8_t byte = HeldAt(s, k);
      if (byte == WordSpaceMark || (byte == SpaceMark && hard)) {
        kept[n++] = ' ';
      } else if (byte != SpaceMark) {
        kept[n++] = byte;
      }
    }
    if (s.hyphenAt == s.heldBlanks) hyphenAt = n;
    memcpy(s.blanks, kept, n);
    s.firstBlank = 0;
    s.heldBlanks = static_cast<uint16_t>(n);
    s.hyphenAt = static_cast<uint16_t>(hyphenAt);
    s.markersHeld = false;
  }
  if (s.lineHolding) {
    s.lineHolding = false;
    for (size_t k = 0; k < s.lineHeld; ++k) {
      const uint8_t byte = s.line[k];
      if (byte == WordSpaceMark || (byte == SpaceMark && hard)) {
        *o++ = ' ';
      } else if (byte != SpaceMark) {
        *o++ = byte;
      }
    }
    s.lineHeld = 0;
  }
  s.lineMode = mode;
}

// Writes a mark of the marked form where the text stands now: into the line
// held while one is, and never as a byte of the text (the last byte, and
// whether the line is empty, stay as they were).
void PutMark(TextState& s, uint8_t*& o, uint8_t mark) {
  if (s.lineHolding && s.lineHeld == TextLineBytes) Resolve(s, o, LineEndsHard);
  if (s.lineHolding) {
    s.line[s.lineHeld++] = mark;
  } else {
    *o++ = mark;
  }
}

// A line whose end is not known has run on for TextLineBytes: it is a
// paragraph of one line.
void TakeAsOneLine(TextState& s, uint8_t*& o) {
  Resolve(s, o, LineEndsHard);
  if (s.open == InMarkedSpaces) s.open = NothingOpen;
}

// A new line begins after the byte at offset at.
inline void BeginLine(TextState& s, uint64_t at) {
  s.lineStart = at + 1;
  s.inIndent = true;
  s.lineMode = LineEndUnknown;
}

// A hard line end, or a line feed on its own (no line start for a dot
// line, as the converter sees it): the blanks before it go.
void HardLineEnd(TextState& s, uint8_t*& o, uint64_t at, bool lineStart) {
  if (s.markersHeld || s.lineHolding) Resolve(s, o, LineEndsHard);
  WriteUpToHyphen(s, o);
  DropBlanks(s);
  Put(s, o, Lf);
  s.lineEmpty = true;
  s.firstLine = true;
  s.skipping = false;
  s.atLineStart = lineStart;
  BeginLine(s, at);
}

// A soft line end: the two lines are one (T3). The blanks and tabs before
// it go; then a 0x1F's hyphen that ends what is left goes too, and a word
// broken by it goes on unbroken, unless blanks were typed before it, which
// part two words; otherwise one blank parts the lines, unless the line is
// empty or ends with a hyphen. Either way a join leaves one blank or none.
void SoftLineEnd(TextState& s, uint8_t*& o, uint64_t at) {
  if (s.markersHeld || s.lineHolding) Resolve(s, o, LineEndsSoft);
  // The first line of a paragraph ends soft: it is a joined one.
  if (s.form == TextMarked && s.firstLine) PutMark(s, o, MarkJoined);
  bool blank = !s.lineEmpty && s.last != '-';
  if (s.hyphen) {
    blank = !s.lineEmpty && s.hyphenAt > 0;
    s.hyphen = false;
  }
  DropBlanks(s);
  if (blank) HoldBlank(s, o, ' ');
  s.skipping = true;
  s.firstLine = false;
  s.atLineStart = true;
  BeginLine(s, at);
}

// A page command (.pa): a form feed on a line of its own, ending first a
// line that is not empty; the next line begins a paragraph.
void Page(TextState& s, uint8_t*& o) {
  WriteUpToHyphen(s, o);
  DropBlanks(s);
  if (!s.lineEmpty) Put(s, o, Lf);
  Put(s, o, 0x0C);
  Put(s, o, Lf);
  s.lineEmpty = true;
  s.firstLine = true;
  s.skipping = false;
}

// A soft space (T4): a blank, one for one, in the indent of a paragraph's
// first line and in a paragraph of one line; in a joined paragraph, a run
// between two word bytes is one blank, else nothing. Which a first line is
// depends on how it ends: looked for ahead, or, where it is not in sight,
// the soft spaces are held as marks and the line's text after them too.
void TakeSoftSpace(TextState& s, uint8_t*& o, const uint8_t* p, const uint8_t* end, uint64_t at) {
  uint8_t mode = LineEndsSoft;
  if (s.firstLine) {
    if (s.inIndent) {
      HoldBlank(s, o, ' ');
      return;
    }
    mode = s.lineMode;
    if (mode == LineEndUnknown && !s.markersHeld && !s.lineHolding) {
      if (at >= s.lineStart + TextLineBytes) {
        mode = LineEndsHard;
      } else if (p != nullptr) {
        mode = LineEndAhead(p + 1, end, at + 1, s.lineStart);
      }
      s.lineMode = mode;
    }
  }
  s.runAfterWord = s.afterWord;
  if (mode == LineEndsHard) {
    HoldBlank(s, o, ' ');
  } else if (mode == LineEndsSoft) {
    s.open = InSoftSpaces;
  } else {
    s.open = InMarkedSpaces;
    s.markersHeld = true;
    HoldBlank(s, o, SpaceMark);
  }
}

// One source byte by the rules, 0x1A included (as a byte that gives
// nothing), once a dot line is ruled out. p is where it stands, with end
// the end of the stretch, or null for a byte given again.
void Rules(TextState& s, uint8_t byte, const uint8_t* p, const uint8_t* end, uint8_t*& o,
           uint64_t at) {
  const uint8_t c = Classes.Of[byte];
  switch (s.open) {
    case NothingOpen:
      break;
    case AfterHardCr:
    case AfterSoftCr:
      if (c == LineFeed) {
        const bool hard = s.open == AfterHardCr;
        s.open = NothingOpen;
        if (hard) {
          HardLineEnd(s, o, at, true);
        } else {
          SoftLineEnd(s, o, at);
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
    default:  // InMarkedSpaces
      if (c == SoftSpace) {
        HoldBlank(s, o, SpaceMark);
        return;
      }
      s.open = NothingOpen;
      if (s.runAfterWord && IsWordClass(c) && s.heldBlanks != 0) {
        s.blanks[(s.firstBlank + s.heldBlanks - 1u) % TextHeldBlanks] = WordSpaceMark;
      }
      break;
  }
  if (s.skipping) {
    // The blanks and soft spaces that begin a continuation go, past what
    // gives nothing.
    if (c == Blank || c == SoftSpace || c == FixedSpace) return;
    if (c != PrintCode && c != Silent && c != Marker && c != HardCr && c != SoftCr) {
      s.skipping = false;
    }
  }
  switch (c) {
    case Letter:
      WriteHeld(s, o);
      Put(s, o, static_cast<uint8_t>(byte & 0x7F));
      s.afterWord = true;
      s.inIndent = false;
      return;
    case FormFeed:
      WriteHeld(s, o);
      Put(s, o, 0x0C);
      s.inIndent = false;
      break;
    case Blank:
    case FixedSpace:
      HoldBlank(s, o, ' ');
      break;
    case Tab:
      HoldBlank(s, o, '\t');
      break;
    case SoftSpace:
      TakeSoftSpace(s, o, p, end, at);
      break;
    case HardCr:
      s.open = AfterHardCr;
      break;
    case SoftCr:
      s.open = AfterSoftCr;
      break;
    case LineFeed:
      HardLineEnd(s, o, at, false);
      break;
    case HyphenCode:
      // Only the last of two hyphens can go at a join.
      if (s.hyphen) WriteBlanks(s, o);
      s.hyphen = true;
      s.hyphenAt = s.heldBlanks;
      s.afterWord = true;
      s.inIndent = false;
      return;
    case PrintCode:
      s.afterWord = true;
      if (s.form == TextMarked && Classes.Mark[byte] != 0) PutMark(s, o, Classes.Mark[byte]);
      return;
    default:
      break;
  }
  s.afterWord = false;
}

// ---- dot lines (T7) --------------------------------------------------------

inline bool IsLetter(uint8_t byte) {
  const uint8_t low = static_cast<uint8_t>((byte & 0x7F) | 0x20);
  return low >= 'a' && low <= 'z';
}

// The bytes held of what turned out to be no dot command are text after
// all, given as they came.
void GiveBack(TextState& s, uint8_t*& o, size_t count) {
  s.dot = NoDot;
  for (size_t k = 0; k < count; ++k) Rules(s, s.dotBytes[k], nullptr, nullptr, o, s.dotAt + k);
}

// A header line's bytes, kept where a title is wanted.
inline void KeepHeader(TextState& s, uint8_t byte) {
  if (s.headerLength < TextHeaderBytes) s.header[s.headerLength++] = byte;
}

// The first header line has ended: it is the title's if it holds more than
// blanks and codes, else the next one is looked for.
void EndHeader(TextState& s) {
  for (size_t i = 0; i < s.headerLength && !s.headerFound; ++i) {
    const uint8_t c = Classes.Of[s.header[i]];
    s.headerFound = c == Letter;
  }
  if (!s.headerFound) s.headerLength = 0;
}

// A dropped dot line has ended at the byte at offset at: it is as if it
// were not in the source, but for a page command's form feed.
void EndDotLine(TextState& s, uint8_t*& o, uint64_t at, bool lineStart) {
  if (s.dot == DotHeader) EndHeader(s);
  const bool page = s.dot == DotPage;
  s.dot = NoDot;
  s.open = NothingOpen;
  if (page) Page(s, o);
  s.atLineStart = lineStart;
  BeginLine(s, at);
}

// A byte of a dot line: a line start (as the converter sees it) whose
// period is followed by two letters (.pa, .he Title, .cp5), or by a second
// period and no third (.. comments and rulers), gives nothing, through its
// line end; a page command (.pa, any case, bit 7 cleared) gives a form
// feed instead. Any other line that begins with a period is text.
void DotStep(TextState& s, uint8_t byte, const uint8_t* p, const uint8_t* end, uint8_t*& o,
             uint64_t at) {
  const uint8_t low = byte & 0x7F;
  switch (s.dot) {
    case NoDot:
      s.dot = DotPeriod;
      s.dotBytes[0] = byte;
      s.dotAt = at;
      s.atLineStart = false;
      return;
    case DotPeriod:
      if (IsLetter(byte) || low == '.') {
        s.dotBytes[1] = byte;
        s.dot = low == '.' ? DotPeriods : DotLetter;
        return;
      }
      GiveBack(s, o, 1);
      break;
    case DotLetter:
      if (IsLetter(byte)) {
        const uint8_t first = (s.dotBytes[1] & 0x7F) | 0x20;
        const bool page = first == 'p' && (low | 0x20) == 'a';
        const bool header = first == 'h' && (low | 0x20) == 'e' && s.wantHeader && !s.headerFound;
        s.dot = page ? DotPage : header ? DotHeader : DotDropped;
        return;
      }
      GiveBack(s, o, 2);
      break;
    case DotPeriods:
      if (low == '.') {
        GiveBack(s, o, 2);  // a line of leader dots
        break;
      }
      s.dot = DotDropped;
      [[fallthrough]];
    default: {
      // Dropped through its line end; s.open tells a carriage return.
      const uint8_t c = Classes.Of[byte];
      if (s.dot == DotHeader && c != LineFeed && c != HardCr && c != SoftCr) KeepHeader(s, byte);
      if (c == LineFeed) {
        EndDotLine(s, o, at, s.open == AfterHardCr || s.open == AfterSoftCr);
      } else {
        s.open = c == HardCr ? AfterHardCr : c == SoftCr ? AfterSoftCr : NothingOpen;
      }
      return;
    }
  }
  Rules(s, byte, p, end, o, at);
}

// ---- records that hold no text (T9) ----------------------------------------

// A record whose count is done: more than a quarter of its 128 bytes control
// bytes is stale data, not text.
void FinishRecord(TextState& s) {
  if (s.record == NoRecord || s.controls * 4 <= RecordSize) return;
  if (s.staleRecords < TextStaleShown) {
    s.stale[s.staleRecords] = {s.record * RecordSize, static_cast<uint8_t>(s.controls)};
  }
  ++s.staleRecords;
}

void AddControls(TextState& s, uint64_t record, size_t count) {
  if (record != s.record) {
    FinishRecord(s);
    s.record = record;
    s.controls = 0;
  }
  s.controls = static_cast<uint16_t>(s.controls + count);
}

// The run of 0x00 and 0x1A bytes from offset from up to to is text: it did
// not end the document.
void CountFill(TextState& s, uint64_t from, uint64_t to) {
  while (from < to) {
    const uint64_t record = from / RecordSize;
    const uint64_t recordEnd = (record + 1) * RecordSize;
    const uint64_t until = to < recordEnd ? to : recordEnd;
    AddControls(s, record, static_cast<size_t>(until - from));
    from = until;
  }
}

// A control byte at offset at. A run of 0x00 and 0x1A bytes is counted once
// it is known not to end the text.
void CountControl(TextState& s, uint64_t at, uint8_t byte) {
  const bool fill = byte == 0x00 || byte == EndOfDataByte;
  if (s.fillRun) {
    if (fill && at == s.fillRunEnd) {
      ++s.fillRunEnd;
      return;
    }
    CountFill(s, s.fillRunStart, s.fillRunEnd);
    s.fillRun = false;
  }
  if (fill) {
    s.fillRun = true;
    s.fillRunStart = at;
    s.fillRunEnd = at + 1;
    return;
  }
  AddControls(s, at / RecordSize, 1);
}

// ---- the rules, byte by byte -----------------------------------------------

inline void Step(TextState& s, uint8_t byte, const uint8_t* p, const uint8_t* end, uint8_t*& o,
                 uint64_t at) {
  if (Classes.Control[byte]) CountControl(s, at, byte);
  if (s.dot != NoDot || (s.atLineStart && byte == '.' && !s.keepDotLines)) {
    DotStep(s, byte, p, end, o, at);
    return;
  }
  s.atLineStart = false;
  if ((s.markersHeld || s.lineHolding) && at >= s.lineStart + TextLineBytes) TakeAsOneLine(s, o);
  Rules(s, byte, p, end, o, at);
}

// A byte of a file in the target convention: CR LF is a line end, and its
// 0x14 (and every other code) gives nothing; blanks before a line end go.
void StepConverted(TextState& s, uint8_t byte, uint8_t*& o) {
  const uint8_t c = Classes.OfConverted[byte];
  if (s.open == AfterHardCr) {
    s.open = NothingOpen;
    if (c == LineFeed) {
      DropBlanks(s);
      Put(s, o, Lf);
      s.lineEmpty = true;
      return;
    }
  }
  switch (c) {
    case Letter:
    case FormFeed:
      WriteHeld(s, o);
      Put(s, o, c == Letter ? static_cast<uint8_t>(byte & 0x7F) : 0x0C);
      break;
    case Blank:
      HoldBlank(s, o, ' ');
      break;
    case Tab:
      HoldBlank(s, o, '\t');
      break;
    case HardCr:
      s.open = AfterHardCr;
      break;
    case LineFeed:
      DropBlanks(s);
      Put(s, o, Lf);
      s.lineEmpty = true;
      break;
    default:
      break;
  }
}

inline bool KernelMayStart(const TextState& s, const uint8_t* p) {
  return s.open == NothingOpen && !s.hyphen && s.dot == NoDot && !s.skipping && !s.markersHeld &&
         !s.lineHolding && !(s.atLineStart && *p == '.' && !s.keepDotLines);
}

}  // namespace

void PutHeld(TextState& s, uint8_t*& o, uint8_t byte) {
  // The line's end is at most TextLineBytes source bytes away, and every
  // source byte of it writes one byte at most: the room never runs out. Were
  // it to, the line would be a paragraph of one line.
  if (s.lineHeld == TextLineBytes) Resolve(s, o, LineEndsHard);
  if (s.lineHolding) {
    s.line[s.lineHeld++] = byte;
  } else {
    *o++ = byte;
  }
  s.last = byte;
  s.wrote = true;
  s.lineEmpty = false;
}

void WriteBlanks(TextState& s, uint8_t*& o) {
  if (!s.hyphen && !s.markersHeld && !s.lineHolding) {
    const size_t first = s.firstBlank;
    const size_t count = s.heldBlanks;
    const size_t part = count < TextHeldBlanks - first ? count : TextHeldBlanks - first;
    memcpy(o, s.blanks + first, part);
    memcpy(o + part, s.blanks, count - part);
    o += count;
    s.last = o[-1];
    s.wrote = true;
    s.lineEmpty = false;
  } else {
    for (size_t k = 0; k < s.heldBlanks; ++k) {
      if (s.hyphen && k == s.hyphenAt) {
        s.hyphen = false;
        Put(s, o, '-');
      }
      PutBlank(s, o, HeldAt(s, k));
    }
    if (s.hyphen) {
      s.hyphen = false;
      Put(s, o, '-');
    }
  }
  DropBlanks(s);
}

uint8_t LineEndAhead(const uint8_t* p, const uint8_t* end, uint64_t at, uint64_t start) {
  const uint64_t limit = start + TextLineBytes;
  if (at >= limit) return LineEndsHard;
  // Looked for up to the limit, or the end of what is here, eight bytes at
  // a time: a line feed, or a byte at which the text may end.
  const uint8_t* stop = limit - at < static_cast<uint64_t>(end - p) ? p + (limit - at) : end;
  const uint8_t* q = p;
  for (; stop - q >= 8; q += 8) {
    const Word word = LoadWord(q);
    // Bit 7 set in each byte whose low seven bits are 0x0A, or which is
    // 0x00 or 0x1A: a byte of seven bits is zero where adding 0x7F to it
    // leaves bit 7 clear.
    const Word feeds = ~(((word & LowBits) ^ (Ones * 0x0A)) + LowBits) & HighBits;
    const Word zeros = ~((word & LowBits) + LowBits) & ~word & HighBits;
    const Word marked = word ^ (Ones * EndOfDataByte);
    const Word markers = ~((marked & LowBits) + LowBits) & ~marked & HighBits;
    if ((feeds | zeros | markers) != 0) break;
  }
  for (; q < stop; ++q) {
    const uint8_t byte = *q;
    if ((byte & 0x7F) == Lf) return q[-1] == 0x8D ? LineEndsSoft : LineEndsHard;
    if (byte == 0x00 || byte == EndOfDataByte) return LineEndUnknown;
  }
  return stop < end ? LineEndsHard : LineEndUnknown;
}

const uint8_t* Run(TextState& s, const uint8_t* p, const uint8_t* end, uint8_t*& o, bool marks,
                   uint64_t at) {
  uint8_t* out = o;  // in a local: stores through o could change o
  s.origin = at - reinterpret_cast<uintptr_t>(p);
  if (s.reading == TextOfConverted) {
    for (; p < end; ++p) {
      if (marks && *p == EndOfDataByte) break;
      StepConverted(s, *p, out);
    }
    o = out;
    return p;
  }
  const BlockKernel blocks = KernelOf(s.kernel);
  const uint8_t* byBytes = blocks != nullptr ? p : end;
  while (p < end) {
    if (blocks != nullptr && p >= byBytes && end - p >= BlockBytes && KernelMayStart(s, p)) {
      p = blocks(s, p, end, out, byBytes);
      if (p == end) break;
    }
    const uint8_t byte = *p;
    if (marks && byte == EndOfDataByte) break;
    Step(s, byte, p, end, out, OffsetOf(s, p));
    ++p;
  }
  o = out;
  return p;
}

void TakeMarker(TextState& s, uint8_t*& o, uint64_t at) {
  if (s.reading == TextOfConverted) {
    StepConverted(s, EndOfDataByte, o);
  } else {
    Step(s, EndOfDataByte, nullptr, nullptr, o, at);
  }
}

void EndRules(TextState& s, uint8_t*& o) {
  // A dot line begun: what is no command is text; a comment or command
  // ends with the text, a page command with its form feed.
  switch (s.dot) {
    case DotPeriod:
      GiveBack(s, o, 1);
      break;
    case DotLetter:
      GiveBack(s, o, 2);
      break;
    case DotPage:
      Page(s, o);
      break;
    case DotHeader:
      EndHeader(s);
      break;
    default:
      break;
  }
  s.dot = NoDot;
  // An open carriage return or run of soft spaces gives nothing; the end of
  // the text ends its last line as a hard line end would.
  s.open = NothingOpen;
  if (s.markersHeld || s.lineHolding) Resolve(s, o, LineEndsHard);
  WriteUpToHyphen(s, o);
  DropBlanks(s);
  if (s.wrote && s.last != Lf) {
    Put(s, o, Lf);
    s.lineEmpty = true;
  }
}

void EndStaleCount(TextState& s, uint64_t end) {
  if (s.fillRun) {
    CountFill(s, s.fillRunStart, s.fillRunEnd < end ? s.fillRunEnd : end);
    s.fillRun = false;
  }
  FinishRecord(s);
  s.record = NoRecord;
}

}  // namespace text
}  // namespace tree
