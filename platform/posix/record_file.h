// A file read or written as 128-byte records through a large buffer, for
// the POSIX platforms (docconv's own, and docconv-tree's for each of its
// conversions): records are served from and collected in the buffer, so
// system calls scale with the file's size divided by the buffer, not by
// 128; and the buffer's whole records, and its room, are lent to the
// converter in place (the span services). Lending never reads or writes
// the device, so every read and write, and every failure, stays with the
// sequential services.
#ifndef DOCCONV_PLATFORM_POSIX_RECORD_FILE_H
#define DOCCONV_PLATFORM_POSIX_RECORD_FILE_H

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#include "records/format.h"

namespace posix {

inline constexpr size_t RecordBytes = RecordSize;
inline constexpr size_t BufferBytes = 128 * 1024;

// How a record file reaches its descriptor.
struct RecordIo {
  ssize_t (*read)(int fd, void* bytes, size_t length);
  ssize_t (*write)(int fd, const void* bytes, size_t length);
  // Asked before each refill, and after each read or write that a signal
  // cut short: true abandons the file, whose reads then fail, or the write.
  bool (*stopped)();
  // Told of each read or write that fails, with its errno.
  void (*failed)(int error);
};
// The system's read and write, with nothing to ask or tell.
extern const RecordIo PlainIo;

struct RecordFile {
  const RecordIo* io = &PlainIo;
  int fd = -1;
  bool writing = false;
  bool failed = false;  // sticky: a file that lost data never reports success again
  bool atEnd = false;
  bool lastWhole = false;  // reading: the record last delivered lies whole before start
  bool abandoned = false;
  uint8_t* buffer = nullptr;  // BufferBytes
  size_t start = 0;           // reading: the next unread byte in buffer
  size_t length = 0;          // bytes held in buffer
};

// Writes all of bytes, going on after interruptions (unless io.stopped
// says to stop, after a write cut short or done in part): false when a
// write fails, or is left at a stop (errno EINTR).
bool WriteAll(const RecordIo& io, int fd, const void* bytes, size_t length);

void Attach(RecordFile& file, const RecordIo& io, int fd, uint8_t* buffer, bool writing);
// A sequential read into area (RecordBytes): its status byte, as DOS gives
// it (a failed read is never taken for the end of the file).
uint8_t ReadRecord(RecordFile& file, uint8_t* area);
// A sequential write of area: 0, or the failure status.
uint8_t WriteRecord(RecordFile& file, const uint8_t* area);
// Writes what the buffer holds: false when the file has lost data.
bool Flush(RecordFile& file);

// The span services over the buffer.
uint16_t LendRecords(RecordFile& file, const uint8_t** records);
void TakeRecords(RecordFile& file, uint16_t count);
uint16_t LendRoom(RecordFile& file, uint8_t** room);
void CommitRoom(RecordFile& file, uint16_t count);

// DOCCONV_KERNEL, read once, by whichever thread asks first: the kernel of
// the span path that it names (scalar, sse4.1 or avx2: the kernels of
// platform/spans.h), NoSpans for none, AnyKernel when it is not set or
// names none of these.
enum : uint8_t { NoSpans = 0xFF };
uint8_t KernelSetting();
// What the span services make of it: none lends nothing, so the converter
// goes record by record as DOCCONV.COM does; the kernel asked for is the
// setting's, AnyKernel for none.
uint8_t KernelAskedFor();

}  // namespace posix

#endif
