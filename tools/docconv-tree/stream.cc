// One document converted to standard output.
#include "tools/docconv-tree/stream.h"

#include <stdio.h>
#include <unistd.h>

#include <memory>
#include <new>
#include <string>
#include <utility>

#include "tools/docconv-tree/document.h"
#include "tools/docconv-tree/paths.h"
#include "tools/docconv-tree/system.h"
#include "tools/docconv-tree/task.h"

namespace tree {

void ConvertToStandardOutput(const Options& o, const Plan& plan, Tree& tree) {
  // No temporary: what is written to the stream stays written.
  Entry& e = tree.entries[0];
  if (e.outcome != Outcome::Pending) return;  // left out
  std::unique_ptr<uint8_t[]> buffers(new (std::nothrow) uint8_t[2 * HostBufferBytes]);
  std::string message = "not enough memory";
  Job job;
  job.document = &e;
  job.sourceFolder = plan.sourceFd;
  job.sourceStream = plan.sourceStream;
  job.targetStream = STDOUT_FILENO;
  job.readBuffer = buffers.get();
  job.writeBuffer = buffers.get() + HostBufferBytes;
  if (buffers && LookAt(job, &e.content, &message)) {
    e.looked = true;
    if (e.content != ContentKind::Document && o.others == Others::Skip) {
      e.outcome = Outcome::LeftOut;
      e.message = KindName(e.content);
      Sys.close(job.source);
      return;
    }
    SetMaking(o, e.content, job);
    // Readable text is asked for: a file that is no document and no text
    // has none to give, and is not written to the stream as it is.
    if (o.to != Format::Target && job.making == Making::Copy && e.content != ContentKind::Text) {
      Sys.close(job.source);
      Fail(e, std::string("is no document and no text (") + KindName(e.content) +
                  "): no readable text to write");
      fprintf(stderr, "%s: %s: %s\n", Program, Escape(tree.Path(e)).c_str(), e.message.c_str());
      return;
    }
    if (MakesHtml(job.making)) job.sourcePath = tree.Path(e);
    if (ConvertDocument(job, &message)) {
      e.size = static_cast<off_t>(job.bytesRead);
      e.outcome = job.making == Making::Copy ? Outcome::Copied : Outcome::Converted;
      e.message = message;
      e.warnings = std::move(job.warnings);
      for (const std::string& warning : e.warnings) {
        fprintf(stderr, "%s: %s: warning: %s\n", Program, Escape(tree.Path(e)).c_str(),
                warning.c_str());
      }
      // A file that is no document is copied as it is, and the run says so.
      if (e.outcome == Outcome::Copied) {
        fprintf(stderr, "%s: %s: copied as it is (%s)\n", Program, Escape(tree.Path(e)).c_str(),
                KindName(e.content));
      }
      return;
    }
  }
  if (job.source >= 0) Sys.close(job.source);
  // A stop is no failure of the document: it stays not converted, and the
  // run ends by the signal.
  if (job.interrupted) {
    fprintf(stderr,
            "%s: interrupted before %s was converted; what standard output has of it is "
            "incomplete\n",
            Program, Escape(tree.Path(e)).c_str());
    return;
  }
  e.outcome = Outcome::Failed;
  e.message = message;
  fprintf(stderr, "%s: %s: %s\n", Program, Escape(tree.Path(e)).c_str(), message.c_str());
}

}  // namespace tree
