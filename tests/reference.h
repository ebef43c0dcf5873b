// A reference model of a successful conversion: the whole source in, the
// whole target file out, written over one flat array with no records, no
// tables and no fast path, so that the converter can be checked against it.
#ifndef DOCCONV_TESTS_REFERENCE_H
#define DOCCONV_TESTS_REFERENCE_H

#include <stdint.h>

#include <vector>

using Bytes = std::vector<uint8_t>;

// The target file a run over source writes when every read and write
// succeeds: the converted bytes, zero-filled to a whole number of 128-byte
// records (an empty source gives an empty target).
Bytes ReferenceConvert(const Bytes& source);

#endif
