// The span services, which MS-DOS has no counterpart of: a platform that
// reads and writes through large buffers lends the converter whole records
// in place there, so that it can work on many records at a time, and may
// ask for a kernel of the span path. Only such platforms implement them
// (the POSIX ones, and the tests' own); a build for one that lends nothing
// links no span path (translate/no_span.cc) and calls none of them.
//
// Lending does no I/O and cannot fail; taking and committing do exactly
// what as many successful sequential reads or writes would do, and no more.
// A platform may answer 0 to either lend at any time, and the converter
// then goes record by record.
#ifndef DOCCONV_PLATFORM_SPANS_H
#define DOCCONV_PLATFORM_SPANS_H

#include <stdint.h>

#include "platform/platform.h"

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
