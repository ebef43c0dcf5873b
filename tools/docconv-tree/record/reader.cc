// The record read only.
#include "tools/docconv-tree/record/reader.h"

#include <errno.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <stdio.h>
#include <sys/stat.h>

#include "tools/docconv-tree/record/database.h"
#include "tools/docconv-tree/record/open.h"
#include "tools/docconv-tree/record/queries.h"
#include "tools/docconv-tree/record/schema.h"
#include "tools/docconv-tree/system.h"

namespace tree {
namespace {

// The path as an SQLite URI that marks the file immutable.
std::string ImmutableUri(const std::string& path) {
  std::string uri = "file:";
  for (const char c : path) {
    const unsigned char b = static_cast<unsigned char>(c);
    if (b <= ' ' || b >= 0x7f || c == '%' || c == '?' || c == '#') {
      char hex[4];
      snprintf(hex, sizeof hex, "%%%02X", b);
      uri += hex;
    } else {
      uri += c;
    }
  }
  return uri + "?immutable=1";
}

}  // namespace

RecordReader::~RecordReader() {
  Close();
}

void RecordReader::Close() {
  sqlite3_close_v2(db_);
  db_ = nullptr;
}

bool RecordReader::Fail(RecordFailure failure) {
  failure_ = std::move(failure);
  Close();
  return false;
}

bool RecordReader::Done(int rc) {
  if (rc == SQLITE_OK) return true;
  failure_ = FailureOf(db_, rc, path_);
  return false;
}

bool RecordReader::Open(const std::string& path, bool quickCheck) {
  Close();
  failure_ = RecordFailure{};
  path_ = path;
  struct stat info;
  if (Sys.fstatat(AT_FDCWD, path.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    return Fail(RecordFailedByErrno(errno, path_));
  }
  if (!S_ISREG(info.st_mode)) return Fail(RecordFailed(RecordError::NotARecord, path_));
  unsigned char header[100];
  size_t length = 0;
  int rc = ReadHeaderOf(path, header, &length);
  if (rc != SQLITE_OK) return Fail(FailureOf(nullptr, rc, path_));
  int64_t version = 0;
  const Header kind = ReadHeader(header, length, &version);
  // An empty file holds no record to read. The first pages of a record
  // that a run killed while it made it need that run's journal rolled
  // back, which only a run does (a reader writes nothing); of a record
  // there before, SQLite says so as it reads.
  struct stat journal;
  if (kind != Header::Record && kind != Header::Empty &&
      Sys.fstatat(AT_FDCWD, (path + "-journal").c_str(), &journal, AT_SYMLINK_NOFOLLOW) == 0 &&
      journal.st_size > 0) {
    return Fail(RecordFailed(RecordError::Unfinished, path_));
  }
  if (kind == Header::Empty) return Fail(RecordFailed(RecordError::NotARecord, path_));
  RecordFailure bad = FailureOfHeader(kind, version, path_);
  if (bad) return Fail(bad);
  bad = OpenConnection(path_, SQLITE_OPEN_READONLY, &db_);
  if (bad) return Fail(bad);
  // A record left in WAL by a run that was killed, on a medium where the
  // shared index cannot be made (a read-only copy of the tree): with no
  // WAL file beside it nothing is pending, and nothing writes it there,
  // so it is read as an immutable file.
  int64_t ignored = 0;
  rc = QueryInt(db_, "PRAGMA schema_version", &ignored);
  struct stat wal;
  if ((rc & 0xff) == SQLITE_CANTOPEN || rc == SQLITE_READONLY_CANTINIT) {
    if (Sys.fstatat(AT_FDCWD, (path + "-wal").c_str(), &wal, AT_SYMLINK_NOFOLLOW) != 0 &&
        errno == ENOENT) {
      Close();
      bad = OpenConnection(path_, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, &db_, ImmutableUri(path));
      if (bad) return Fail(bad);
    }
  }
  bad = CheckConnection(db_, path_, &version, quickCheck);
  if (bad) return Fail(bad);
  return true;
}

bool RecordReader::Runs(std::vector<RunRow>* runs) {
  return db_ != nullptr && Done(ReadRuns(db_, runs));
}

bool RecordReader::Files(const std::string* format, std::vector<FileRow>* files) {
  return db_ != nullptr && Done(ReadFiles(db_, format, files));
}

bool RecordReader::Outcomes(int64_t run, const std::function<bool(OutcomeRow&)>& each) {
  return db_ != nullptr && Done(ReadOutcomes(db_, run, each));
}

}  // namespace tree
