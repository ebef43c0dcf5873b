// The shape of the files the converter reads and writes: 128-byte records,
// and the bytes that mean something of their own. The core, the platforms
// and the companion tools all take these from here.
#ifndef DOCCONV_RECORDS_FORMAT_H
#define DOCCONV_RECORDS_FORMAT_H

#include <stdint.h>

enum { RecordSize = 128 };

// Ends the data of a document; what follows it in its record is fill.
constexpr uint8_t EndOfDataByte = 0x1A;
// Stands before a hard line end that the target must mark as such.
constexpr uint8_t HardLineMarker = 0x14;
constexpr uint8_t SoftSpaceByte = 0xA0;
constexpr uint8_t Blank = 0x20;

#endif
