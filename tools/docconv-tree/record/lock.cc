// The run lock on the record.
#include "tools/docconv-tree/record/lock.h"

#include <errno.h>

#include "tools/docconv-tree/system.h"

namespace tree {
namespace {

// SQLite's lock bytes start at 1 GiB and take 512; this is past them, and
// within the 31 bits that old lock servers carry.
constexpr off_t LockByte = 0x7ffffff0;

}  // namespace

int LockRecord(int fd) {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = LockByte;
  lock.l_len = 1;
  if (Sys.lockRange(fd, F_OFD_SETLK, &lock) == 0) return 0;
  return errno == EACCES ? EAGAIN : errno;
}

}  // namespace tree
