// Prepared statements over SQLite.
#include "tools/docconv-tree/record/database.h"

#include <sqlite3.h>

namespace tree {

// Wraps one SQLite prepared statement: Prepare, then bind, Step, read the columns of a row, and
// Reset before the next use. The binders hand SQLite pointers into the caller's strings, so those
// strings must stay unchanged until the step is done. The object owns its handle and gives it up
// here, and the one-shot queries at the end rely on this to clean up on every return.
Statement::~Statement() {
  Finalize();
}

int Statement::Prepare(sqlite3* db, const char* sql) {
  // Frees the statement of an earlier Prepare, which would otherwise leak when its pointer is
  // overwritten.
  Finalize();
  return sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement_, nullptr);
}

void Statement::Finalize() {
  sqlite3_finalize(statement_);
  // Cleared so that a second Finalize, as from the destructor, passes null, which SQLite ignores.
  statement_ = nullptr;
}

void Statement::Int(int i, int64_t value) {
  sqlite3_bind_int64(statement_, i, value);
}

void Statement::Int(int i, const std::optional<int64_t>& value) {
  if (value) {
    sqlite3_bind_int64(statement_, i, *value);
  } else {
    sqlite3_bind_null(statement_, i);
  }
}

void Statement::Text(int i, const std::string& text) {
  sqlite3_bind_text64(statement_, i, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
}

void Statement::TextOrNull(int i, const std::string& text) {
  if (text.empty()) {
    sqlite3_bind_null(statement_, i);
  } else {
    Text(i, text);
  }
}

// A string's data is never a null pointer, so an empty path is a blob of
// no bytes, not NULL.
void Statement::Blob(int i, const std::string& bytes) {
  sqlite3_bind_blob64(statement_, i, bytes.data(), bytes.size(), SQLITE_STATIC);
}

void Statement::BlobOrNull(int i, const std::string& bytes) {
  if (bytes.empty()) {
    sqlite3_bind_null(statement_, i);
  } else {
    Blob(i, bytes);
  }
}

void Statement::Null(int i) {
  sqlite3_bind_null(statement_, i);
}

int Statement::Step() {
  return sqlite3_step(statement_);
}

void Statement::Reset() {
  sqlite3_reset(statement_);
  // sqlite3_reset keeps the bindings, so without this the statement would go on pointing at
  // strings that may be gone.
  sqlite3_clear_bindings(statement_);
}

bool Statement::IsNull(int column) const {
  return sqlite3_column_type(statement_, column) == SQLITE_NULL;
}

int64_t Statement::Int(int column) const {
  return sqlite3_column_int64(statement_, column);
}

std::optional<int64_t> Statement::OptionalInt(int column) const {
  // The type is asked before the value is read, as SQLite reads a NULL as 0 and the two would look
  // alike.
  if (IsNull(column)) return std::nullopt;
  return Int(column);
}

double Statement::Real(int column) const {
  return sqlite3_column_double(statement_, column);
}

std::string Statement::String(int column) const {
  // The pointer is fetched before the length, the order SQLite advises, so that the length is of
  // the form just fetched. A blob of no bytes comes back as a null pointer, like NULL.
  const void* bytes = sqlite3_column_blob(statement_, column);
  const int length = sqlite3_column_bytes(statement_, column);
  if (bytes == nullptr || length <= 0) return std::string();
  return std::string(static_cast<const char*>(bytes), static_cast<size_t>(length));
}

int Execute(sqlite3* db, const char* sql) {
  return sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

namespace {

template <typename Read>
int QueryOne(sqlite3* db, const char* sql, Read read) {
  Statement s;
  int rc = s.Prepare(db, sql);
  if (rc != SQLITE_OK) return rc;
  rc = s.Step();
  if (rc == SQLITE_ROW) {
    read(s);
    return SQLITE_OK;
  }
  // A query without a row is an error here, and read is not called, so the caller's value keeps
  // what it held.
  return rc == SQLITE_DONE ? SQLITE_ERROR : rc;
}

}  // namespace

int QueryInt(sqlite3* db, const char* sql, int64_t* value) {
  return QueryOne(db, sql, [value](const Statement& s) { *value = s.Int(0); });
}

int QueryText(sqlite3* db, const char* sql, std::string* value) {
  return QueryOne(db, sql, [value](const Statement& s) { *value = s.String(0); });
}

}  // namespace tree
