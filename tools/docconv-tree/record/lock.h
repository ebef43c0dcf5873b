// The run lock: one run at a time writes a record. An open-file-description
// lock (F_OFD_SETLK) on one byte of the record's file, far beyond SQLite's
// own lock bytes, held on a descriptor of the record's own for the whole
// run. It is independent of SQLite's POSIX locks, where flock would not be
// (NFS carries flock as a POSIX lock of the whole file, which would collide
// with SQLite's), is released by the kernel when the run's process dies,
// and never waits.
#ifndef DOCCONV_TOOLS_DOCCONV_TREE_RECORD_LOCK_H
#define DOCCONV_TOOLS_DOCCONV_TREE_RECORD_LOCK_H

#include <fcntl.h>

namespace tree {

// 0 once the descriptor holds the lock; EAGAIN while another holds it;
// another errno where the file system locks nothing.
int LockRecord(int fd);

}  // namespace tree

#endif
