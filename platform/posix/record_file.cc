// The buffered record file.
#include "platform/posix/record_file.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <atomic>

#include "platform/spans.h"

namespace posix {
namespace {

// The comparison is exact, so "AVX2" or an empty value counts as no preference rather than as an
// error.
uint8_t ReadSetting() {
  const char* name = getenv("DOCCONV_KERNEL");
  if (name == nullptr) return AnyKernel;
  if (strcmp(name, "none") == 0) return NoSpans;
  if (strcmp(name, "scalar") == 0) return ScalarKernel;
  if (strcmp(name, "sse4.1") == 0) return Sse41Kernel;
  if (strcmp(name, "avx2") == 0) return Avx2Kernel;
  return AnyKernel;
}

bool Stopped(const RecordIo& io) {
  return io.stopped != nullptr && io.stopped();
}

// Refills the buffer, keeping what is left of it, until it is full, the
// file ends, or a read fails.
void Fill(RecordFile& file) {
  memmove(file.buffer, file.buffer + file.start, file.length - file.start);
  file.length -= file.start;
  file.start = 0;
  if (Stopped(*file.io)) {
    file.abandoned = file.failed = true;
    return;
  }
  while (file.length < BufferBytes && !file.atEnd && !file.failed) {
    const ssize_t n = file.io->read(file.fd, file.buffer + file.length, BufferBytes - file.length);
    if (n > 0) {
      file.length += static_cast<size_t>(n);
    } else if (n == 0) {
      file.atEnd = true;
    } else if (errno != EINTR) {
      if (file.io->failed != nullptr) file.io->failed(errno);
      file.failed = true;
    } else if (Stopped(*file.io)) {
      // A stream that stalls is left at a stop, not read on.
      file.abandoned = file.failed = true;
    }
  }
}

}  // namespace

const RecordIo PlainIo = {::read, ::write, nullptr, nullptr};

bool WriteAll(const RecordIo& io, int fd, const void* bytes, size_t length) {
  const uint8_t* next = static_cast<const uint8_t*>(bytes);
  while (length > 0) {
    ssize_t n = io.write(fd, next, length);
    if (n < 0 && errno == EINTR && !Stopped(io)) continue;
    // A write that a signal cut short did part of its work; the rest may
    // wait on a reader that never reads, and is not begun at a stop.
    if (n > 0 && static_cast<size_t>(n) < length && Stopped(io)) {
      n = -1;
      errno = EINTR;
    }
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      if (io.failed != nullptr) io.failed(errno);
      return false;
    }
    next += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

void Attach(RecordFile& file, const RecordIo& io, int fd, uint8_t* buffer, bool writing) {
  file = RecordFile{};
  file.io = &io;
  file.fd = fd;
  file.buffer = buffer;
  file.writing = writing;
}

uint8_t ReadRecord(RecordFile& file, uint8_t* area) {
  if (file.writing) return DosFailure;
  // Refilling waits until less than one record is left, so a full buffer of 131072 bytes serves
  // 1024 records before the next read.
  if (file.length - file.start < RecordBytes) Fill(file);
  const size_t available = file.length - file.start;
  file.lastWhole = available >= RecordBytes && !file.abandoned;
  if (file.lastWhole) {
    memcpy(area, file.buffer + file.start, RecordBytes);
    file.start += RecordBytes;
    return ReadFullRecord;
  }
  // Tested before the leftovers are looked at, so bytes cut off by a failed read never pass for a
  // short last record. Whole records buffered before the failure are still delivered first.
  if (file.failed) return DosFailure;
  if (available == 0) return ReadEndOfFile;
  memcpy(area, file.buffer + file.start, available);
  memset(area + available, 0, RecordBytes - available);
  // A 300-byte file gives two full records, then 44 bytes padded with 84 zeros as a partial one;
  // the next call finds nothing and reports the end.
  file.start = file.length;
  return ReadPartialRecord;
}

uint8_t WriteRecord(RecordFile& file, const uint8_t* area) {
  if (!file.writing || file.failed) return DosFailure;
  memcpy(file.buffer + file.length, area, RecordBytes);
  file.length += RecordBytes;
  // Length grows in whole records, so it meets BufferBytes exactly, and flushing at once leaves
  // room for the next call's copy.
  if (file.length == BufferBytes && !Flush(file)) return DosFailure;
  return 0;
}

bool Flush(RecordFile& file) {
  if (file.failed) return false;
  if (!WriteAll(*file.io, file.fd, file.buffer, file.length)) file.failed = true;
  // Emptied even after a failure: those bytes are lost, and the sticky flag makes later writes and
  // flushes fail.
  file.length = 0;
  return !file.failed;
}

uint16_t LendRecords(RecordFile& file, const uint8_t** records) {
  if (file.writing || !file.lastWhole || KernelSetting() == NoSpans) return 0;
  *records = file.buffer + file.start - RecordBytes;
  // The record already delivered is not counted: after the first read from a full buffer, start is
  // 128 and the answer 1023.
  return static_cast<uint16_t>((file.length - file.start) / RecordBytes);
}

// The count is not checked, so it must not exceed what LendRecords answered.
void TakeRecords(RecordFile& file, uint16_t count) {
  if (!file.writing) file.start += count * RecordBytes;
}

uint16_t LendRoom(RecordFile& file, uint8_t** room) {
  if (!file.writing || file.failed || KernelSetting() == NoSpans) return 0;
  *room = file.buffer + file.length;
  // Not the last record of the buffer: the write that fills it goes to the
  // device, and must be WriteRecord's, failure and all.
  const size_t records = (BufferBytes - file.length) / RecordBytes;
  // An empty buffer lends 1023 of its 1024 records; with one place left the answer is 0.
  return static_cast<uint16_t>(records > 0 ? records - 1 : 0);
}

void CommitRoom(RecordFile& file, uint16_t count) {
  // Within the lent count, length stays below BufferBytes, so no flush is due here.
  if (file.writing) file.length += count * RecordBytes;
}

// Read once, by whichever thread asks first (any of them reads the same;
// no lock is needed, nor the C++ library's guarded statics).
uint8_t KernelSetting() {
  // Lies outside the range of uint8_t, so no real setting, NoSpans included, can be mistaken for
  // it.
  constexpr int NotRead = -1;
  static std::atomic<int> setting{NotRead};
  int value = setting.load(std::memory_order_relaxed);
  if (value == NotRead) {
    value = ReadSetting();
    setting.store(value, std::memory_order_relaxed);
  }
  return static_cast<uint8_t>(value);
}

uint8_t KernelAskedFor() {
  const uint8_t setting = KernelSetting();
  // NoSpans is no kernel, and the lending functions already act on it.
  return setting == NoSpans ? static_cast<uint8_t>(AnyKernel) : setting;
}

}  // namespace posix
