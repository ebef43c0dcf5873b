// A job's files: the DOS services the converter's core calls, for
// docconv-tree, one set a worker thread, over the job's descriptors. The source is opened from its
// folder's descriptor, without following links, and must be the file the walk found; the target is
// a temporary file made through its folder's descriptor; console lines go into the job; DosExit
// returns. Records are served from and collected in large buffers, as docconv's own platform does,
// so system calls scale with a document's size divided by the buffer.
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/platform.h"
#include "run/run.h"
#include "tools/docconv-tree/document.h"
#include "tools/docconv-tree/folder_path.h"
#include "tools/docconv-tree/stop.h"
#include "tools/docconv-tree/system.h"

namespace tree {
namespace {

constexpr size_t RecordBytes = 128;
constexpr uint8_t Tail[] = " IN.DOC OUT.TXT";

// The FCB fields the platform owns: the record size (bytes 14-15) as DOS
// sets it, and which file it is in the first reserved byte (24).
constexpr int RecordSizeField = 14 - 12;
constexpr int SlotField = 24 - 12;
enum : uint8_t { SourceSlot = 1, TargetSlot = 2 };

struct File {
  bool open;
  bool atEnd;
  bool failed;     // sticky: a file that lost data never reports success again
  bool lastWhole;  // reading: the record last delivered lies whole before start
  int fd;
  uint8_t* buffer;
  size_t start;   // reading: next unread byte in buffer
  size_t length;  // bytes held in buffer
};

thread_local Job* Current;
thread_local uint8_t CommandTail[1 + sizeof Tail];
thread_local uint8_t* TransferArea;
thread_local File Source;
thread_local File Target;

void Fail(const char* what, int error) {
  if (Current->failure == nullptr) {
    Current->failure = what;
    Current->error = error;
  }
}

File* FileOf(const FileSpec* fcb) {
  File* file = fcb->Fields[SlotField] == SourceSlot   ? &Source
               : fcb->Fields[SlotField] == TargetSlot ? &Target
                                                      : nullptr;
  return file != nullptr && file->open ? file : nullptr;
}

void TakeSlot(FileSpec* fcb, uint8_t slot, File& file, int fd, uint8_t* buffer) {
  fcb->Fields[SlotField] = slot;
  fcb->Fields[RecordSizeField] = RecordBytes & 0xFF;
  fcb->Fields[RecordSizeField + 1] = RecordBytes >> 8;
  file = File{true, false, false, false, fd, buffer, 0, 0};
}

// The document, opened from its folder's descriptor: a regular file, and
// the one the walk found. Anything swapped in since, a link above all, is
// refused, never followed. -1 when it cannot be opened.
int OpenDocument(const Job& job) {
  int fd;
  do {
    // O_NONBLOCK, so that a FIFO swapped in does not hold the open; it
    // changes nothing for a regular file.
    fd = OpenQuietly(job.sourceFolder, job.document->name.c_str(),
                     O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    if (errno == ELOOP) {
      Fail("replaced by a symbolic link since the tree was read", 0);
    } else {
      Fail(nullptr, errno);
    }
    return -1;
  }
  struct stat info;
  if (Sys.fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_dev != job.document->device ||
      info.st_ino != job.document->inode) {
    Fail("replaced since the tree was read", 0);
    Sys.close(fd);
    return -1;
  }
  // A hint for read-ahead, worth its call on large documents only.
  if (info.st_size > static_cast<off_t>(HostBufferBytes)) {
    posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  }
  Current->sourceSize = info.st_size;
  Current->atime = info.st_atim;
  Current->mtime = info.st_mtim;
  return fd;
}

bool WriteAll(int fd, const uint8_t* bytes, size_t length) {
  while (length > 0) {
    const ssize_t n = Sys.write(fd, bytes, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      Fail(nullptr, n < 0 ? errno : ENOSPC);
      return false;
    }
    bytes += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

// Refills the read buffer, keeping what is left of it, until the buffer is
// full, the file ends, or a read fails. A stop abandons the conversion: the
// read fails, and the run ends with its target unplaced.
void FillBuffer(File& file) {
  memmove(file.buffer, file.buffer + file.start, file.length - file.start);
  file.length -= file.start;
  file.start = 0;
  if (Interrupted) {
    Current->interrupted = true;
    file.failed = true;
    return;
  }
  while (file.length < HostBufferBytes && !file.atEnd && !file.failed) {
    const ssize_t n = Sys.read(file.fd, file.buffer + file.length, HostBufferBytes - file.length);
    if (n > 0) {
      file.length += static_cast<size_t>(n);
    } else if (n == 0) {
      file.atEnd = true;
    } else if (errno != EINTR) {
      Fail(nullptr, errno);
      file.failed = true;
    }
  }
}

bool FlushWrites(File& file) {
  if (file.failed) return false;
  if (!WriteAll(file.fd, file.buffer, file.length)) file.failed = true;
  file.length = 0;
  return !file.failed;
}

}  // namespace

void RunCore(Job& job) {
  Current = &job;
  CommandTail[0] = sizeof Tail - 1;
  memcpy(CommandTail + 1, Tail, sizeof Tail - 1);
  Source.open = false;
  Target.open = false;
  ResetState();
  RunConversion();
  // The ways a run ends without closing both files: the source is closed
  // here, and the temporary stays open for its placing.
  if (Source.open) Sys.close(Source.fd);
  if (Target.open) FlushWrites(Target);
  Source.open = false;
  Target.open = false;
  Current = nullptr;
}

}  // namespace tree

using tree::Current;
using tree::Source;
using tree::Target;

const uint8_t* DosCommandTail() {
  return tree::CommandTail;
}

uint8_t DosPrintString(const uint8_t* text) {
  tree::Job& job = *Current;
  for (const uint8_t* c = text; *c != '$'; ++c) {
    if (job.consoleLength == sizeof job.console) {
      job.consoleFull = true;
      break;
    }
    job.console[job.consoleLength++] = static_cast<char>(*c);
  }
  return 0;
}

void DosExit() {}

uint8_t DosSetTransferArea(uint8_t* buffer) {
  tree::TransferArea = buffer;
  return 0;
}

uint8_t DosOpenFile(FileSpec* fcb) {
  if (Source.open) return DosFailure;
  const int fd = tree::OpenDocument(*Current);
  if (fd < 0) return DosFailure;
  tree::TakeSlot(fcb, tree::SourceSlot, Source, fd, Current->readBuffer);
  return 0;
}

uint8_t DosCreateFile(FileSpec* fcb) {
  tree::Job& job = *Current;
  if (Target.open || job.temp.fd >= 0) return DosFailure;
  int error = 0;
  // A private document gets a private target.
  const mode_t mode = job.document->mode & 0666;
  if (!tree::MakeTemporary(job.targetFolder, job.tmpfile, mode, &job.temp, &error)) {
    tree::Fail("cannot make a temporary file", error);
    return DosFailure;
  }
  tree::TakeSlot(fcb, tree::TargetSlot, Target, job.temp.fd, job.writeBuffer);
  return 0;
}

uint8_t DosCloseFile(FileSpec* fcb) {
  tree::File* file = tree::FileOf(fcb);
  if (file == nullptr) return DosFailure;
  bool ok = true;
  if (file == &Target) {
    ok = tree::FlushWrites(*file);  // the descriptor stays open for the placing
  } else if (tree::Sys.close(file->fd) != 0) {
    ok = false;
  }
  file->open = false;
  fcb->Fields[tree::SlotField] = 0;
  return ok ? 0 : DosFailure;
}

uint8_t DosReadSequential(FileSpec* fcb) {
  tree::File* file = tree::FileOf(fcb);
  if (file != &Source) return DosFailure;
  if (file->length - file->start < tree::RecordBytes) tree::FillBuffer(*file);
  const size_t available = file->length - file->start;
  file->lastWhole = available >= tree::RecordBytes && !Current->interrupted;
  if (file->lastWhole) {
    memcpy(tree::TransferArea, file->buffer + file->start, tree::RecordBytes);
    file->start += tree::RecordBytes;
    return ReadFullRecord;
  }
  // A failed read is never taken for the end of the file.
  if (file->failed) return DosFailure;
  if (available == 0) return ReadEndOfFile;
  memcpy(tree::TransferArea, file->buffer + file->start, available);
  memset(tree::TransferArea + available, 0, tree::RecordBytes - available);
  file->start = file->length;
  return ReadPartialRecord;
}

uint8_t DosWriteSequential(FileSpec* fcb) {
  tree::File* file = tree::FileOf(fcb);
  if (file != &Target || file->failed) return DosFailure;
  memcpy(file->buffer + file->length, tree::TransferArea, tree::RecordBytes);
  file->length += tree::RecordBytes;
  if (file->length == tree::HostBufferBytes && !tree::FlushWrites(*file)) return DosFailure;
  return 0;
}

namespace {

// DOCCONV_KERNEL as docconv reads it: none lends nothing, so conversions go
// record by record; scalar, sse4.1 or avx2 asks for that kernel.
enum : int { NoSpans = -1 };
int KernelSetting() {
  static const int setting = [] {
    const char* name = getenv("DOCCONV_KERNEL");
    if (name == nullptr) return static_cast<int>(AnyKernel);
    if (strcmp(name, "none") == 0) return static_cast<int>(NoSpans);
    if (strcmp(name, "scalar") == 0) return static_cast<int>(ScalarKernel);
    if (strcmp(name, "sse4.1") == 0) return static_cast<int>(Sse41Kernel);
    if (strcmp(name, "avx2") == 0) return static_cast<int>(Avx2Kernel);
    return static_cast<int>(AnyKernel);
  }();
  return setting;
}

}  // namespace

// The span services lend what the buffers hold already, as docconv's own
// platform does: lending never reads or writes, so every read and write,
// every failure and every stop stays with the sequential services.
uint16_t LendRecords(FileSpec* fcb, const uint8_t** records) {
  tree::File* file = tree::FileOf(fcb);
  if (file != &Source || !file->lastWhole || KernelSetting() == NoSpans) return 0;
  *records = file->buffer + file->start - tree::RecordBytes;
  return static_cast<uint16_t>((file->length - file->start) / tree::RecordBytes);
}

void TakeRecords(FileSpec* fcb, uint16_t count) {
  tree::File* file = tree::FileOf(fcb);
  if (file == &Source) file->start += count * tree::RecordBytes;
}

uint16_t LendRoom(FileSpec* fcb, uint8_t** room) {
  tree::File* file = tree::FileOf(fcb);
  if (file != &Target || file->failed || KernelSetting() == NoSpans) return 0;
  *room = file->buffer + file->length;
  // Not the last record of the buffer: the write that fills it goes to the
  // file, and must be DosWriteSequential's, failure and all.
  const size_t records = (tree::HostBufferBytes - file->length) / tree::RecordBytes;
  return static_cast<uint16_t>(records > 0 ? records - 1 : 0);
}

void CommitRoom(FileSpec* fcb, uint16_t count) {
  tree::File* file = tree::FileOf(fcb);
  if (file == &Target) file->length += count * tree::RecordBytes;
}

uint8_t KernelAskedFor() {
  return static_cast<uint8_t>(KernelSetting() == NoSpans ? AnyKernel : KernelSetting());
}
