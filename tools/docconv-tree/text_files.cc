// A job's readable text: the document read, and its text written, through
// the job's descriptors, in constant memory. It ends as a conversion does,
// and tells its ends by the converter's own messages: the document or the
// temporary that cannot be had by "Error in Opening Files", a read or
// write that fails by "Error in Translation", the last write by "Error in
// Closing Files".
#include <string>

#include "run/messages.h"
#include "tools/docconv-tree/document.h"
#include "tools/docconv-tree/text.h"

namespace tree {
namespace {

// Source bytes taken a call: what their text may take fits the write buffer.
constexpr size_t Chunk = HostBufferBytes - TextSlack;
static_assert(TextRoom(Chunk) <= HostBufferBytes, "a chunk's text must fit the write buffer");

}  // namespace

bool ConvertToText(Job& job, std::string* message) {
  if (job.source < 0) job.source = OpenDocument(job);
  if (job.source < 0 || !MakeTarget(job)) {
    *message = OpenErrorMessage + Reason(job);
    return false;
  }
  TextState state;
  BeginText(state);
  const auto convert = [&](size_t n) {
    return WriteTarget(job, job.writeBuffer,
                       ConvertText(state, job.readBuffer, n, job.writeBuffer));
  };
  const char* failed = nullptr;
  // What was read to judge its kind comes first.
  if ((job.head > 0 && !convert(job.head)) || StreamRest(job, Chunk, convert) != Streaming::Done) {
    failed = TranslationErrorMessage;
  } else if (!WriteTarget(job, job.writeBuffer, EndText(state, job.writeBuffer))) {
    failed = CloseErrorMessage;
  }
  *message = failed != nullptr ? failed + Reason(job) : CompleteMessage;
  return failed == nullptr;
}

}  // namespace tree
