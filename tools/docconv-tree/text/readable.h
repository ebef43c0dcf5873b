// docconv-tree's readable text: a document in the source convention turned,
// as it streams, into plain ASCII text, one line per paragraph, LF line ends,
// by the rules T1 to T9 of docs/text.md; or a file in the target convention
// made readable by its own rules. The same pass gives the marked form that an
// HTML page is made from: the text with marks of what plain text cannot
// hold (the print codes, the paragraphs that were joined), which give
// nothing in the text itself. All the memory it needs is in a TextState,
// whatever the document holds.
// Its functions that return bool answer a question: true where it is so.
#ifndef DOCCONV_TOOLS_DOCCONV_TREE_TEXT_READABLE_H
#define DOCCONV_TOOLS_DOCCONV_TREE_TEXT_READABLE_H

#include <stddef.h>
#include <stdint.h>

#include "records/format.h"

namespace tree {

// Blanks and tabs held back while it is open whether a line end follows,
// so that they can be left out there (T8). A run that grows longer writes
// its oldest: only the last TextHeldBlanks of a run before a line end go.
inline constexpr size_t TextHeldBlanks = 1024;
// The bytes after a 0x1A of its 128-byte record at most: they are record
// fill if that record turns out to be the document's last (T1).
inline constexpr size_t TextHeldFill = 127;
// How far the end of a paragraph's first line is looked for (T4): a line
// that has not ended within TextLineBytes source bytes of its start counts
// as a paragraph of one line. While its end is not in sight, its text from
// its first soft space after the indent on is held, at most this much.
inline constexpr size_t TextLineBytes = 1024;
// Records that hold no text (T9) noted one by one; more are only counted.
inline constexpr size_t TextStaleShown = 8;
// The bytes of the first .he header line kept for a title, at most.
inline constexpr size_t TextHeaderBytes = 160;

// What a conversion writes: the text alone, or the text with its marks.
enum : uint8_t { TextPlain = 0, TextMarked = 1 };

// The marks of the marked form, bytes that the text never holds (it is
// ASCII): taking every byte of 0x80 and above out of the marked form gives
// the text, byte for byte. A print code is toggled where it stands, ahead
// of the blanks held before it; a paragraph that was joined is marked where
// its first line ends soft.
enum : uint8_t {
  MarkBold = 0x90,       // 0x02
  MarkDouble = 0x91,     // 0x04, double strike
  MarkUnderline = 0x92,  // 0x13
  MarkSuper = 0x93,      // 0x14
  MarkSub = 0x94,        // 0x16
  MarkJoined = 0x9F,     // the paragraph's first line ended soft
};
inline constexpr bool IsMark(uint8_t byte) {
  return byte >= 0x80;
}

// A 128-byte record that holds no text: more than a quarter of its bytes
// before the end of the text are control bytes.
struct StaleRecord {
  uint64_t offset;
  uint8_t controls;  // of its 128 bytes
};

// How a conversion goes on from one call to the next. Its fields are the
// converter's own; start it with BeginText.
struct TextState {
  uint64_t taken;     // source bytes taken so far
  uint64_t fillEnd;   // while holding fill: where its record ends
  bool holdingFill;   // a 0x1A was met in the record that ends at fillEnd
  uint8_t reading;    // what the bytes are read as (below)
  bool keepDotLines;  // dot lines kept as typed (--dot-lines keep)
  uint8_t kernel;     // the block kernel in use (below)
  uint8_t form;       // TextPlain or TextMarked

  // The rules (rules.cc).
  uint8_t open;         // what the last byte leaves open (rules.h)
  bool skipping;        // the blanks that begin a continuation are skipped
  bool atLineStart;     // a line begins, as the converter sees it: a dot line may
  bool firstLine;       // the line before did not end soft: a paragraph begins
  bool inIndent;        // nothing but the indent on the line so far
  uint8_t lineMode;     // how a first line ends, where known (rules.h)
  bool afterWord;       // the last source byte belongs to a word
  bool runAfterWord;    // the open run of soft spaces began after a word byte
  bool hyphen;          // a 0x1F's hyphen waits among the blanks held
  bool markersHeld;     // soft spaces of a line whose end is not known are held
  bool lineHolding;     // the text of such a line is held, in line
  bool lineEmpty;       // nothing written since the last LF, or at all
  bool wrote;           // anything written
  uint8_t last;         // the last byte written
  uint8_t dot;          // a possible dot command begun, or one dropped (rules.h)
  uint8_t dotBytes[3];  // its first bytes
  uint64_t dotAt;       // where it begins
  uint64_t lineStart;   // where this line begins, in the document
  uint64_t origin;      // added to a pointer of the current call, its offset
  uint16_t firstBlank, heldBlanks, hyphenAt;  // hyphenAt: held before the hyphen
  uint16_t lineHeld;
  uint8_t blanks[TextHeldBlanks];
  uint8_t line[TextLineBytes];

  // Records that hold no text (T9): the record being counted, and the run of
  // 0x00 and 0x1A bytes last met, which is record fill if it ends the text.
  uint64_t record;
  uint16_t controls;
  bool fillRun;
  uint64_t fillRunStart, fillRunEnd;
  uint64_t staleRecords;  // how many there are; the first TextStaleShown in stale
  StaleRecord stale[TextStaleShown];

  uint8_t heldFill;
  uint8_t fill[TextHeldFill];

  // The first .he header line's bytes after its two letters, as they stand,
  // where wantHeader is set: headerFound once one that holds more than
  // blanks and codes has ended.
  bool wantHeader;
  bool headerFound;
  uint8_t headerLength;
  uint8_t header[TextHeaderBytes];
};

// Room enough for any call of ConvertText of length bytes: the text of
// those bytes, of what was held back before, and the block kernels' wide
// stores past the end of what they write.
inline constexpr size_t TextSlack = TextHeldBlanks + TextHeldFill + TextLineBytes + 2 * RecordSize;
constexpr size_t TextRoom(size_t length) {
  return length + TextSlack;
}
// What EndText writes at most.
inline constexpr size_t TextEndRoom = TextHeldBlanks + TextLineBytes + 8;

// What a TextState reads: a document in the source convention, or a file
// in the target convention already (its 0x14 before CR LF, its mapped codes
// and its record fill dropped, CR LF written LF).
enum : uint8_t { TextOfDocument = 0, TextOfConverted = 1 };

void BeginText(TextState& state, uint8_t reading = TextOfDocument, bool keepDotLines = false,
               uint8_t form = TextPlain);
// Converts the next length bytes of the document, writing at out, which has
// room for TextRoom(length) bytes; returns how many it wrote. The bytes of
// out past those may have been changed.
size_t ConvertText(TextState& state, const uint8_t* in, size_t length, uint8_t* out);
// Ends the text at the end of the document; returns how many bytes it
// wrote at out (at most TextEndRoom). Then state.staleRecords and
// state.stale tell the records that hold no text.
size_t EndText(TextState& state, uint8_t* out);

// Of a file held whole, the length of its text: up to the first 0x1A of its
// last 128-byte record, or to the final run of 0x00 and 0x1A bytes that
// reaches its end, whichever comes first. What follows is stale record fill.
size_t TextLength(const uint8_t* bytes, size_t size);

// The block kernels a conversion can use; TextByBytes takes every byte by
// the rules alone. BeginText chooses as DOCCONV_KERNEL says (none; scalar
// or sse4.1, the portable kernel; avx2), else the fastest this processor
// has; the tests set state.kernel to each in turn.
enum : uint8_t { TextByBytes = 0, TextPortableBlocks = 1, TextAvx2Blocks = 2 };
bool HasTextKernel(uint8_t kernel);

}  // namespace tree

#endif
