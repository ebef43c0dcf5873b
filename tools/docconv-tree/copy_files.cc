// A job's copy: a file that is no document (a program, a picture, a modern
// text, one converted already) copied byte for byte through a temporary in
// its target folder, as a conversion is written, with its permission bits
// (execute included) and, once named, its dates.
#include <errno.h>

#include <string>

#include "platform/posix/record_file.h"
#include "tools/docconv-tree/document.h"
#include "tools/docconv-tree/stop.h"
#include "tools/docconv-tree/system.h"

namespace tree {
namespace {

// A stop ends a write that waits (on standard output whose reader reads
// nothing).
const posix::RecordIo TargetIo = {
    nullptr, [](int fd, const void* bytes, size_t length) { return Sys.write(fd, bytes, length); },
    [] { return Interrupted != 0; }, nullptr};

}  // namespace

bool WriteTarget(Job& job, const uint8_t* bytes, size_t length) {
  if (posix::WriteAll(TargetIo, job.temp.fd, bytes, length)) return true;
  if (errno == EINTR && Interrupted) {
    job.interrupted = true;
  } else {
    NoteFailure(job, nullptr, errno);
  }
  return false;
}

Streaming StreamRest(Job& job, size_t most, const std::function<bool(size_t)>& take) {
  if (job.headWhole) return Streaming::Done;
  for (;;) {
    if (Interrupted) {
      job.interrupted = true;
      return Streaming::Stopped;
    }
    const ssize_t n = Sys.read(job.source, job.readBuffer, most);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      NoteFailure(job, nullptr, errno);
      return Streaming::ReadFailed;
    }
    if (!take(static_cast<size_t>(n))) return Streaming::Refused;
    if (n == 0) return Streaming::Done;
  }
}

bool CopyDocument(Job& job, std::string* message) {
  if (job.source < 0) job.source = OpenDocument(job);
  if (job.source < 0 || !MakeTarget(job)) {
    *message = "cannot copy it" + Reason(job);
    return false;
  }
  const char* failed = nullptr;
  if (job.head > 0 && !WriteTarget(job, job.readBuffer, job.head)) {
    failed = "cannot write its copy";
  } else {
    switch (StreamRest(job, HostBufferBytes,
                       [&](size_t n) { return WriteTarget(job, job.readBuffer, n); })) {
      case Streaming::Done:
        break;
      case Streaming::Stopped:
        failed = "stopped";
        break;
      case Streaming::ReadFailed:
        failed = "cannot read it";
        break;
      case Streaming::Refused:
        failed = "cannot write its copy";
        break;
    }
  }
  *message = failed != nullptr ? failed + Reason(job) : "copied";
  return failed == nullptr;
}

}  // namespace tree
