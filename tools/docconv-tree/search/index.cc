// The search index's tables and writes.
#include "tools/docconv-tree/search/index.h"

#include <sqlite3.h>

namespace tree {
namespace {

// Keeps the text of each document in two tables that must stay in step: text_keys gives a path and
// format an id, and texts holds the words under that id as its rowid. TextIndex prepares its
// statements once and runs them per document, Replace clearing the old pair through Forget before
// it adds a new one. No transaction is begun here, so a call that fails halfway leaves its first
// steps for the caller to roll back.
const char Tables[] = R"(
CREATE TABLE text_keys(
  id INTEGER PRIMARY KEY,
  path BLOB NOT NULL,
  format TEXT NOT NULL,
  UNIQUE (path, format));
CREATE VIRTUAL TABLE texts USING fts5(
  first_line UNINDEXED,
  body,
  tokenize = 'unicode61 remove_diacritics 2');
)";

// The reset comes before the code is judged, so a failed statement too can be bound and run again.
int StepOnce(Statement& s) {
  const int rc = s.Step();
  s.Reset();
  return rc == SQLITE_DONE || rc == SQLITE_ROW ? SQLITE_OK : rc;
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\f' || c == '\r' || c == '\v';
}

}  // namespace

int MakeTextIndex(sqlite3* db) {
  return Execute(db, Tables);
}

bool HasTextIndex(sqlite3* db) {
  int64_t tables = 0;
  return QueryInt(db, "SELECT count(*) FROM sqlite_master WHERE name IN ('texts', 'text_keys')",
                  &tables) == SQLITE_OK &&
         tables == 2;
}

std::string FirstLine(const std::string& text) {
  constexpr size_t Most = 100;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    size_t a = start, b = end;
    while (a < b && IsBlank(text[a])) ++a;
    while (b > a && IsBlank(text[b - 1])) --b;
    if (a < b) {
      if (b - a <= Most) return text.substr(a, b - a);
      // A paragraph is one line: its first words, cut at a blank (or at
      // a character's start where a word is that long).
      size_t cut = a + Most;
      while (cut > a && text[cut] != ' ') --cut;
      // No space was found, so the cut falls at 100 bytes and moves back over UTF-8 continuation
      // bytes: a two-byte character at offsets 99 and 100 is left out whole.
      if (cut == a) {
        cut = a + Most;
        while (cut > a && (static_cast<unsigned char>(text[cut]) & 0xc0) == 0x80) --cut;
      }
      while (cut > a && IsBlank(text[cut - 1])) --cut;
      return text.substr(a, cut - a) + "...";
    }
    start = end + 1;
  }
  return std::string();
}

int TextIndex::Prepare(sqlite3* db) {
  int rc = forgetText_.Prepare(db,
                               "DELETE FROM texts WHERE rowid IN (SELECT id FROM text_keys WHERE "
                               "path = ?1 AND format = ?2)");
  if (rc == SQLITE_OK)
    rc = forgetKey_.Prepare(db, "DELETE FROM text_keys WHERE path = ?1 AND format = ?2");
  if (rc == SQLITE_OK)
    rc = addKey_.Prepare(db, "INSERT INTO text_keys(path, format) VALUES(?1, ?2)");
  if (rc == SQLITE_OK) {
    rc = addText_.Prepare(
        db, "INSERT INTO texts(rowid, first_line, body) VALUES(last_insert_rowid(), ?1, ?2)");
  }
  return rc;
}

void TextIndex::Finalize() {
  forgetText_.Finalize();
  forgetKey_.Finalize();
  addKey_.Finalize();
  addText_.Finalize();
}

// The text goes before its key, since its rowid is found through text_keys; the other way round,
// the row in texts would stay behind.
int TextIndex::Forget(const std::string& path, const std::string& format) {
  forgetText_.Blob(1, path);
  forgetText_.Text(2, format);
  int rc = StepOnce(forgetText_);
  if (rc != SQLITE_OK) return rc;
  forgetKey_.Blob(1, path);
  forgetKey_.Text(2, format);
  return StepOnce(forgetKey_);
}

int TextIndex::Replace(const std::string& path, const std::string& format,
                       const std::string& text) {
  int rc = Forget(path, format);
  if (rc != SQLITE_OK || text.empty()) return rc;
  addKey_.Blob(1, path);
  addKey_.Text(2, format);
  // The id made here reaches addText_ through last_insert_rowid(), so no other insert on this
  // connection may come between the two.
  rc = StepOnce(addKey_);
  if (rc != SQLITE_OK) return rc;
  const std::string first = FirstLine(text);
  addText_.Text(1, first);
  addText_.Text(2, text);
  return StepOnce(addText_);
}

}  // namespace tree
