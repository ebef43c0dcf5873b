// Why the record cannot be used, and the one fixed message of each reason:
// a run refused for it exits 2 (the caller's concern), and the file is left
// as it is.
#ifndef DOCCONV_TOOLS_DOCCONV_TREE_RECORD_FAILURE_H
#define DOCCONV_TOOLS_DOCCONV_TREE_RECORD_FAILURE_H

#include <string>

namespace tree {

enum class RecordError {
  Ok,
  Held,        // another run holds it
  Busy,        // another program keeps it locked
  CannotLock,  // its file system locks no files
  Damaged,     // SQLite's, but not whole
  NotARecord,  // another program's file, or no file at all
  Newer,       // of a newer schema than this program knows
  Unwritable,  // cannot be made or written: permissions, a read-only file system
  Full,        // no space left
  Unfinished,  // read only, and a killed run left a transaction to roll back
  Failed,      // anything else SQLite or the system said
};

struct RecordFailure {
  RecordError error = RecordError::Ok;
  std::string message;
  explicit operator bool() const { return error != RecordError::Ok; }
};

// The failure for a record at path: detail is what the system or SQLite
// said, where the message gives it; version the newer schema's.
RecordFailure RecordFailed(RecordError error, const std::string& path,
                           const std::string& detail = std::string(), long long version = 0);
// The failure that an SQLite result code on the record means (with the
// system's errno behind it, 0 where none).
RecordFailure RecordFailedBySqlite(int code, int systemErrno, const std::string& path);
// The failure that an errno of a call on the record means.
RecordFailure RecordFailedByErrno(int error, const std::string& path);

}  // namespace tree

#endif
