// The span path: the conversion loop's copy mode over many records at once,
// on a platform that lends whole records of the source and room for whole
// records of the target in place (platform/spans.h). It does no I/O of
// its own: every read and write, and so every failure, still happens in the
// record path, where it happened before.
#ifndef DOCCONV_TRANSLATE_SPAN_H
#define DOCCONV_TRANSLATE_SPAN_H

#include <stdint.h>

// The conversion loop's copy mode from the current byte, over the records
// that the platform lends and the room it lends, up to a dot line (then
// AtLineStart is set and the current byte is its period) or a little before
// the end of either. Only while no flag is set and the last record read was
// a full one. False when nothing was lent, and nothing done.
bool CopySpan();

// The kernel that runs for one asked for (AnyKernel and the others of
// platform/spans.h): that one when this build and this processor have
// it, the fastest there is for AnyKernel, ScalarKernel otherwise.
uint8_t ChooseKernel(uint8_t asked);

#endif
