// The table of system calls, filled with the system's own.
#include "tools/docconv-tree/system.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tree {
namespace {

// openat takes its mode as a variadic argument, which a table cannot.
int OpenAt(int folderFd, const char* name, int flags, mode_t mode) {
  return ::openat(folderFd, name, flags, mode);
}

}  // namespace

const SystemCalls RealSystem = {
    OpenAt,    ::fstatat,  ::fstat,    ::fdopendir, ::readdir, ::closedir,
    ::mkdirat, ::linkat,   ::renameat, ::unlinkat,  ::fsync,   ::fdatasync,
    ::syncfs,  ::futimens, ::fchmod,   ::read,      ::write,   ::close,
};

SystemCalls Sys = RealSystem;

}  // namespace tree
