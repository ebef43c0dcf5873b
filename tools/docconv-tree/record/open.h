// Opening the record's database, and what is checked before it is used:
// its first bytes, before SQLite reads it; then SQLite's quick check, and
// its marks. A file that fails a check is left as it is: checks only read,
// and a connection that checks makes no checkpoint as it closes.
#ifndef DOCCONV_TOOLS_DOCCONV_TREE_RECORD_OPEN_H
#define DOCCONV_TOOLS_DOCCONV_TREE_RECORD_OPEN_H

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "tools/docconv-tree/record/failure.h"
#include "tools/docconv-tree/record/schema.h"

struct sqlite3;

namespace tree {

// The failure that a file's first bytes mean (none for Empty and for a
// record of this version or an older one).
RecordFailure FailureOfHeader(Header header, int64_t version, const std::string& path);
// Reads a file's first bytes through SQLite's own file layer, which keeps
// SQLite's locks on the file whole: 0, or an SQLite code.
int ReadHeaderOf(const std::string& path, unsigned char (&bytes)[100], size_t* length);

// Opens path with SQLite, the file there already (flags are SQLite's open
// flags, to which it adds its own; uri, where given, is what SQLite opens
// for path): none, or why not, with *db closed.
RecordFailure OpenConnection(const std::string& path, int flags, sqlite3** db,
                             const std::string& uri = std::string());
// The quick check and the marks of an open record: none, with the schema
// version it has in *version, or why it is no record to use.
// A reader that only looks a few rows up (a search) may leave the quick
// check out, which reads every page: a damaged page is then told by the
// query that meets it.
RecordFailure CheckConnection(sqlite3* db, const std::string& path, int64_t* version,
                              bool quickCheck = true);
// Checkpoints as the last connection closes, which a checking one does not.
void CheckpointOnClose(sqlite3* db);
// The failure of the last call on db, with SQLite's code.
RecordFailure FailureOf(sqlite3* db, int rc, const std::string& path);

}  // namespace tree

#endif
