// A job's files: the DOS services the converter's core calls, for
// docconv-tree, one set a worker thread, over the job's descriptors. The
// source is opened from its folder's descriptor, without following links,
// and must be the file the walk found; the target is a temporary file made
// through its folder's descriptor; both are buffered record files, as
// docconv's own are; console lines go into the job; DosExit returns.
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/platform.h"
#include "platform/posix/record_file.h"
#include "platform/spans.h"
#include "run/messages.h"
#include "run/run.h"
#include "tools/docconv-tree/document.h"
#include "tools/docconv-tree/folder_path.h"
#include "tools/docconv-tree/stop.h"
#include "tools/docconv-tree/system.h"

namespace tree {
namespace {

constexpr uint8_t Tail[] = " IN.DOC OUT.TXT";

// The FCB fields the platform owns: the record size (bytes 14-15) as DOS
// sets it, and which file it is in the first reserved byte (24).
constexpr int RecordSizeField = 14 - 12;
constexpr int SlotField = 24 - 12;
enum : uint8_t { SourceSlot = 1, TargetSlot = 2 };

struct File {
  bool open;
  posix::RecordFile records;
};

thread_local Job* Current;
thread_local uint8_t CommandTail[1 + sizeof Tail];
thread_local uint8_t* TransferArea;
thread_local File Source;
thread_local File Target;

void Fail(const char* what, int error) {
  NoteFailure(*Current, what, error);
}

// Reads and writes go through the tool's system calls; a stop abandons the
// conversion at its next refill, whose read fails, so that the run ends
// with its target unplaced.
const posix::RecordIo JobIo = {
    [](int fd, void* bytes, size_t length) { return ReadDocument(*Current, fd, bytes, length); },
    [](int fd, const void* bytes, size_t length) { return Sys.write(fd, bytes, length); },
    [] {
      if (Interrupted) Current->interrupted = true;
      return Current->interrupted;
    },
    [](int error) { Fail(nullptr, error); },
};

File* FileOf(const FileSpec* fcb) {
  File* file = fcb->Fields[SlotField] == SourceSlot   ? &Source
               : fcb->Fields[SlotField] == TargetSlot ? &Target
                                                      : nullptr;
  return file != nullptr && file->open ? file : nullptr;
}

void TakeSlot(FileSpec* fcb, uint8_t slot, File& file, int fd, uint8_t* buffer) {
  fcb->Fields[SlotField] = slot;
  fcb->Fields[RecordSizeField] = posix::RecordBytes & 0xFF;
  fcb->Fields[RecordSizeField + 1] = posix::RecordBytes >> 8;
  file.open = true;
  posix::Attach(file.records, JobIo, fd, buffer, slot == TargetSlot);
}

}  // namespace

void NoteFailure(Job& job, const char* what, int error) {
  if (job.failure == nullptr) {
    job.failure = what;
    job.error = error;
  }
}

ssize_t ReadDocument(Job& job, int fd, void* bytes, size_t length) {
  const ssize_t n = Sys.read(fd, bytes, length);
  if (n > 0) job.bytesRead += static_cast<uint64_t>(n);
  return n;
}

void NoteIfChanged(Job& job, int fd) {
  struct stat info;
  if (job.sourceStream >= 0 || fd < 0) return;
  if (Sys.fstat(fd, &info) != 0 || info.st_size != job.sourceSize ||
      info.st_mtim.tv_sec != job.mtime.tv_sec || info.st_mtim.tv_nsec != job.mtime.tv_nsec ||
      info.st_ctim.tv_sec != job.ctime.tv_sec || info.st_ctim.tv_nsec != job.ctime.tv_nsec) {
    job.changed = true;
  }
}

int OpenDocument(Job& job) {
  if (job.sourceStream >= 0) {
    const int fd = Sys.fcntl(job.sourceStream, F_DUPFD_CLOEXEC, 0);
    struct stat info;
    if (fd < 0 || Sys.fstat(fd, &info) != 0) {
      NoteFailure(job, nullptr, errno);
      if (fd >= 0) Sys.close(fd);
      return -1;
    }
    job.sourceSize = S_ISREG(info.st_mode) ? info.st_size : -1;
    job.atime = info.st_atim;
    job.mtime = info.st_mtim;
    return fd;
  }
  int fd;
  do {
    // O_NONBLOCK, so that a FIFO swapped in does not hold the open; it
    // changes nothing for a regular file.
    fd = OpenQuietly(job.sourceFolder, job.document->name.c_str(),
                     O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    if (errno == ELOOP) {
      NoteFailure(job, "replaced by a symbolic link since the tree was read", 0);
    } else {
      NoteFailure(job, nullptr, errno);
    }
    return -1;
  }
  struct stat info;
  if (Sys.fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_dev != job.document->device ||
      info.st_ino != job.document->inode) {
    NoteFailure(job, "replaced since the tree was read", 0);
    Sys.close(fd);
    return -1;
  }
  // A hint for read-ahead, worth its call on large documents only.
  if (info.st_size > static_cast<off_t>(posix::BufferBytes)) {
    Sys.fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  }
  job.sourceSize = info.st_size;
  job.atime = info.st_atim;
  job.mtime = info.st_mtim;
  job.ctime = info.st_ctim;
  return fd;
}

bool MakeTarget(Job& job) {
  if (job.targetStream >= 0) {
    job.temp.fd = Sys.fcntl(job.targetStream, F_DUPFD_CLOEXEC, 0);
    if (job.temp.fd < 0) NoteFailure(job, nullptr, errno);
    return job.temp.fd >= 0;
  }
  int error = 0;
  // A private document gets a private target; a copy keeps its execute
  // bits too. A stream's bits are those of a pipe or a device, which say
  // nothing of its document: its target gets what a new file gets.
  const mode_t mode = job.sourceStream >= 0
                          ? 0666
                          : job.document->mode & (job.making == Making::Copy ? 0777 : 0666);
  if (!job.temporaries->Make(job.targetFolder, job.tmpfile, mode, &job.temp, &error)) {
    NoteFailure(job, "cannot make a temporary file", error);
    return false;
  }
  return true;
}

bool LookAt(Job& job, ContentKind* kind, std::string* message) {
  job.source = OpenDocument(job);
  if (job.source < 0) {
    *message = OpenErrorMessage + Reason(job);
    return false;
  }
  job.head = 0;
  job.headWhole = false;
  while (job.head < KindHeadBytes && !job.headWhole) {
    if (Interrupted) {
      job.interrupted = true;
      message->clear();
      return false;
    }
    const ssize_t n =
        ReadDocument(job, job.source, job.readBuffer + job.head, KindHeadBytes - job.head);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      NoteFailure(job, nullptr, errno);
      *message = TranslationErrorMessage + Reason(job);
      return false;
    }
    job.head += static_cast<size_t>(n);
    job.headWhole = n == 0;
  }
  *kind = KindOf(job.readBuffer, job.head, job.headWhole);
  return true;
}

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
  if (Source.open) {
    tree::NoteIfChanged(job, Source.records.fd);
    Sys.close(Source.records.fd);
  }
  if (Target.open) posix::Flush(Target.records);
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
  tree::Job& job = *Current;
  if (Source.open) return DosFailure;
  // Looked at already: its first bytes wait in the buffer.
  const int fd = job.source >= 0 ? job.source : tree::OpenDocument(job);
  if (fd < 0) return DosFailure;
  tree::TakeSlot(fcb, tree::SourceSlot, Source, fd, job.readBuffer);
  if (fd == job.source) {
    Source.records.length = job.head;
    Source.records.atEnd = job.headWhole;
    job.source = -1;
  }
  return 0;
}

uint8_t DosCreateFile(FileSpec* fcb) {
  tree::Job& job = *Current;
  if (Target.open || job.temp.fd >= 0 || !tree::MakeTarget(job)) return DosFailure;
  tree::TakeSlot(fcb, tree::TargetSlot, Target, job.temp.fd, job.writeBuffer);
  return 0;
}

uint8_t DosCloseFile(FileSpec* fcb) {
  tree::File* file = tree::FileOf(fcb);
  if (file == nullptr) return DosFailure;
  bool ok = true;
  if (file == &Target) {
    ok = posix::Flush(file->records);  // the descriptor stays open for the placing
  } else {
    tree::NoteIfChanged(*Current, file->records.fd);
    ok = tree::Sys.close(file->records.fd) == 0;
  }
  file->open = false;
  fcb->Fields[tree::SlotField] = 0;
  return ok ? 0 : DosFailure;
}

uint8_t DosReadSequential(FileSpec* fcb) {
  tree::File* file = tree::FileOf(fcb);
  return file == nullptr ? static_cast<uint8_t>(DosFailure)
                         : posix::ReadRecord(file->records, tree::TransferArea);
}

uint8_t DosWriteSequential(FileSpec* fcb) {
  tree::File* file = tree::FileOf(fcb);
  return file == nullptr ? static_cast<uint8_t>(DosFailure)
                         : posix::WriteRecord(file->records, tree::TransferArea);
}

// The span services lend what the buffers hold already.
uint16_t LendRecords(FileSpec* fcb, const uint8_t** records) {
  tree::File* file = tree::FileOf(fcb);
  return file == nullptr ? 0 : posix::LendRecords(file->records, records);
}

void TakeRecords(FileSpec* fcb, uint16_t count) {
  if (tree::File* file = tree::FileOf(fcb)) posix::TakeRecords(file->records, count);
}

uint16_t LendRoom(FileSpec* fcb, uint8_t** room) {
  tree::File* file = tree::FileOf(fcb);
  return file == nullptr ? 0 : posix::LendRoom(file->records, room);
}

void CommitRoom(FileSpec* fcb, uint16_t count) {
  if (tree::File* file = tree::FileOf(fcb)) posix::CommitRoom(file->records, count);
}

uint8_t KernelAskedFor() {
  return posix::KernelAskedFor();
}
