// An export's output, buffered, to its descriptor.
#include "tools/docconv-tree/exports/output.h"

#include <errno.h>

#include "tools/docconv-tree/system.h"

namespace tree {
namespace {

// Gathers bytes until 65536 or more are pending, then writes them all out; a shorter remainder
// waits for the caller's own Flush.
constexpr size_t BufferBytes = 64 * 1024;

}  // namespace

void Output::Write(const char* bytes, size_t length) {
  if (error_ != 0) return;
  buffer_.append(bytes, length);
  if (buffer_.size() >= BufferBytes) Flush();
}

bool Output::Flush() {
  size_t done = 0;
  // A short write advances done and loops for the rest; EINTR matches no branch below, so the same
  // bytes are tried again.
  while (error_ == 0 && done < buffer_.size()) {
    const ssize_t n = Sys.write(fd_, buffer_.data() + done, buffer_.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno != EINTR) {
      error_ = errno;
    } else if (n == 0) {
      error_ = EIO;
    }
  }
  buffer_.clear();
  return error_ == 0;
}

}  // namespace tree
