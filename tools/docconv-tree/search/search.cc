// The search of the records' index of texts.
#include "tools/docconv-tree/search/search.h"

#include <sqlite3.h>
#include <stdio.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tools/docconv-tree/paths.h"
#include "tools/docconv-tree/record/below.h"
#include "tools/docconv-tree/record/database.h"
#include "tools/docconv-tree/record/reader.h"
#include "tools/docconv-tree/search/index.h"
#include "tools/docconv-tree/summary.h"
#include "tools/docconv-tree/types.h"

namespace tree {
namespace {

// Turns the words into a quoted FTS5 query, runs it on each record found at or below a folder, and
// merges the hits into one ranked list on standard output. Search gathers every hit before it
// prints one, so a record that cannot be opened or searched ends the run with a message and no
// partial list. The columns of this statement are read by number in Search, so their order must
// match there.
const char HitsSql[] =
    "SELECT f.target, k.path, f.title, texts.first_line, "
    "snippet(texts, 1, '[', ']', '...', 12), texts.rank "
    "FROM texts JOIN text_keys AS k ON k.id = texts.rowid "
    "LEFT JOIN files AS f ON f.path = k.path AND f.format = k.format "
    "WHERE texts MATCH ?1 ORDER BY texts.rank LIMIT ?2";

struct Hit {
  std::string path, title, snippet;
  double rank;  // bm25: the lower, the better
};

int Say(int status, const std::string& message) {
  fprintf(stderr, "%s: %s\n", Program, message.c_str());
  return status;
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// A snippet on one line: its line ends and other control bytes as blanks,
// none at its ends.
std::string OneLine(std::string text) {
  for (char& c : text) {
    // Tabs and line ends would break the tab-separated output line; bytes of 0x80 and above stay,
    // so UTF-8 passes unharmed. Runs of blanks are not joined.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  }
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

}  // namespace

// Quotes inside a word are doubled, as FTS5 strings need: the words say "hi" -x become "say"
// """hi""" "-x". Strings side by side are an implied AND in FTS5.
std::string SearchQuery(const std::string& words) {
  std::string query;
  for (size_t i = 0; i < words.size();) {
    while (i < words.size() && IsBlank(words[i])) ++i;
    if (i == words.size()) break;
    std::string word;
    while (i < words.size() && !IsBlank(words[i])) {
      if (words[i] == '"') word += '"';
      word += words[i++];
    }
    query += (query.empty() ? "\"" : " \"") + word + "\"";
  }
  return query;
}

int Search(const std::string& top, const std::string& words, long limit) {
  const std::string query = SearchQuery(words);
  if (query.empty()) return Say(ExitRefused, "--search needs words to look for");
  std::vector<FoundRecord> records;
  if (const RecordFailure failed = FindRecords(top, &records)) {
    return Say(ExitRefused, failed.message);
  }
  if (records.empty()) {
    return Say(ExitRefused, "no record of conversions in '" + Escape(top) + "' or below it (" +
                                RecordName + "): it is written by a run into a target folder");
  }
  std::vector<Hit> hits;
  size_t indexed = 0;
  for (const FoundRecord& found : records) {
    RecordReader reader;
    if (!reader.Open(found.path, false)) return Say(ExitRefused, reader.failure().message);
    sqlite3* db = reader.database();
    // A record of before the index, or of runs in target format only.
    int64_t texts = 0;
    if (!HasTextIndex(db) || QueryInt(db, "SELECT count(*) FROM text_keys", &texts) != SQLITE_OK ||
        texts == 0) {
      continue;
    }
    // Counts records that could be searched, whether or not they match, so that having no index at
    // all is told apart from finding nothing.
    ++indexed;
    Statement s;
    int rc = s.Prepare(db, HitsSql);
    if (rc == SQLITE_OK) {
      s.Text(1, query);
      // The limit holds for each record alone; the best hits overall are still among those
      // gathered, since none can rank higher in the merged list than in its own record's.
      s.Int(2, static_cast<int64_t>(limit));
      while ((rc = s.Step()) == SQLITE_ROW) {
        Hit h;
        // The target's path, below TARGET_DIR; the document's where the
        // record has lost the conversion's row.
        h.path = s.IsNull(0) ? s.String(1) : s.String(0);
        if (!found.folder.empty()) h.path = found.folder + "/" + h.path;
        h.title = s.String(2).empty() ? s.String(3) : s.String(2);
        h.snippet = OneLine(s.String(4));
        h.rank = s.Real(5);
        hits.push_back(std::move(h));
      }
    }
    // Holds either the failure of Prepare or the code that ended the loop; only SQLITE_DONE means
    // that all rows were read.
    if (rc != SQLITE_DONE) {
      return Say(ExitRefused, "cannot search the record '" + Escape(found.path) + "' for " +
                                  Escape(words) + ": " + sqlite3_errmsg(db));
    }
  }
  if (indexed == 0) {
    return Say(ExitRefused,
               "the records in '" + Escape(top) +
                   "' index no text: a run with --to text or --to html makes the index");
  }
  // The ranks come from separate databases, each scored on its own texts, and are compared as they
  // are. Equal ranks keep the order in which the records were found.
  std::stable_sort(hits.begin(), hits.end(),
                   [](const Hit& a, const Hit& b) { return a.rank < b.rank; });
  if (hits.size() > static_cast<size_t>(limit)) hits.resize(static_cast<size_t>(limit));
  for (const Hit& h : hits) {
    printf("%s\t%s\t%s\n", Escape(h.path).c_str(), Escape(h.title).c_str(), h.snippet.c_str());
  }
  if (!CloseStandardOutput()) return ExitFailed;
  // An empty result is not an error message, only a status that differs from success.
  return hits.empty() ? ExitFailed : ExitConverted;
}

}  // namespace tree
