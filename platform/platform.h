// The operating-system services the converter uses, shaped like the MS-DOS
// ones they stand for: each takes an address and hands back one status byte,
// 0 meaning success. One implementation per platform lives below this folder;
// the tests bring their own. A platform that lends records in place
// implements platform/spans.h too.
#ifndef DOCCONV_PLATFORM_PLATFORM_H
#define DOCCONV_PLATFORM_PLATFORM_H

#include <stdint.h>

// A File Control Block with two spare bytes: 39 bytes, laid out exactly as
// MS-DOS expects it. The converter fills drive, name and extension; the
// platform owns Fields (block, record size, file size, date, time, reserved,
// current record, random record).
struct FileSpec {
  uint8_t Drive;  // 0 the default drive, 1 for A, 2 for B, ...
  uint8_t Name[8];
  uint8_t Extension[3];
  uint8_t Fields[25];
  uint8_t Extra[2];
};
static_assert(sizeof(FileSpec) == 39, "FileSpec must match the DOS layout");

// Status bytes of the sequential read (function 14h).
enum : uint8_t {
  ReadFullRecord = 0,
  ReadEndOfFile = 1,
  ReadNoRoom = 2,
  ReadPartialRecord = 3,
};
// What the services return for any failure that has no status of its own.
enum : uint8_t { DosFailure = 0xFF };

// The command tail: a count byte followed by that many characters, as in the
// Program Segment Prefix at offset 80h.
const uint8_t* DosCommandTail();
// Function 09h: writes every byte before the first '$' to standard output.
uint8_t DosPrintString(const uint8_t* text);
// INT 20h: ends the process with exit status 0. A test platform may return.
void DosExit();

// File Control Block services, all on 128-byte records in sequence.
uint8_t DosSetTransferArea(uint8_t* buffer);  // 1Ah
uint8_t DosOpenFile(FileSpec* fcb);           // 0Fh
uint8_t DosCloseFile(FileSpec* fcb);          // 10h
uint8_t DosReadSequential(FileSpec* fcb);     // 14h
uint8_t DosWriteSequential(FileSpec* fcb);    // 15h
uint8_t DosCreateFile(FileSpec* fcb);         // 16h

#endif
