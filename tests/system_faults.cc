// The faulty table of system calls.
#include "tests/system_faults.h"

#include <errno.h>
#include <string.h>
#include <sys/stat.h>

#include <mutex>
#include <vector>

#include "tools/docconv-tree/system.h"

namespace faults {
namespace {

constexpr int Kinds = static_cast<int>(Call::Pwrite) + 1;

std::mutex Mutex;  // guards what follows, for calls from every thread
std::vector<Fault> Faults;
std::vector<int> Seen;  // calls each fault matched
int Calls[Kinds];

bool IsFolder(int fd) {
  struct stat info;
  return tree::RealSystem.fstat(fd, &info) == 0 && S_ISDIR(info.st_mode);
}

// True, with errno set, when the call is to fail.
bool Fails(Call call, const char* name, int flags = 0, int fd = -1) {
  std::lock_guard<std::mutex> lock(Mutex);
  ++Calls[static_cast<int>(call)];
  for (size_t i = 0; i < Faults.size(); ++i) {
    const Fault& f = Faults[i];
    if (f.call != call || (f.name != nullptr && (name == nullptr || strcmp(name, f.name) != 0)) ||
        (flags & f.flags) != f.flags || (f.folder && !IsFolder(fd))) {
      continue;
    }
    const int n = ++Seen[i];
    if (n == f.nth || (f.forGood && n > f.nth)) {
      errno = f.error;
      return true;
    }
  }
  return false;
}

tree::SystemCalls Faulty() {
  tree::SystemCalls calls = tree::RealSystem;
  calls.openat = [](int fd, const char* name, int flags, mode_t mode) {
    return Fails(Call::Openat, name, flags) ? -1 : tree::RealSystem.openat(fd, name, flags, mode);
  };
  calls.fstatat = [](int fd, const char* name, struct stat* info, int flags) {
    return Fails(Call::Fstatat, name) ? -1 : tree::RealSystem.fstatat(fd, name, info, flags);
  };
  calls.fstat = [](int fd, struct stat* info) {
    return Fails(Call::Fstat, nullptr, 0, fd) ? -1 : tree::RealSystem.fstat(fd, info);
  };
  calls.readdir = [](DIR * dir) -> struct dirent* {
    return Fails(Call::Readdir, nullptr) ? nullptr : tree::RealSystem.readdir(dir);
  };
  calls.mkdirat = [](int fd, const char* name, mode_t mode) {
    return Fails(Call::Mkdirat, name) ? -1 : tree::RealSystem.mkdirat(fd, name, mode);
  };
  calls.linkat = [](int from, const char* old, int to, const char* name, int flags) {
    return Fails(Call::Linkat, name) ? -1 : tree::RealSystem.linkat(from, old, to, name, flags);
  };
  calls.renameat = [](int from, const char* old, int to, const char* name) {
    return Fails(Call::Renameat, name) ? -1 : tree::RealSystem.renameat(from, old, to, name);
  };
  calls.unlinkat = [](int fd, const char* name, int flags) {
    return Fails(Call::Unlinkat, name) ? -1 : tree::RealSystem.unlinkat(fd, name, flags);
  };
  calls.fsync = [](int fd) {
    return Fails(Call::Fsync, nullptr, 0, fd) ? -1 : tree::RealSystem.fsync(fd);
  };
  calls.fdatasync = [](int fd) {
    return Fails(Call::Fdatasync, nullptr, 0, fd) ? -1 : tree::RealSystem.fdatasync(fd);
  };
  calls.syncfs = [](int fd) {
    return Fails(Call::Syncfs, nullptr, 0, fd) ? -1 : tree::RealSystem.syncfs(fd);
  };
  calls.futimens = [](int fd, const struct timespec times[2]) {
    return Fails(Call::Futimens, nullptr, 0, fd) ? -1 : tree::RealSystem.futimens(fd, times);
  };
  calls.fchmod = [](int fd, mode_t mode) {
    return Fails(Call::Fchmod, nullptr, 0, fd) ? -1 : tree::RealSystem.fchmod(fd, mode);
  };
  calls.read = [](int fd, void* bytes, size_t length) -> ssize_t {
    return Fails(Call::Read, nullptr, 0, fd) ? -1 : tree::RealSystem.read(fd, bytes, length);
  };
  calls.write = [](int fd, const void* bytes, size_t length) -> ssize_t {
    return Fails(Call::Write, nullptr, 0, fd) ? -1 : tree::RealSystem.write(fd, bytes, length);
  };
  calls.pwrite = [](int fd, const void* bytes, size_t length, off_t offset) -> ssize_t {
    return Fails(Call::Pwrite, nullptr, 0, fd) ? -1
                                               : tree::RealSystem.pwrite(fd, bytes, length, offset);
  };
  calls.close = [](int fd) {
    // The descriptor is closed all the same, as the system does.
    const int closed = tree::RealSystem.close(fd);
    return Fails(Call::Close, nullptr, 0, -1) ? -1 : closed;
  };
  calls.flock = [](int fd, int operation) {
    return Fails(Call::Flock, nullptr, 0, fd) ? -1 : tree::RealSystem.flock(fd, operation);
  };
  calls.syncFileRange = [](int fd, off_t offset, off_t length, unsigned flags) {
    return Fails(Call::SyncFileRange, nullptr, 0, fd)
               ? -1
               : tree::RealSystem.syncFileRange(fd, offset, length, flags);
  };
  return calls;
}

void Start(std::vector<Fault> faults) {
  std::lock_guard<std::mutex> lock(Mutex);
  Faults = std::move(faults);
  Seen.assign(Faults.size(), 0);
  for (int& c : Calls) c = 0;
}

}  // namespace

Scope::Scope(std::vector<Fault> faults) {
  Start(std::move(faults));
  tree::Sys = Faulty();
}

Scope::~Scope() {
  tree::Sys = tree::RealSystem;
}

int Scope::Count(Call call) const {
  std::lock_guard<std::mutex> lock(Mutex);
  return Calls[static_cast<int>(call)];
}

void Install(std::vector<Fault> faults) {
  Start(std::move(faults));
  tree::Sys = Faulty();
}

}  // namespace faults
