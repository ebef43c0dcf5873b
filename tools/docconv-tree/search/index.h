// The search index in the record: an SQLite FTS5 table, texts, of the
// readable text of every document a text run made, tokenized by FTS5's
// unicode61 with diacritics folded (so "Uber", "über" and "UBER" are one
// word), each row keyed in text_keys by its document's path (bytes, as in
// files) and format. It is written in the record's own transactions, by
// the note writer, for what a run changed only: a document converted
// again replaces its row, one removed loses it.
#ifndef DOCCONV_TOOLS_DOCCONV_TREE_SEARCH_INDEX_H
#define DOCCONV_TOOLS_DOCCONV_TREE_SEARCH_INDEX_H

#include <string>

#include "tools/docconv-tree/record/database.h"

struct sqlite3;

namespace tree {

// Makes the index's tables, in the transaction that is open: SQLite's code.
int MakeTextIndex(sqlite3* db);
// Whether the database has them (a record of the first version has not).
bool HasTextIndex(sqlite3* db);
// The first line of a text that holds more than blanks, without them at
// either end, cut to at most 200 bytes at a character's start: what a hit
// shows for a title where the record has none.
std::string FirstLine(const std::string& text);

class TextIndex {
 public:
  // Prepares its statements on db: SQLite's code.
  int Prepare(sqlite3* db);
  void Finalize();
  // A document's readable text, by its path and format: it replaces what
  // the index held of them (an empty text leaves nothing). SQLite's code.
  int Replace(const std::string& path, const std::string& format, const std::string& text);
  // What the index holds of a path and format goes. SQLite's code.
  int Forget(const std::string& path, const std::string& format);

 private:
  Statement forgetText_, forgetKey_, addKey_, addText_;
};

}  // namespace tree

#endif
