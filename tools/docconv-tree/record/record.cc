// The record as a run writes it: opened, checked and locked; the run's
// row; notes through the writer; the end.
#include "tools/docconv-tree/record/record.h"

#include <errno.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tools/docconv-tree/paths.h"
#include "tools/docconv-tree/record/database.h"
#include "tools/docconv-tree/record/lock.h"
#include "tools/docconv-tree/record/open.h"
#include "tools/docconv-tree/record/queries.h"
#include "tools/docconv-tree/record/schema.h"
#include "tools/docconv-tree/system.h"

namespace tree {
namespace {

// Up to length bytes from where fd stands: how many, or -1 with errno.
ssize_t ReadFully(int fd, unsigned char* bytes, size_t length) {
  size_t got = 0;
  while (got < length) {
    const ssize_t n = Sys.read(fd, bytes + got, length - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(got);
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// WAL's shared index cannot be had on this file system.
bool SharedMemoryFailed(int rc) {
  return rc == SQLITE_IOERR_SHMOPEN || rc == SQLITE_IOERR_SHMSIZE || rc == SQLITE_IOERR_SHMMAP;
}

}  // namespace

Record::~Record() {
  Close();
}

bool Record::Fail(RecordFailure failure) {
  failure_ = std::move(failure);
  if (db_ != nullptr) sqlite3_close_v2(db_);
  db_ = nullptr;
  wal_ = false;
  // What this open made and could not finish goes, with SQLite's files
  // beside it, so that nothing is left that the next run would refuse.
  struct stat mine, named;
  if (made_ && Sys.fstat(lockFd_, &mine) == 0 &&
      Sys.fstatat(folderFd_, RecordName, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
      SameFile(mine, named)) {
    for (const char* suffix : {"-journal", "-wal", "-shm", ""}) {
      Sys.unlinkat(folderFd_, (std::string(RecordName) + suffix).c_str(), 0);
    }
  }
  Close();
  return false;
}

bool Record::FailBySqlite(int rc) {
  return Fail(FailureOf(db_, rc, path_));
}

bool Record::OpenForRun(const std::string& folder) {
  Close();
  failure_ = RecordFailure{};
  path_ = Join(folder, RecordName);
  folderFd_ = Sys.openat(AT_FDCWD, folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (folderFd_ < 0) return Fail(RecordFailedByErrno(errno, path_));
  const int flags = O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  // The record there first, and made only where there is none: a record
  // opens whatever room is left for new files.
  lockFd_ = Sys.openat(folderFd_, RecordName, flags, 0);
  if (lockFd_ < 0 && errno == ENOENT) {
    lockFd_ = Sys.openat(folderFd_, RecordName, flags | O_CREAT | O_EXCL, 0666);
    made_ = lockFd_ >= 0;
    if (lockFd_ < 0 && errno == EEXIST) lockFd_ = Sys.openat(folderFd_, RecordName, flags, 0);
  }
  if (lockFd_ < 0) {
    const int error = errno;
    if (error == ELOOP || error == EISDIR || error == ENXIO || error == ENODEV) {
      return Fail(RecordFailed(RecordError::NotARecord, path_));
    }
    // A file that cannot be written may be no record at all, which says more.
    const int reader =
        Sys.openat(folderFd_, RecordName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
    if (reader >= 0) {
      unsigned char header[100];
      const ssize_t got = ReadFully(reader, header, sizeof header);
      Sys.close(reader);
      int64_t version = 0;
      const RecordFailure bad =
          got < 0 ? RecordFailure{}
                  : FailureOfHeader(ReadHeader(header, static_cast<size_t>(got), &version), version,
                                    path_);
      if (bad) return Fail(bad);
    }
    return Fail(RecordFailedByErrno(error, path_));
  }
  struct stat info;
  if (Sys.fstat(lockFd_, &info) != 0) return Fail(RecordFailedByErrno(errno, path_));
  if (!S_ISREG(info.st_mode)) return Fail(RecordFailed(RecordError::NotARecord, path_));
  const int locked = LockRecord(lockFd_);
  if (locked == EAGAIN) {
    made_ = false;  // another run made it, or found it first
    return Fail(RecordFailed(RecordError::Held, path_));
  }
  if (locked != 0) return Fail(RecordFailed(RecordError::CannotLock, path_, strerror(locked)));

  unsigned char header[100];
  const ssize_t got = ReadFully(lockFd_, header, sizeof header);
  if (got < 0) return Fail(RecordFailedByErrno(errno, path_));
  int64_t version = 0;
  const Header kind = ReadHeader(header, static_cast<size_t>(got), &version);
  // With a journal beside it, the first page may be one of a transaction
  // that a killed run left half written (even the first, which made the
  // record: its first page is then not written yet), which SQLite rolls
  // back as it opens the file; then the file says what it is. A journal
  // of that name is SQLite's, for this file.
  struct stat journal;
  const bool halfWritten = Sys.fstatat(folderFd_, (std::string(RecordName) + "-journal").c_str(),
                                       &journal, AT_SYMLINK_NOFOLLOW) == 0 &&
                           journal.st_size > 0 && kind != Header::Empty;
  RecordFailure bad = halfWritten ? RecordFailure{} : FailureOfHeader(kind, version, path_);
  if (bad) return Fail(bad);
  bad = OpenConnection(path_, SQLITE_OPEN_READWRITE, &db_);
  if (bad) return Fail(bad);
  struct stat named;
  if (Sys.fstatat(folderFd_, RecordName, &named, AT_SYMLINK_NOFOLLOW) != 0 ||
      !SameFile(info, named)) {
    return Fail(RecordFailed(RecordError::Failed, path_, "it was replaced while it was opened"));
  }
  if (sqlite3_db_readonly(db_, "main") == 1) {
    return Fail(RecordFailed(RecordError::Unwritable, path_, strerror(EACCES)));
  }
  bool fresh = kind == Header::Empty;
  if (!fresh) {
    // A record killed while it was made is rolled back to no pages at all
    // as SQLite opens it: made again, as an empty file is. (Opening reads
    // the first page, and rolls back.)
    int64_t pages = 0;
    const int rc = QueryInt(db_, "PRAGMA page_count", &pages);
    if (rc != SQLITE_OK) return FailBySqlite(rc);
    fresh = pages == 0;
  }
  if (!fresh) {
    bad = CheckConnection(db_, path_, &version);
    if (bad) return Fail(bad);
  }
  return Prepare(fresh, version);
}

bool Record::Prepare(bool fresh, int64_t version) {
  // A new record is made in a rollback journal, so that its marks are in
  // the file itself once its first transaction commits: a record killed
  // while it was made is an empty file (once its journal is rolled back),
  // made again by the next run.
  if (fresh || version < RecordSchemaVersion) {
    int rc = Execute(db_, "BEGIN IMMEDIATE");
    if (rc == SQLITE_OK) rc = fresh ? MakeSchema(db_) : UpgradeSchema(db_, version);
    if (rc == SQLITE_OK) rc = Execute(db_, "COMMIT");
    if (rc != SQLITE_OK) {
      const RecordFailure failed = FailureOf(db_, rc, path_);
      if (!sqlite3_get_autocommit(db_)) Execute(db_, "ROLLBACK");
      return Fail(failed);
    }
  }
  if (!UseWal()) return false;
  CheckpointOnClose(db_);
  made_ = false;  // a record now, whatever happens next
  return true;
}

bool Record::UseWal() {
  std::string mode;
  int rc = QueryText(db_, "PRAGMA journal_mode = WAL", &mode);
  if (rc != SQLITE_OK) return FailBySqlite(rc);
  if (mode == "wal") {
    rc = Execute(db_, "BEGIN IMMEDIATE; COMMIT");
    if (rc == SQLITE_OK) {
      wal_ = true;
      // Commits in WAL sync only at checkpoints: a crash of the process
      // loses no commit, and one of the machine at worst the last ones,
      // never the record's consistency.
      rc = Execute(db_, "PRAGMA synchronous = NORMAL");
      return rc == SQLITE_OK || FailBySqlite(rc);
    }
    if (!SharedMemoryFailed(rc)) return FailBySqlite(rc);
    // The file system cannot map WAL's shared index (some FUSE and network
    // mounts). The file says WAL now: a connection in exclusive locking
    // mode reads it without that index, and takes it back to a rollback
    // journal, its lock held for the run.
    sqlite3_close_v2(db_);
    db_ = nullptr;
    RecordFailure bad = OpenConnection(path_, SQLITE_OPEN_READWRITE, &db_);
    if (bad) return Fail(bad);
    rc = Execute(db_, "PRAGMA locking_mode = EXCLUSIVE");
    if (rc == SQLITE_OK) rc = QueryText(db_, "PRAGMA journal_mode = DELETE", &mode);
    if (rc != SQLITE_OK) return FailBySqlite(rc);
  }
  wal_ = false;
  rc = Execute(db_, "PRAGMA synchronous = FULL");
  return rc == SQLITE_OK || FailBySqlite(rc);
}

bool Record::StartRun(const RunStart& start) {
  if (db_ == nullptr || writer_.running()) {
    failure_ = RecordFailed(RecordError::Failed, path_, "no run can start on it");
    return false;
  }
  char name[256] = "";
  if (gethostname(name, sizeof name - 1) != 0) name[0] = '\0';
  const std::string host = name;
  std::lock_guard<std::mutex> lock(dbMutex_);
  Statement s;
  int rc =
      s.Prepare(db_,
                "INSERT INTO runs(started_ns, version, arguments, source, target, format, host) "
                "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)");
  if (rc == SQLITE_OK) {
    s.Int(1, NowNs());
    s.Text(2, start.version);
    s.Text(3, start.arguments);
    s.Text(4, start.source);
    s.Text(5, start.target);
    s.Text(6, start.format);
    s.TextOrNull(7, host);
    rc = s.Step();
    if (rc == SQLITE_DONE) rc = SQLITE_OK;
  }
  if (rc != SQLITE_OK) {
    failure_ = FailureOf(db_, rc, path_);
    return false;
  }
  run_ = sqlite3_last_insert_rowid(db_);
  int error = 0;
  rc = writer_.Start(db_, &dbMutex_, run_, &error);
  if (rc != SQLITE_OK) {
    failure_ = RecordFailedBySqlite(rc, error, path_);
    return false;
  }
  return true;
}

bool Record::Files(const std::string& format, KnownFiles* files) {
  files->rows.clear();
  if (db_ == nullptr) return false;
  std::lock_guard<std::mutex> lock(dbMutex_);
  const int rc = ReadFiles(db_, &format, &files->rows);
  if (rc == SQLITE_OK) return true;
  failure_ = FailureOf(db_, rc, path_);
  return false;
}

void Record::Note(OutcomeRow outcome, std::optional<FileRow> file, bool forget) {
  if (writer_.running()) writer_.Note(std::move(outcome), std::move(file), forget);
}

RecordFailure Record::WriteFailure() const {
  int error = 0;
  const int rc = writer_.failure(&error);
  return rc == SQLITE_OK ? RecordFailure{} : RecordFailedBySqlite(rc, error, path_);
}

bool Record::EndRun(Ending ending, const Counts& counts) {
  if (db_ == nullptr || !writer_.running()) {
    if (!failure_) failure_ = RecordFailed(RecordError::Failed, path_, "no run was started on it");
    Close();
    return false;
  }
  int error = 0;
  const int written = writer_.Finish(&error);
  // A run whose notes were not all recorded is not complete, whatever it
  // says of itself.
  if (written != SQLITE_OK) {
    failure_ = RecordFailedBySqlite(written, error, path_);
    ending = Ending::Failed;
  }
  {
    std::lock_guard<std::mutex> lock(dbMutex_);
    Statement s;
    int rc = s.Prepare(db_,
                       "UPDATE runs SET ended_ns = ?1, ending = ?2, converted = ?3, copied = ?4, "
                       "up_to_date = ?5, newer = ?6, edited = ?7, conflicts = ?8, gone = ?9, "
                       "removed = ?10, failed = ?11, skipped = ?12, left_out = ?13, files = ?14, "
                       "folders_failed = ?15 WHERE id = ?16");
    if (rc == SQLITE_OK) {
      const std::string word = EndingWord(ending);
      s.Int(1, NowNs());
      s.Text(2, word);
      const int64_t values[] = {
          counts.converted, counts.copied, counts.upToDate,     counts.newer,  counts.edited,
          counts.conflicts, counts.gone,   counts.removed,      counts.failed, counts.skipped,
          counts.leftOut,   counts.files,  counts.foldersFailed};
      for (int i = 0; i < 13; ++i) s.Int(3 + i, values[i]);
      s.Int(16, run_);
      rc = s.Step();
      if (rc == SQLITE_DONE) rc = SQLITE_OK;
    }
    if (rc != SQLITE_OK && !failure_) failure_ = FailureOf(db_, rc, path_);
  }
  Close();
  return !failure_;
}

void Record::Close() {
  if (writer_.running()) {
    int error = 0;
    writer_.Finish(&error);
  }
  if (db_ != nullptr) {
    // One file again, which any SQLite opens, read-only media too; where a
    // reader holds it, it stays in WAL until the next run.
    if (wal_) Execute(db_, "PRAGMA journal_mode = DELETE");
    sqlite3_close_v2(db_);
    db_ = nullptr;
  }
  // Only now: closing it drops every POSIX lock of the process on the file.
  if (lockFd_ >= 0) Sys.close(lockFd_);
  if (folderFd_ >= 0) Sys.close(folderFd_);
  lockFd_ = folderFd_ = -1;
  made_ = wal_ = false;
  run_ = 0;
}

}  // namespace tree
