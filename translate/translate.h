// Character translation: one source byte (two for a line end) into zero to
// three target bytes.
#ifndef DOCCONV_TRANSLATE_TRANSLATE_H
#define DOCCONV_TRANSLATE_TRANSLATE_H

#include <stdint.h>

enum : int16_t { DropMode = 0, CopyMode = 1 };

// Translates the byte at InputBuffer[InIndex] and moves past it.
void Translate(int16_t mode);
// Translate for loops that go on byte after byte: a run of ordinary bytes in
// copy mode moves through in one call, as far as it stays inside both
// records, with the same effect as one Translate per byte.
void TranslateRun(int16_t mode);

#endif
