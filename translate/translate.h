// Character translation: one source byte (two for a line end) into zero to
// three target bytes.
#ifndef DOCCONV_TRANSLATE_TRANSLATE_H
#define DOCCONV_TRANSLATE_TRANSLATE_H

#include <stdint.h>

enum : int16_t { DropMode = 0, CopyMode = 1 };

// Translates the byte at InputBuffer[InIndex] and moves past it.
void Translate(int16_t mode);
// Translate for loops that go on byte after byte until a line end, the end
// of input or an I/O error: in copy mode it goes on by itself up to the
// first of these, with the same effect as one Translate per byte and the
// same tests between them; in drop mode it translates one byte.
void TranslateRun(int16_t mode);

#endif
