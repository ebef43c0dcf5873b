// The record's tables and marks. Columns beyond the first version's list
// come last in each table, so that the order of the rest stays as
// docs/record.md gives it.
#include "tools/docconv-tree/record/schema.h"

#include <sqlite3.h>
#include <string.h>

#include <string>

#include "tools/docconv-tree/record/database.h"
#include "tools/docconv-tree/search/index.h"

namespace tree {
namespace {

// Creates a record's schema in a database, brings an older one up to date, and classifies a file
// from its raw header bytes without calling SQLite. The version ReadHeader extracts has the form
// UpgradeSchema takes as its starting point. Both schema functions stop at the first SQLite error
// and leave commit or rollback to the caller, who holds the transaction.
const char Tables[] = R"(
CREATE TABLE runs(
  id INTEGER PRIMARY KEY,
  started_ns INTEGER NOT NULL,
  ended_ns INTEGER,
  version TEXT NOT NULL,
  arguments TEXT NOT NULL,
  source TEXT NOT NULL,
  target TEXT NOT NULL,
  format TEXT NOT NULL,
  ending TEXT,
  converted INTEGER, copied INTEGER, up_to_date INTEGER, newer INTEGER, edited INTEGER,
  conflicts INTEGER, gone INTEGER, removed INTEGER, failed INTEGER, skipped INTEGER,
  left_out INTEGER, files INTEGER, folders_failed INTEGER,
  host TEXT);
CREATE TABLE files(
  path BLOB NOT NULL,
  format TEXT NOT NULL,
  kind TEXT NOT NULL,
  size INTEGER NOT NULL,
  mtime_ns INTEGER NOT NULL,
  sha256 TEXT NOT NULL,
  target BLOB NOT NULL,
  target_size INTEGER NOT NULL,
  target_mtime_ns INTEGER NOT NULL,
  target_sha256 TEXT NOT NULL,
  converted_ns INTEGER NOT NULL,
  run INTEGER NOT NULL REFERENCES runs(id),
  racy INTEGER NOT NULL DEFAULT 0,
  title TEXT,
  ctime_ns INTEGER,
  target_ctime_ns INTEGER,
  target_sha512 TEXT,
  PRIMARY KEY (path, format)) WITHOUT ROWID;
CREATE TABLE outcomes(
  run INTEGER NOT NULL REFERENCES runs(id),
  path BLOB NOT NULL,
  format TEXT NOT NULL,
  kind TEXT,
  size INTEGER,
  mtime_ns INTEGER,
  sha256 TEXT,
  target BLOB,
  target_size INTEGER,
  target_mtime_ns INTEGER,
  target_sha256 TEXT,
  outcome TEXT NOT NULL,
  message TEXT,
  at_ns INTEGER NOT NULL,
  target_sha512 TEXT);
CREATE INDEX outcomes_by_file ON outcomes(path, format);
CREATE INDEX outcomes_by_run ON outcomes(run);
)";

// The bytes are widened before shifting because a byte of 0x80 or more, promoted to int, would
// overflow at 24 bits. Bytes 00 00 00 02 give 2.
uint32_t BigEndian32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | p[3];
}

}  // namespace

Header ReadHeader(const unsigned char* bytes, size_t length, int64_t* version) {
  static const char magic[] = "SQLite format 3";  // and its NUL: 16 bytes
  // Tested first, since comparing zero bytes below would count as a match and give Cut.
  if (length == 0) return Header::Empty;
  // A short file is compared only as far as it goes: the 6 bytes "SQLite" match and end as Cut,
  // while "SQLxyz" is NotSqlite.
  if (memcmp(bytes, magic, length < sizeof magic ? length : sizeof magic) != 0) {
    return Header::NotSqlite;
  }
  // Also keeps the reads below, up to byte 71, within the buffer. *version is set only when Record
  // is returned.
  if (length < 100) return Header::Cut;
  // The header's user version at 60 and application id at 68, big-endian.
  if (BigEndian32(bytes + 68) != RecordApplicationId) return Header::OtherProgram;
  *version = BigEndian32(bytes + 60);
  return Header::Record;
}

int MakeSchema(sqlite3* db) {
  int rc = Execute(db, Tables);
  if (rc == SQLITE_OK) rc = MakeTextIndex(db);
  if (rc != SQLITE_OK) return rc;
  const std::string marks = "PRAGMA application_id = " + std::to_string(RecordApplicationId) +
                            "; PRAGMA user_version = " + std::to_string(RecordSchemaVersion) + ";";
  return Execute(db, marks.c_str());
}

// Each version's step from its predecessor, and user_version set at the end.
int UpgradeSchema(sqlite3* db, int64_t from) {
  // With the current version 2, from 0 or 3 is refused before anything is changed.
  if (from < 1 || from > RecordSchemaVersion) return SQLITE_CORRUPT;
  int rc = SQLITE_OK;
  if (from < 2) rc = MakeTextIndex(db);  // 1 to 2: the search index
  // From 2 there is nothing to do; from 1 the new version is written only once the index was made.
  if (rc != SQLITE_OK || from == RecordSchemaVersion) return rc;
  const std::string version = "PRAGMA user_version = " + std::to_string(RecordSchemaVersion);
  return Execute(db, version.c_str());
}

}  // namespace tree
