// A thin layer over SQLite's C interface for the record: one prepared
// statement with its binding and reading, and a statement run once.
// Its functions that return bool answer a question: true where it is so.
#ifndef DOCCONV_TOOLS_DOCCONV_TREE_RECORD_DATABASE_H
#define DOCCONV_TOOLS_DOCCONV_TREE_RECORD_DATABASE_H

#include <stdint.h>

#include <optional>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace tree {

class Statement {
 public:
  Statement() = default;
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // SQLite's result code.
  int Prepare(sqlite3* db, const char* sql);
  void Finalize();
  bool prepared() const { return statement_ != nullptr; }

  // Parameters count from 1, as SQLite's do. Bytes are bound as they are,
  // not copied: they must outlive the step.
  void Int(int i, int64_t value);
  void Int(int i, const std::optional<int64_t>& value);
  void Text(int i, const std::string& text);
  void TextOrNull(int i, const std::string& text);  // empty: NULL
  void Blob(int i, const std::string& bytes);
  void BlobOrNull(int i, const std::string& bytes);
  // A temporary would be gone before the step.
  void Text(int, std::string&&) = delete;
  void TextOrNull(int, std::string&&) = delete;
  void Blob(int, std::string&&) = delete;
  void BlobOrNull(int, std::string&&) = delete;
  void Null(int i);

  // SQLITE_ROW, SQLITE_DONE, or an error code; Reset makes it ready again
  // and clears its parameters.
  int Step();
  void Reset();

  // Columns count from 0.
  bool IsNull(int column) const;
  int64_t Int(int column) const;
  std::optional<int64_t> OptionalInt(int column) const;
  double Real(int column) const;
  std::string String(int column) const;  // text or blob, its bytes; NULL is empty

 private:
  sqlite3_stmt* statement_ = nullptr;
};

// Runs SQL of one or more statements that return no rows: SQLite's code.
int Execute(sqlite3* db, const char* sql);
// The first column of the one row of a query, as an integer or as text;
// SQLite's code.
int QueryInt(sqlite3* db, const char* sql, int64_t* value);
int QueryText(sqlite3* db, const char* sql, std::string* value);

}  // namespace tree

#endif
