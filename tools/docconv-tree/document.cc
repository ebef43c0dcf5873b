// One document's conversion, judged by what it printed, as docconv's own
// console would be read: the console lines the core wrote into the job,
// and the reason the platform noted below the core.
#include "tools/docconv-tree/document.h"

#include <string.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "run/messages.h"
#include "tools/docconv-tree/copy.h"
#include "tools/docconv-tree/core_platform.h"
#include "tools/docconv-tree/dates.h"
#include "tools/docconv-tree/html/writer.h"
#include "tools/docconv-tree/paths.h"
#include "tools/docconv-tree/system.h"
#include "tools/docconv-tree/text/writer.h"

namespace tree {

// Converted only when the run ended with "Conversion Complete" and printed
// no error line, or, for an empty document, with "Starting Conversion"
// alone and an empty target. Anything else failed, named by the first
// error message, else by the last line printed, with the system's reason
// where one is known.
bool Judge(const Job& job, std::string* message) {
  const std::string output(job.console, job.consoleLength);
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = output.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(output.substr(start, end - start));
  }
  const bool whole = start == output.size() && !job.consoleFull;
  if (start < output.size()) lines.push_back(output.substr(start));
  const std::string reason = FailureReason(job);
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    if (lines[i] == "\a") {
      *message = Escape(lines[i + 1]) + reason;
      return false;
    }
  }
  if (lines.empty()) {
    *message = "the conversion printed nothing";
    return false;
  }
  if (!whole) {
    *message = "the conversion ended mid-line";
    return false;
  }
  *message = Escape(lines.back());
  if (lines.size() == 2 && lines[0] == StartMessage && lines[1] == CompleteMessage) return true;
  struct stat info;
  if (lines.size() == 1 && lines[0] == StartMessage && job.sourceSize == 0 && job.temp.fd >= 0 &&
      Sys.fstat(job.temp.fd, &info) == 0 && info.st_size == 0) {
    return true;
  }
  *message += reason;
  return false;
}

bool ConvertDocument(Job& job, std::string* message) {
  bool converted;
  if (job.making == Making::Copy) {
    converted = CopyDocument(job, message);
  } else if (MakesHtml(job.making)) {
    converted = ConvertToHtml(job, message);
  } else if (job.making != Making::Target) {
    converted = ConvertToText(job, message);
  } else {
    RunCore(job);
    converted = Judge(job, message);
  }
  if (job.source >= 0) {
    if (converted) ReadToEnd(job, job.source);
    NoteIfChanged(job, job.source);
    Sys.close(job.source);
  }
  job.source = -1;
  // What was read is neither the file as it was nor as it is: no target is
  // named for it, and a run again converts it.
  if (converted && job.changed) {
    converted = false;
    *message = "changed while it was read";
  }
  if (job.targetStream >= 0) {
    // A stream keeps no times, and what was written to it stays written.
    if (job.temp.fd >= 0) Sys.close(job.temp.fd);
    job.temp.fd = -1;
  } else if (converted) {
    // Set last: nothing is written to the temporary after it. A named one
    // keeps its mark, its access time, until it has its name, and takes
    // that time then; its modification time is already its document's, so
    // that it is never taken for an edit, whatever becomes of its naming.
    const int error = job.temp.named ? KeepModificationTime(job.temp.fd, job.mtime)
                                     : KeepTimes(job.temp.fd, job.atime, job.mtime);
    if (error != 0) {
      converted = false;
      *message = std::string("cannot keep its dates: ") + strerror(error);
    }
  }
  if (!converted && job.targetStream < 0) job.temporaries->Discard(job.targetFolder, &job.temp);
  // The fixity of both files, from the bytes read and written.
  if (converted && job.documentDigest != nullptr && job.targetDigest != nullptr) {
    // An access copy's writer finished the document's digest for its page.
    if (job.documentSha256.empty()) {
      const char* document = job.documentDigest->Finish();
      job.documentSha256 = document != nullptr ? document : "";
    }
    const char* target = job.targetDigest->Finish();
    job.targetSha256 = target != nullptr ? target : "";
    if (job.targetSha512Digest != nullptr) {
      const char* sha512 = job.targetSha512Digest->Finish();
      job.targetSha512 = sha512 != nullptr ? sha512 : "";
    }
  }
  if (job.interrupted) message->clear();
  return converted;
}

}  // namespace tree
