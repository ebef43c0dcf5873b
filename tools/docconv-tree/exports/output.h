// What an export writes, to a descriptor (standard output), buffered, every
// write through the tool's system calls; the first failure is kept, and
// nothing more is written after it.
#ifndef DOCCONV_TOOLS_DOCCONV_TREE_EXPORTS_OUTPUT_H
#define DOCCONV_TOOLS_DOCCONV_TREE_EXPORTS_OUTPUT_H

#include <stddef.h>

#include <string>

namespace tree {

class Output {
 public:
  explicit Output(int fd) : fd_(fd) {}
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  void Write(const char* bytes, size_t length);
  void Write(const std::string& text) { Write(text.data(), text.size()); }
  // Writes what is buffered: false, with error(), where a write failed.
  bool Flush();
  // The errno of the first write that failed, 0 while none has.
  int error() const { return error_; }

 private:
  int fd_;
  int error_ = 0;
  std::string buffer_;
};

}  // namespace tree

#endif
