// A job's readable text: the document read, and its text written, through
// the job's descriptors, in constant memory. It ends as a conversion does,
// and tells its ends by the converter's own messages: the document or the
// temporary that cannot be had by "Error in Opening Files", a read or
// write that fails by "Error in Translation", the last write by "Error in
// Closing Files".
#include <errno.h>

#include <string>

#include "platform/posix/record_file.h"
#include "run/messages.h"
#include "tools/docconv-tree/document.h"
#include "tools/docconv-tree/stop.h"
#include "tools/docconv-tree/system.h"
#include "tools/docconv-tree/text.h"

namespace tree {
namespace {

const posix::RecordIo TextIo = {
    nullptr, [](int fd, const void* bytes, size_t length) { return Sys.write(fd, bytes, length); },
    nullptr, nullptr};

// Source bytes taken a call: what their text may take fits the write buffer.
constexpr size_t Chunk = HostBufferBytes - TextSlack;
static_assert(TextRoom(Chunk) <= HostBufferBytes, "a chunk's text must fit the write buffer");

bool Write(Job& job, size_t length) {
  if (posix::WriteAll(TextIo, job.temp.fd, job.writeBuffer, length)) return true;
  NoteFailure(job, nullptr, errno);
  return false;
}

}  // namespace

bool ConvertToText(Job& job, std::string* message) {
  if (job.source < 0) job.source = OpenDocument(job);
  if (job.source < 0 || !MakeTarget(job)) {
    *message = OpenErrorMessage + Reason(job);
    return false;
  }
  TextState state;
  BeginText(state);
  const char* failed = nullptr;
  // What was read to judge its kind comes first.
  if (job.head > 0 && !Write(job, ConvertText(state, job.readBuffer, job.head, job.writeBuffer))) {
    failed = TranslationErrorMessage;
  }
  for (bool end = job.headWhole; failed == nullptr && !end;) {
    if (Interrupted) {
      job.interrupted = true;
      failed = TranslationErrorMessage;
      break;
    }
    const ssize_t n = Sys.read(job.source, job.readBuffer, Chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      NoteFailure(job, nullptr, errno);
      failed = TranslationErrorMessage;
      break;
    }
    end = n == 0;
    const size_t length =
        ConvertText(state, job.readBuffer, static_cast<size_t>(n), job.writeBuffer);
    if (!Write(job, length)) {
      failed = TranslationErrorMessage;
      break;
    }
  }
  if (failed == nullptr && !Write(job, EndText(state, job.writeBuffer))) {
    failed = CloseErrorMessage;
  }
  *message = failed != nullptr ? failed + Reason(job) : CompleteMessage;
  return failed == nullptr;
}

}  // namespace tree
