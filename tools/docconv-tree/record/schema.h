// The record's schema: its tables, its marks (the application id, so that
// a file of another program is never taken for a record, and the schema's
// version in user_version), what a file's first bytes say of it before
// SQLite opens it, and the upgrades from older versions.
#ifndef DOCCONV_TOOLS_DOCCONV_TREE_RECORD_SCHEMA_H
#define DOCCONV_TOOLS_DOCCONV_TREE_RECORD_SCHEMA_H

#include <stddef.h>
#include <stdint.h>

struct sqlite3;

namespace tree {

inline constexpr int64_t RecordApplicationId = 0x64637472;  // "dctr"
// 2: the search index (search/index.h) added.
inline constexpr int64_t RecordSchemaVersion = 2;

// What the first bytes of a file say, before SQLite reads it.
enum class Header {
  Empty,         // no bytes: a record that was never made, or nothing
  NotSqlite,     // another program's file
  Cut,           // SQLite's first bytes, then too few for its header
  OtherProgram,  // an SQLite database of another program
  Record,        // ours, of the version in *version
};
// The header is SQLite's first 100 bytes; length is how many there are.
Header ReadHeader(const unsigned char* bytes, size_t length, int64_t* version);

// Makes the tables and sets the marks, in the transaction that is open:
// SQLite's code.
int MakeSchema(sqlite3* db);
// Upgrades a record of an older version to this one, in the transaction
// that is open: SQLite's code.
int UpgradeSchema(sqlite3* db, int64_t from);

}  // namespace tree

#endif
