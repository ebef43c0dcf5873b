// Dot-command lines: lines whose first byte is a period.
#ifndef DOCCONV_TRANSLATE_DOTLINE_H
#define DOCCONV_TRANSLATE_DOTLINE_H

#include <stdint.h>

#include "run/text.h"

// The line-start handling of a line whose current byte is a period.
void RewriteDotLine();
// Writes a command text, then consumes the rest of its line: dropped when
// delimiter is 0, otherwise skipped up to and over a run of delimiter bytes.
void DotCommand(Text80 command, uint16_t delimiter);
// Emits the characters of text as they stand.
void EmitText(Text80 text);

#endif
