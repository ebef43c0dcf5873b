// One document converted to standard output.
#include "tools/docconv-tree/stream.h"

#include <stdio.h>
#include <unistd.h>

#include <memory>
#include <new>
#include <string>

#include "tools/docconv-tree/document.h"
#include "tools/docconv-tree/paths.h"

namespace tree {

void ConvertToStandardOutput(const Options& o, const Plan& plan, Tree& tree) {
  Entry& e = tree.entries[0];
  if (e.outcome != Outcome::Pending) return;  // left out
  std::unique_ptr<uint8_t[]> buffers(new (std::nothrow) uint8_t[2 * HostBufferBytes]);
  std::string message = "not enough memory";
  Job job;
  job.document = &e;
  job.sourceFolder = plan.sourceFd;
  job.sourceStream = plan.sourceStream;
  job.targetStream = STDOUT_FILENO;
  job.text = o.to == Format::Text;
  job.readBuffer = buffers.get();
  job.writeBuffer = buffers.get() + HostBufferBytes;
  if (buffers && ConvertDocument(job, &message)) {
    e.outcome = Outcome::Converted;
    e.message = message;
    return;
  }
  e.outcome = Outcome::Failed;
  e.message = message;
  fprintf(stderr, "%s: %s: %s\n", Program, Escape(tree.Path(e)).c_str(), message.c_str());
}

}  // namespace tree
