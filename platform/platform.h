// The operating-system services the converter uses, shaped like the MS-DOS
// ones they stand for: each takes an address and hands back one status byte,
// 0 meaning success. One implementation per platform lives below this folder;
// the tests bring their own.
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

// Optional span services, which MS-DOS has no counterpart of: a platform
// that reads and writes through large buffers lends the converter whole
// records in place there, so that it can work on many records at a time.
// Lending does no I/O and cannot fail; taking and committing do exactly
// what as many successful sequential reads or writes would do, and no more.
// A platform without buffers answers 0 to both lends, and the converter
// then goes record by record.
//
// The whole records that the next sequential reads of fcb would deliver with
// status 0 without reading the device: their number, and in *records the
// address of the record that the last sequential read delivered (with
// status 0; the same bytes as in the transfer area then), those records
// following it. 0 when there are none, or the last read delivered no whole
// record. Valid until the next call of a service on fcb.
uint16_t LendRecords(FileSpec* fcb, const uint8_t** records);
// The first count records lent after that one, as count sequential reads.
void TakeRecords(FileSpec* fcb, uint16_t count);
// Room for the whole records that the next sequential writes of fcb would
// take without writing to the device: their number, and in *room its
// address. Valid until the next call of a service on fcb.
uint16_t LendRoom(FileSpec* fcb, uint8_t** room);
// The first count records of the room, as count sequential writes.
void CommitRoom(FileSpec* fcb, uint16_t count);

// The kernels that can run the converter's span path. A platform may ask
// for one (the host does so from its environment); AnyKernel leaves the
// choice to the converter, which takes the fastest the processor has.
enum : uint8_t { AnyKernel = 0, ScalarKernel = 1, Sse41Kernel = 2, Avx2Kernel = 3 };
uint8_t KernelAskedFor();

#endif
