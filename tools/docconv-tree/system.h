// The system calls docconv-tree makes on files and folders, through one
// table. The table starts out as the system's own calls; a test may put in
// versions that fail the n-th call, once or for good, with a chosen errno,
// and so reach every error path without root, a full disk or strace.
#ifndef DOCCONV_TOOLS_DOCCONV_TREE_SYSTEM_H
#define DOCCONV_TOOLS_DOCCONV_TREE_SYSTEM_H

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

namespace tree {

struct SystemCalls {
  int (*openat)(int folderFd, const char* name, int flags, mode_t mode);
  int (*fstatat)(int folderFd, const char* name, struct stat* info, int flags);
  int (*fstat)(int fd, struct stat* info);
  DIR* (*fdopendir)(int fd);
  struct dirent* (*readdir)(DIR* dir);
  int (*closedir)(DIR* dir);
  int (*mkdirat)(int folderFd, const char* name, mode_t mode);
  int (*linkat)(int fromFd, const char* from, int toFd, const char* to, int flags);
  int (*renameat)(int fromFd, const char* from, int toFd, const char* to);
  int (*unlinkat)(int folderFd, const char* name, int flags);
  int (*fsync)(int fd);
  int (*fdatasync)(int fd);
  int (*syncfs)(int fd);
  int (*futimens)(int fd, const struct timespec times[2]);
  int (*fchmod)(int fd, mode_t mode);
  ssize_t (*read)(int fd, void* bytes, size_t length);
  ssize_t (*write)(int fd, const void* bytes, size_t length);
  int (*close)(int fd);
};

// The calls in force; every room of the tool calls through it.
extern SystemCalls Sys;
// The system's own calls, for a test to restore or to call through.
extern const SystemCalls RealSystem;

}  // namespace tree

#endif
