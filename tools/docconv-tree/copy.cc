// A job's copy (copy.h), written through a temporary in its target folder
// as a conversion is, with its permission bits (execute included) and,
// once named, its dates.
#include "tools/docconv-tree/copy.h"

#include <errno.h>

#include <string>

#include "platform/posix/record_file.h"
#include "tools/docconv-tree/outcome.h"
#include "tools/docconv-tree/stop.h"
#include "tools/docconv-tree/system.h"

namespace tree {

bool CopyDocument(Job& job, std::string* message) {
  if (job.source < 0) job.source = OpenDocument(job);
  if (job.source < 0 || !MakeTarget(job)) {
    *message = "cannot copy it" + FailureReason(job);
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
  *message = failed != nullptr ? failed + FailureReason(job) : ListingWord(Outcome::Copied, false);
  return failed == nullptr;
}

}  // namespace tree
