// Opening and checking the record's database.
#include "tools/docconv-tree/record/open.h"

#include <sqlite3.h>
#include <stdlib.h>

#include <string>

#include "tools/docconv-tree/record/database.h"

namespace tree {
namespace {

// How long a statement waits for another program's lock (a reader of a
// record in rollback mode) before it fails.
constexpr int BusyMs = 10000;

}  // namespace

RecordFailure FailureOfHeader(Header header, int64_t version, const std::string& path) {
  switch (header) {
    case Header::NotSqlite:
    case Header::OtherProgram:
      return RecordFailed(RecordError::NotARecord, path);
    case Header::Cut:
      return RecordFailed(RecordError::Damaged, path);
    case Header::Record:
      if (version > RecordSchemaVersion) {
        return RecordFailed(RecordError::Newer, path, std::string(), version);
      }
      break;
    case Header::Empty:
      break;
  }
  return RecordFailure{};
}

int ReadHeaderOf(const std::string& path, unsigned char (&bytes)[100], size_t* length) {
  sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr);
  if (vfs == nullptr) return SQLITE_ERROR;
  sqlite3_file* file = static_cast<sqlite3_file*>(calloc(1, static_cast<size_t>(vfs->szOsFile)));
  if (file == nullptr) return SQLITE_NOMEM;
  int flags = 0;
  int rc = vfs->xOpen(vfs, path.c_str(), file, SQLITE_OPEN_READONLY | SQLITE_OPEN_MAIN_DB, &flags);
  if (rc == SQLITE_OK) {
    sqlite3_int64 size = 0;
    rc = file->pMethods->xFileSize(file, &size);
    *length = size < 0 ? 0 : size < 100 ? static_cast<size_t>(size) : 100;
    if (rc == SQLITE_OK && *length > 0) {
      rc = file->pMethods->xRead(file, bytes, static_cast<int>(*length), 0);
    }
  }
  if (file->pMethods != nullptr) file->pMethods->xClose(file);
  free(file);
  return rc;
}

RecordFailure FailureOf(sqlite3* db, int rc, const std::string& path) {
  return RecordFailedBySqlite(rc, db != nullptr ? sqlite3_system_errno(db) : 0, path);
}

RecordFailure OpenConnection(const std::string& path, int flags, sqlite3** db,
                             const std::string& uri) {
  *db = nullptr;
  const int rc = sqlite3_open_v2(uri.empty() ? path.c_str() : uri.c_str(), db,
                                 flags | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    RecordFailure failed = FailureOf(*db, rc, path);
    sqlite3_close_v2(*db);
    *db = nullptr;
    return failed;
  }
  sqlite3_extended_result_codes(*db, 1);
  sqlite3_busy_timeout(*db, BusyMs);
  sqlite3_db_config(*db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  // No statement can damage the file on purpose (writable_schema and the like).
  sqlite3_db_config(*db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  return RecordFailure{};
}

RecordFailure CheckConnection(sqlite3* db, const std::string& path, int64_t* version,
                              bool quickCheck) {
  std::string verdict;
  int rc = SQLITE_OK;
  // The tables the decisions are read from are checked; the search
  // index's are not, for they hold every text of a text run (most of the
  // file): a damaged page of theirs is told by the query that meets it.
  for (const char* table : {"runs", "files", "outcomes", "text_keys"}) {
    if (!quickCheck) break;
    int64_t there = 0;
    rc = QueryInt(
        db,
        (std::string("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = '") +
         table + "'")
            .c_str(),
        &there);
    if (rc == SQLITE_OK && there != 0) {
      rc = QueryText(db, (std::string("PRAGMA quick_check(") + table + ")").c_str(), &verdict);
    }
    if (rc != SQLITE_OK) return FailureOf(db, rc, path);
    if (there != 0 && verdict != "ok") return RecordFailed(RecordError::Damaged, path);
  }
  int64_t id = 0;
  rc = QueryInt(db, "PRAGMA application_id", &id);
  if (rc == SQLITE_OK) rc = QueryInt(db, "PRAGMA user_version", version);
  if (rc != SQLITE_OK) return FailureOf(db, rc, path);
  if (id != RecordApplicationId) return RecordFailed(RecordError::NotARecord, path);
  if (*version > RecordSchemaVersion) {
    return RecordFailed(RecordError::Newer, path, std::string(), *version);
  }
  if (*version < 1) return RecordFailed(RecordError::Damaged, path);
  return RecordFailure{};
}

void CheckpointOnClose(sqlite3* db) {
  sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
}

}  // namespace tree
