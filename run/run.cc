// Run control: reads the two names, opens, converts, closes, and tells the
// outcome by fixed console lines. Every run ends with exit status 0.
#include "run/run.h"

#include "records/records.h"
#include "run/messages.h"
#include "translate/dotline.h"
#include "translate/translate.h"

DOCCONV_STATE Text80 CommandLine;
DOCCONV_STATE FileSpec InputSpec;
DOCCONV_STATE FileSpec OutputSpec;
DOCCONV_STATE bool AtLineStart;

namespace {

constexpr uint8_t Comma = 0x2C;
constexpr uint8_t Period = 0x2E;
constexpr uint8_t Colon = 0x3A;
constexpr uint8_t AtSign = 0x40;
constexpr uint8_t Dollar = 0x24;

constexpr Text80 BellText = MakeText("\x07");
constexpr Text80 BadInputText = MakeText(BadInputMessage);
constexpr Text80 BadOutputText = MakeText(BadOutputMessage);
constexpr Text80 OpenErrorText = MakeText(OpenErrorMessage);
constexpr Text80 StartText = MakeText(StartMessage);
constexpr Text80 TranslationErrorText = MakeText(TranslationErrorMessage);
constexpr Text80 CloseErrorText = MakeText(CloseErrorMessage);
constexpr Text80 CompleteText = MakeText(CompleteMessage);

// The character at a position counted from 1; past the end there is none, so
// the result then matches no blank, comma, period or colon.
int16_t CharAt(const Text80& line, int16_t position) {
  if (position < 1 || position > line.Length) return -1;
  return line.Chars[position - 1];
}

void ZeroBytes(void* bytes, uint16_t size) {
  uint8_t* byte = static_cast<uint8_t*>(bytes);
  for (uint16_t i = 0; i < size; ++i) byte[i] = 0;
}

void ReadCommandTail() {
  const uint8_t* tail = DosCommandTail();
  AssignText(CommandLine, tail + 1, tail[0]);
}

// The conversion loop, with the line-start handling for each new line.
void ConvertSource() {
  while (!EndOfInput && !IoError) {
    if (AtLineStart) {
      AtLineStart = false;
      if (InputBuffer[InIndex] == Period) {
        RewriteDotLine();
        continue;
      }
    }
    TranslateLines();
  }
}

void RunSteps() {
  ReadCommandTail();
  InIndex = 1;
  if (ParseFileSpec(InputSpec, CommandLine)) {
    ErrorMessage(BadInputText);
    return;
  }
  if (CharAt(CommandLine, InIndex) == Comma) ++InIndex;
  if (ParseFileSpec(OutputSpec, CommandLine)) {
    ErrorMessage(BadOutputText);
    return;
  }
  if (OpenFiles()) {
    ErrorMessage(OpenErrorText);
    return;
  }
  InIndex = RecordSize - 1;
  EndOfInput = false;
  IoError = false;
  CommandLine = StartText;
  PrintLine(CommandLine);
  if (NextChar()) {
    // An empty source ends here with an empty target. A first record that
    // cannot be read is an error like any later one: it is told, and the
    // files are closed.
    if (!IoError) return;
  } else {
    OutIndex = 0;
    AtLineStart = true;
    ConvertSource();
  }
  if (IoError) ErrorMessage(TranslationErrorText);
  CommandLine = CompleteText;
  if (CloseFiles()) {
    ErrorMessage(CloseErrorText);
  } else {
    PrintLine(CommandLine);
  }
}

}  // namespace

uint8_t UpCase(uint8_t byte) {
  return (byte >= 0x61 && byte <= 0x7A) ? static_cast<uint8_t>(byte - 0x20) : byte;
}

void PrintLine(Text80 text) {
  uint8_t work[TextCapacity + 3];
  uint8_t length = text.Length;
  for (uint8_t i = 0; i < length; ++i) work[i] = text.Chars[i];
  work[length] = 0x0D;
  work[length + 1] = 0x0A;
  work[length + 2] = Dollar;
  DosStatus = DosPrintString(work);
}

void ErrorMessage(Text80 text) {
  PrintLine(BellText);
  PrintLine(text);
}

bool ParseFileSpec(FileSpec& fcb, Text80 line) {
  uint8_t* bytes = reinterpret_cast<uint8_t*>(&fcb);
  for (uint16_t i = 0; i < sizeof(FileSpec); ++i) bytes[i] = 0;
  for (uint16_t i = 1; i <= 11; ++i) bytes[i] = Blank;

  const int16_t length = line.Length;
  while (InIndex <= length && CharAt(line, InIndex) == Blank) ++InIndex;
  if (InIndex > length) return true;

  if (CharAt(line, InIndex + 1) == Colon) {
    const uint8_t drive = static_cast<uint8_t>(CharAt(line, InIndex));
    if (drive < AtSign) return true;
    fcb.Drive = static_cast<uint8_t>(UpCase(drive) - AtSign);
    InIndex += 2;
  }

  // A name or extension that goes on past its field is refused, not cut:
  // the rest of the word would otherwise be read as the next name, and a
  // file the user never named would be opened, or emptied and written.
  for (int16_t k = 0; InIndex <= length && k < 8; ++k, ++InIndex) {
    const int16_t c = CharAt(line, InIndex);
    if (c == Blank || c == Comma || c == Period) break;
    fcb.Name[k] = UpCase(static_cast<uint8_t>(c));
  }
  int16_t next = CharAt(line, InIndex);
  if (InIndex <= length && next != Blank && next != Comma && next != Period) return true;
  if (next == Period) ++InIndex;
  for (int16_t k = 0; InIndex <= length && k < 3; ++k, ++InIndex) {
    const int16_t c = CharAt(line, InIndex);
    if (c == Blank || c == Comma) break;
    fcb.Extension[k] = UpCase(static_cast<uint8_t>(c));
  }
  next = CharAt(line, InIndex);
  return InIndex <= length && next != Blank && next != Comma;
}

void ResetState() {
  ZeroBytes(&CommandLine, sizeof CommandLine);
  ZeroBytes(&InputSpec, sizeof InputSpec);
  ZeroBytes(&OutputSpec, sizeof OutputSpec);
  AtLineStart = false;
  ZeroBytes(InputBuffer, sizeof InputBuffer);
  ZeroBytes(OutputBuffer, sizeof OutputBuffer);
  InIndex = 0;
  OutIndex = 0;
  DosStatus = 0;
  EndOfInput = false;
  IoError = false;
  LastRecordPartial = false;
  PreviousByte = 0;
}

void RunConversion() {
  RunSteps();
  DosExit();
}
