// Dot-command lines: page commands become ".page", page-number commands
// ".pgno" and their argument, other P commands ".p", and every other dot
// line gets a second period unless it has one.
#include "translate/dotline.h"

#include "records/records.h"
#include "run/run.h"
#include "translate/translate.h"

namespace {

constexpr uint8_t Period = 0x2E;
constexpr uint8_t LetterA = 0x41;
constexpr uint8_t LetterC = 0x43;
constexpr uint8_t LetterN = 0x4E;
constexpr uint8_t LetterP = 0x50;
constexpr uint16_t PageNumberDelimiter = 0x20;

constexpr Text80 PageText = MakeText(".page");
constexpr Text80 PageNumberText = MakeText(".pgno");
constexpr Text80 OtherPText = MakeText(".p");
constexpr Text80 PeriodText = MakeText(".");

bool LineGoesOn() { return !AtLineStart && !EndOfInput && !IoError; }

void TranslateRestOfLine(int16_t mode) {
  while (LineGoesOn()) TranslateRun(mode);
}

}  // namespace

void EmitText(Text80 text) {
  for (uint8_t i = 0; i < text.Length; ++i) EmitByte(text.Chars[i]);
}

void DotCommand(Text80 command, uint16_t delimiter) {
  EmitText(command);
  if (delimiter == 0) {
    TranslateRestOfLine(DropMode);
    return;
  }
  // The skips look at nothing but the delimiter: line ends and zero fill
  // among the skipped bytes write nothing.
  while (InputBuffer[InIndex] != delimiter) {
    if (NextChar()) return;
  }
  while (InputBuffer[InIndex] == delimiter) {
    if (NextChar()) return;
  }
  TranslateRestOfLine(CopyMode);
}

void RewriteDotLine() {
  Translate(CopyMode);  // the period itself
  if (EndOfInput || IoError) return;
  const uint8_t second = UpCase(InputBuffer[InIndex]);
  if (second == LetterP) {
    if (NextChar()) {
      // The P was the last byte, or the next record cannot be read: write
      // it as a P alone and let the run close normally, so nothing is lost
      // and a failed read is told.
      EmitText(OtherPText);
      return;
    }
    const uint8_t third = UpCase(InputBuffer[InIndex]);
    if (third == LetterA) {
      DotCommand(PageText, 0);
    } else if (third == LetterN) {
      DotCommand(PageNumberText, PageNumberDelimiter);
    } else {
      EmitText(OtherPText);
      Translate(CopyMode);
    }
  } else if (second == LetterC) {
    DotCommand(PageText, 0);
  } else {
    if (InputBuffer[InIndex] != Period) EmitText(PeriodText);
    Translate(CopyMode);
  }
}
