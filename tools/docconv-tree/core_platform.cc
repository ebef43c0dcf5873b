// The core's platform for docconv-tree's jobs (core_platform.h). The
// binding of a thread to its job, and the core's own state, are
// thread-local: one conversion a worker thread.
#include "tools/docconv-tree/core_platform.h"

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

void NoteError(const char* what, int error) {
  NoteFailure(*Current, what, error);
}

// Reads and writes go through the tool's system calls; a stop abandons the
// conversion at its next refill, whose read fails, so that the run ends
// with its target unplaced.
const posix::RecordIo JobIo = {
    [](int fd, void* bytes, size_t length) { return ReadDocument(*Current, fd, bytes, length); },
    [](int fd, const void* bytes, size_t length) {
      return WriteToTarget(*Current, fd, bytes, length);
    },
    [] {
      if (Interrupted) Current->interrupted = true;
      return Current->interrupted;
    },
    [](int error) { NoteError(nullptr, error); },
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
    tree::ReadToEnd(job, Source.records.fd);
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
    tree::ReadToEnd(*Current, file->records.fd);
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
