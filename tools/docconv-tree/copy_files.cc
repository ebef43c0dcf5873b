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

const posix::RecordIo CopyIo = {
    nullptr, [](int fd, const void* bytes, size_t length) { return Sys.write(fd, bytes, length); },
    nullptr, nullptr};

bool Write(Job& job, size_t length) {
  if (posix::WriteAll(CopyIo, job.temp.fd, job.readBuffer, length)) return true;
  NoteFailure(job, nullptr, errno);
  return false;
}

}  // namespace

bool CopyDocument(Job& job, std::string* message) {
  if (job.source < 0) job.source = OpenDocument(job);
  if (job.source < 0 || !MakeTarget(job)) {
    *message = "cannot copy it" + Reason(job);
    return false;
  }
  const char* failed = job.head > 0 && !Write(job, job.head) ? "cannot write its copy" : nullptr;
  for (bool end = job.headWhole; failed == nullptr && !end;) {
    if (Interrupted) {
      job.interrupted = true;
      failed = "stopped";
      break;
    }
    const ssize_t n = Sys.read(job.source, job.readBuffer, HostBufferBytes);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      NoteFailure(job, nullptr, errno);
      failed = "cannot read it";
    } else if (!Write(job, static_cast<size_t>(n))) {
      failed = "cannot write its copy";
    }
    end = n <= 0;
  }
  *message = failed != nullptr ? failed + Reason(job) : "copied";
  return failed == nullptr;
}

}  // namespace tree
