// The record's failures and their messages.
#include "tools/docconv-tree/record/failure.h"

#include <errno.h>
#include <sqlite3.h>
#include <string.h>

#include "tools/docconv-tree/paths.h"
#include "tools/docconv-tree/record/schema.h"

namespace tree {

// Turns whatever stopped work on the record into one RecordError with its message. The two
// translators below, one for errnos and one for SQLite's codes, only choose the reason and its
// detail, and both end in this function, so the wording is kept in one place. The path is escaped
// before it goes into a message. Detail appears only in the messages for CannotLock, Unwritable
// and Failed, and version only in the one for Newer; Ok gives an empty failure, which tests false.
RecordFailure RecordFailed(RecordError error, const std::string& path, const std::string& detail,
                           long long version) {
  const std::string at = "'" + Escape(path) + "'";
  const std::string kept = "; it is left as it is";
  std::string m;
  switch (error) {
    case RecordError::Ok:
      return RecordFailure{};
    case RecordError::Held:
      m = "another run holds the record " + at + ": one run at a time writes into a target folder";
      break;
    case RecordError::Busy:
      m = "another program keeps the record " + at + " locked" + kept;
      break;
    case RecordError::CannotLock:
      m = "the record " + at + " cannot be locked (" + detail +
          "): its file system locks no files, and two runs could write it at once";
      break;
    case RecordError::Damaged:
      m = "the record " + at + " is damaged" + kept +
          " (move it away, and the next run starts a new record)";
      break;
    case RecordError::NotARecord:
      m = at + " is not a record of docconv-tree" + kept;
      break;
    case RecordError::Newer:
      m = "the record " + at + " is of a newer docconv-tree (its version " +
          std::to_string(version) + ", this one's " + std::to_string(RecordSchemaVersion) + ")" +
          kept;
      break;
    case RecordError::Unwritable:
      m = "the record " + at + " cannot be written (" + detail + ")" + kept;
      break;
    case RecordError::Full:
      m = "no space is left for the record " + at + "; it keeps what it held";
      break;
    case RecordError::Unfinished:
      m = "the record " + at +
          " was left mid-write by a run that was killed; it can be read once a run into its "
          "folder has opened it";
      break;
    case RecordError::Failed:
      m = "the record " + at + " cannot be read or written (" + detail + ")";
      break;
  }
  return RecordFailure{error, m};
}

// Sorts by what the user could do about it: permissions, space, or a file system without locks. An
// errno outside these groups becomes Failed with the system's own text.
RecordFailure RecordFailedByErrno(int error, const std::string& path) {
  switch (error) {
    case EACCES:
    case EPERM:
    case EROFS:
      return RecordFailed(RecordError::Unwritable, path, strerror(error));
    case ENOSPC:
    case EDQUOT:
      return RecordFailed(RecordError::Full, path);
    case ENOLCK:
    case EOPNOTSUPP:
    case ENOSYS:
      return RecordFailed(RecordError::CannotLock, path, strerror(error));
    default:
      return RecordFailed(RecordError::Failed, path, strerror(error));
  }
}

RecordFailure RecordFailedBySqlite(int code, int systemErrno, const std::string& path) {
  // Comes first because SQLite may report a full disk as a plain I/O error: SQLITE_IOERR_WRITE
  // with ENOSPC would otherwise end as Failed. A quota used up counts as full too.
  if (systemErrno == ENOSPC || systemErrno == EDQUOT) {
    return RecordFailed(RecordError::Full, path);
  }
  // These extended codes must be tested before the mask below: SQLITE_READONLY_ROLLBACK is 776,
  // and 776 & 0xff is 8, plain SQLITE_READONLY, which would be reported as Unwritable.
  if (code == SQLITE_READONLY_ROLLBACK || code == SQLITE_READONLY_RECOVERY) {
    return RecordFailed(RecordError::Unfinished, path);
  }
  if (code == SQLITE_READONLY_DIRECTORY) {
    return RecordFailed(RecordError::Unwritable, path, "its folder cannot be written");
  }
  // The low byte of an extended code is its primary code, so one case covers all the variants:
  // SQLITE_BUSY_SNAPSHOT, 517, gives 5, SQLITE_BUSY.
  switch (code & 0xff) {
    case SQLITE_FULL:
      return RecordFailed(RecordError::Full, path);
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      return RecordFailed(RecordError::Damaged, path);
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return RecordFailed(RecordError::Busy, path);
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
      return RecordFailed(RecordError::Unwritable, path,
                          systemErrno != 0 ? strerror(systemErrno) : sqlite3_errstr(code));
    case SQLITE_CANTOPEN:
      // Only a permission errno makes this Unwritable; with another, such as ENOENT, it goes on to
      // the general failure at the end.
      if (systemErrno == EACCES || systemErrno == EPERM || systemErrno == EROFS) {
        return RecordFailed(RecordError::Unwritable, path, strerror(systemErrno));
      }
      break;
    default:
      break;
  }
  // Needs the whole code again, since the lock errors share the low byte of every other I/O error.
  // A caller that passes only primary codes never reaches these cases.
  switch (code) {
    case SQLITE_IOERR_LOCK:
    case SQLITE_IOERR_RDLOCK:
    case SQLITE_IOERR_UNLOCK:
    case SQLITE_IOERR_CHECKRESERVEDLOCK:
    case SQLITE_IOERR_SHMLOCK:
      return RecordFailed(RecordError::CannotLock, path,
                          systemErrno != 0 ? strerror(systemErrno) : sqlite3_errstr(code));
    default:
      break;
  }
  // Whatever is left gives SQLite's text, with the system's after a colon where there is an errno.
  std::string detail = sqlite3_errstr(code);
  if (systemErrno != 0) detail += std::string(": ") + strerror(systemErrno);
  return RecordFailed(RecordError::Failed, path, detail);
}

}  // namespace tree
