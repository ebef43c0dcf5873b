// The system calls docconv-tree makes on files, folders and descriptors,
// through one table: every room calls them through Sys, never directly,
// so that a test can make any of them fail. The table starts out as the
// system's own calls; a test may put in versions that fail the n-th call,
// once or for good, with a chosen errno, and so reach every error path
// without root, a full disk or strace. What concerns the process alone
// (threads, signals, limits, the umask, the clock, randomness) is called
// directly.
#ifndef DOCCONV_TOOLS_DOCCONV_TREE_SYSTEM_H
#define DOCCONV_TOOLS_DOCCONV_TREE_SYSTEM_H

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/statfs.h>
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
  ssize_t (*pwrite)(int fd, const void* bytes, size_t length, off_t offset);
  ssize_t (*pread)(int fd, void* bytes, size_t length, off_t offset);
  int (*close)(int fd);
  int (*flock)(int fd, int operation);
  int (*syncFileRange)(int fd, off_t offset, off_t length, unsigned flags);
  int (*fadvise)(int fd, off_t offset, off_t length, int advice);
  int (*fcntl)(int fd, int command, int argument);
  int (*poll)(struct pollfd* fds, nfds_t count, int timeout);
  int (*isatty)(int fd);
  char* (*realpath)(const char* path, char* resolved);
  char* (*getcwd)(char* path, size_t size);
  int (*fstatfs)(int fd, struct statfs* info);
  int (*lockRange)(int fd, int command, struct flock* lock);  // fcntl's locks
};

// The calls in force: a process-wide table, since the system is one for
// every run in the process; only tests change it.
extern SystemCalls Sys;
// The system's own calls, for a test to restore or to call through.
extern const SystemCalls RealSystem;

}  // namespace tree

#endif
