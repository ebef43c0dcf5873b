// The table of system calls, filled with the system's own.
#include "tools/docconv-tree/system.h"

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tree {
namespace {

// openat and fcntl take an argument as a variadic one, which a table
// cannot; the others are wrapped where their types differ.
int OpenAt(int folderFd, const char* name, int flags, mode_t mode) {
  return ::openat(folderFd, name, flags, mode);
}

int Fcntl(int fd, int command, int argument) {
  return ::fcntl(fd, command, argument);
}

int LockRange(int fd, int command, struct flock* lock) {
  return ::fcntl(fd, command, lock);
}

int SyncFileRange(int fd, off_t offset, off_t length, unsigned flags) {
  return ::sync_file_range(fd, offset, length, flags);
}

}  // namespace

const SystemCalls RealSystem = {
    OpenAt,    ::fstatat,  ::fstat,    ::fdopendir,   ::readdir,       ::closedir,
    ::mkdirat, ::linkat,   ::renameat, ::unlinkat,    ::fsync,         ::fdatasync,
    ::syncfs,  ::futimens, ::fchmod,   ::read,        ::write,         ::pwrite,
    ::pread,   ::close,    ::flock,    SyncFileRange, ::posix_fadvise, Fcntl,
    ::poll,    ::isatty,   ::realpath, ::getcwd,      ::fstatfs,       LockRange,
};

SystemCalls Sys = RealSystem;

}  // namespace tree
