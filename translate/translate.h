// Character translation: one source byte (two for a line end) into zero to
// three target bytes.
#ifndef DOCCONV_TRANSLATE_TRANSLATE_H
#define DOCCONV_TRANSLATE_TRANSLATE_H

#include <stdint.h>

enum : int16_t { DropMode = 0, CopyMode = 1 };

// Translates the byte at InputBuffer[InIndex] and moves past it.
void Translate(int16_t mode);
// Translate for loops that go on byte after byte until a line start, the
// end of input or an I/O error: in copy mode it goes on by itself up to the
// first of these, with the same effect as one Translate per byte and the
// same tests between them; in drop mode it translates one byte.
void TranslateRun(int16_t mode);
// The conversion loop's part between dot lines: copy mode up to the end of
// input, an I/O error, or the start of a line that begins with a period
// (AtLineStart then set). At every other line start the loop would only
// clear AtLineStart, so this goes on through it. Where the platform lends
// records, most bytes take the span path (translate/span.h).
void TranslateLines();

#endif
