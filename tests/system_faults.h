// Makes chosen calls of docconv-tree's system-call table fail, the rest
// going to the system: the n-th call of a kind (counting from 1), or the
// n-th on a given name, once or for good, with a chosen errno. Shared by
// the tool's fault tests and the unit tests of its rooms.
#ifndef DOCCONV_TESTS_SYSTEM_FAULTS_H
#define DOCCONV_TESTS_SYSTEM_FAULTS_H

#include <vector>

namespace faults {

enum class Call {
  Openat,
  Fstatat,
  Fstat,
  Readdir,
  Mkdirat,
  Linkat,
  Renameat,
  Unlinkat,
  Fsync,
  Fdatasync,
  Syncfs,
  Futimens,
  Fchmod,
  Read,
  Write,
  Close,
  Flock,
  SyncFileRange,
  Pwrite
};

// Fails the calls it matches: the nth of them and, for good, every one after
// it. A name, where given, must be the name the call works on (the new one,
// for a link or a rename); flags must all be in the call's; folder limits
// it to calls on a folder's descriptor.
struct Fault {
  Call call;
  int nth;
  int error;
  bool forGood = false;
  const char* name = nullptr;
  int flags = 0;
  bool folder = false;
};

// Puts the faulty table in force (tree::Sys) for as long as it lives, and
// counts every call of every kind.
class Scope {
 public:
  explicit Scope(std::vector<Fault> faults);
  ~Scope();
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;
  // How many calls of that kind were made while it was in force.
  int Count(Call call) const;
};

// The same, for a process of its own that never restores it (a child that
// runs the whole tool and exits).
void Install(std::vector<Fault> faults);

}  // namespace faults

#endif
