// The bag's tag files and the search index, room by room: names as
// manifests carry them (RFC 8493's percent-encoding, and bytes that are no
// UTF-8), bag-info.txt written and read back, the words of a search as an
// FTS5 query, and the index as the record's note writer keeps it: a text
// replaced, a path forgotten, an older record given the index.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <functional>
#include <string>

#include "tests/scratch.h"
#include "tools/docconv-tree/bag/bag_info.h"
#include "tools/docconv-tree/bag/encoding.h"
#include "tools/docconv-tree/record/record.h"
#include "tools/docconv-tree/record/schema.h"
#include "tools/docconv-tree/search/index.h"
#include "tools/docconv-tree/search/search.h"

namespace {

using tree::FileRow;
using tree::OutcomeRow;
using tree::Record;

// One path in both forms: the label a failed check prints, the raw bytes as a file system may give
// them, and the text a manifest line must carry for them.
struct Named {
  const char* what;
  std::string bytes, line;
};

// Only the percent sign, CR, LF and bytes outside valid UTF-8 turn into %XX; a tab and well-formed
// UTF-8 pass unchanged. An ill-formed sequence is encoded byte by byte, so the surrogate ED A0 80
// becomes %ED%A0%80.
TEST(ManifestPath, EncodesWhatRfc8493AsksAndEveryByteThatIsNoUtf8) {
  const Named cases[] = {
      {"a plain name", "data/Club letters/Welcome.doc", "data/Club letters/Welcome.doc"},
      {"a percent sign", "data/100% sure.doc", "data/100%25 sure.doc"},
      {"a line feed", "data/new\nline.doc", "data/new%0Aline.doc"},
      {"a carriage return and CR LF", "data/a\rb\r\n.doc", "data/a%0Db%0D%0A.doc"},
      {"a tab, kept", "data/tab\there.doc", "data/tab\there.doc"},
      {"UTF-8, kept", "data/Brief an M\xc3\xbcller.doc", "data/Brief an M\xc3\xbcller.doc"},
      {"Latin-1 letters", "data/\xe9t\xe9.doc", "data/%E9t%E9.doc"},
      {"a cut sequence", "data/a\xc3", "data/a%C3"},
      {"an overlong slash", "data/\xc0\xaf", "data/%C0%AF"},
      {"a surrogate", "data/\xed\xa0\x80", "data/%ED%A0%80"},
      {"four bytes", "data/\xf0\x9f\x93\x84.doc", "data/\xf0\x9f\x93\x84.doc"},
  };
  for (const Named& c : cases) {
    EXPECT_EQ(tree::ManifestPath(c.bytes), c.line) << c.what;
    EXPECT_TRUE(tree::IsUtf8(tree::ManifestPath(c.bytes))) << c.what;
    // The round trip works because the percent sign is itself encoded: "100% sure" travels as
    // "100%25 sure", and no literal percent can be taken for the start of an escape.
    EXPECT_EQ(tree::DecodedPath(tree::ManifestPath(c.bytes)), c.bytes) << c.what;
  }
}

TEST(BagInfo, WritesItsFieldsAndKeepsThoseOfTheOptionsFromTheBag) {
  tree::BagInfo info;
  info.sourceOrganization = "Stadtarchiv M\xc3\xbcsterstadt";
  info.externalIdentifier = "acc-1987-04";
  info.baggingDate = "2024-03-01";
  info.softwareAgent = "docconv-tree 1.0.0";
  // Bytes and file count are joined by a period in Payload-Oxum, here 1408.4. The contact name
  // stays unset, and the expected text has no line for it.
  info.payloadBytes = 1408;
  info.payloadFiles = 4;
  const std::string text = tree::BagInfoText(info);
  EXPECT_EQ(text,
            "Source-Organization: Stadtarchiv M\xc3\xbcsterstadt\n"
            "External-Identifier: acc-1987-04\n"
            "Bagging-Date: 2024-03-01\n"
            "Bag-Software-Agent: docconv-tree 1.0.0\n"
            "Payload-Oxum: 1408.4\n");
  // A run again: what it gives wins, what it does not give is kept.
  tree::BagInfo again;
  // Set before the old text is read, so TakeBagFields meets one filled field, which it must leave
  // alone, and an empty organization, which it must fill.
  again.externalIdentifier = "acc-1987-05";
  tree::TakeBagFields(text, &again);
  EXPECT_EQ(again.sourceOrganization, info.sourceOrganization);
  EXPECT_EQ(again.contactName, "");
  EXPECT_EQ(again.externalIdentifier, "acc-1987-05");
  // Another tool's folded or CR LF lines are read by their first line.
  tree::BagInfo other;
  // The three blanks after the colon and the CR before the line feed must both be stripped from
  // the value.
  tree::TakeBagFields("Contact-Name:   A. Archivist\r\nPayload-Oxum: 1.1\r\n", &other);
  EXPECT_EQ(other.contactName, "A. Archivist");
}

// BagFieldProblem returns null for a good value. An empty value, a control character (even a tab),
// a leading blank and a byte that is no UTF-8 are each refused.
TEST(BagInfo, RefusesAFieldThatIsNoOneLineOfUtf8) {
  const struct {
    const char* value;
    bool good;
  } cases[] = {{"Stadtarchiv", true},   {"M\xc3\xbcller & Co", true}, {"", false},
               {"two\nlines", false},   {"carriage\rreturn", false},  {"a\ttab", false},
               {"Latin-1 \xe9", false}, {" leading blank", false}};
  for (const auto& c : cases) {
    EXPECT_EQ(tree::BagFieldProblem(c.value) == nullptr, c.good) << c.value;
  }
}

// In quotes FTS5 reads a word as a string, so AND, NEAR, a leading minus or a colon lose their
// meaning as syntax. A quote inside a word is doubled: "hi" with its quotes becomes """hi""".
// Blank input gives an empty query.
TEST(SearchQuery, MakesEachWordAStringOfItsOwn) {
  const struct {
    const char* words;
    const char* query;
  } cases[] = {
      {"meeting", "\"meeting\""},
      {"  spring\tmeeting \n", "\"spring\" \"meeting\""},
      {"AND OR NOT NEAR", "\"AND\" \"OR\" \"NOT\" \"NEAR\""},
      {"-x a* ^b c:d", "\"-x\" \"a*\" \"^b\" \"c:d\""},
      {"say \"hi\"", "\"say\" \"\"\"hi\"\"\""},
      {"   ", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(tree::SearchQuery(c.words), c.query) << c.words;
}

TEST(SearchIndex, TakesTheFirstLineThatHoldsTextForATitle) {
  EXPECT_EQ(tree::FirstLine("\n  \n\f\n  Minutes of the meeting  \nrest"),
            "Minutes of the meeting");
  EXPECT_EQ(tree::FirstLine(""), "");
  EXPECT_EQ(tree::FirstLine(" \n\t\n"), "");
  // A paragraph is one line: its first words.
  const std::string paragraph(30, 'x');
  // Four words of 30 and three blanks make 123 bytes. The cut falls back to a blank, keeping three
  // words, or 92 bytes, before the dots.
  const std::string longer = paragraph + " " + paragraph + " " + paragraph + " " + paragraph;
  EXPECT_EQ(tree::FirstLine(longer), paragraph + " " + paragraph + " " + paragraph + "...");
  // One long word is cut at a character's start.
  std::string umlauts;
  // Sixty letters of two bytes make 120 bytes with no blank to cut at; the first 100 bytes hold
  // exactly 50 whole letters.
  for (int i = 0; i < 60; ++i) umlauts += "\xc3\xbc";
  const std::string cut = tree::FirstLine(umlauts);
  EXPECT_EQ(cut, umlauts.substr(0, 100) + "...");
}

using scratch::Scratch;

// Every row of a query, columns joined by '|', rows by '\n'.
std::string Query(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  std::string out;
  // Opened without the create flag, so a record that was never written shows up as an error and
  // not as a new, empty database.
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    // SQLite may hand back a handle even when opening fails, and it has to be closed all the same.
    sqlite3_close(db);
    return "error: open";
  }
  sqlite3_stmt* s = nullptr;
  int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr);
  // The first pass enters on the OK of the prepare call, later ones on a row. If preparing failed,
  // the loop is skipped and the error is told below.
  while (rc == SQLITE_OK || rc == SQLITE_ROW) {
    rc = sqlite3_step(s);
    if (rc != SQLITE_ROW) break;
    if (!out.empty()) out += '\n';
    for (int c = 0; c < sqlite3_column_count(s); ++c) {
      if (c > 0) out += '|';
      const unsigned char* text = sqlite3_column_text(s, c);
      if (text != nullptr) out += reinterpret_cast<const char*>(text);
    }
  }
  // The message must be fetched before the statement and the connection go. It replaces any rows
  // read so far, so an empty result means success without text.
  if (rc != SQLITE_DONE) out = std::string("error: ") + sqlite3_errmsg(db);
  sqlite3_finalize(s);
  sqlite3_close(db);
  return out;
}

// A row for a converted document. The digests are fillers of the right length, since these tests
// look only at the paths and the index.
FileRow TextRow(const std::string& path, const std::string& text) {
  FileRow f;
  f.path = path;
  f.format = "text";
  f.kind = "document";
  f.sha256 = std::string(64, 'a');
  f.target = path + ".txt";
  f.targetSha256 = std::string(64, 'b');
  f.convertedNs = 1700000000000000000;
  f.searchText = text;
  return f;
}

OutcomeRow Converted(const std::string& path, const std::string& word = "converted") {
  OutcomeRow o;
  o.path = path;
  o.format = "text";
  o.outcome = word;
  return o;
}

// One whole run, from opening to ending, with the notes made in between. The record is a local,
// gone before the caller queries the file. A failed ASSERT leaves this function only, so the
// caller's checks still run.
void RunOnRecord(const std::string& folder, const std::function<void(Record&)>& notes) {
  Record r;
  ASSERT_TRUE(r.OpenForRun(folder)) << r.failure().message;
  ASSERT_TRUE(r.StartRun({"1.0.0", "--to text a b", "a", "b", "text"}));
  notes(r);
  ASSERT_TRUE(r.EndRun(tree::Ending::Complete, tree::Counts{})) << r.failure().message;
}

// Which documents hold a word, as the index says.
std::string Holding(const std::string& file, const std::string& word) {
  // The index row and its path are tied by rowid and id. The word goes into the SQL as it stands,
  // inside both kinds of quotes, so it must hold neither.
  return Query(file,
               "SELECT CAST(k.path AS TEXT) FROM texts JOIN text_keys AS k ON k.id = texts.rowid "
               "WHERE texts MATCH '\"" +
                   word + "\"' ORDER BY k.path");
}

TEST(SearchIndex, ReplacesATextConvertedAgainAndForgetsOneRemoved) {
  Scratch scratch;
  const std::string file = scratch.root() + "/" + tree::RecordName;
  RunOnRecord(scratch.root(), [](Record& r) {
    r.Note(Converted("spring.doc"), TextRow("spring.doc", "The spring meeting of the club."));
    r.Note(Converted("autumn.doc"), TextRow("autumn.doc",
                                            "\xc3\x9c"
                                            "bersicht: the autumn letter."));
    r.Note(Converted("gone.doc"), TextRow("gone.doc", "A meeting long ago."));
    // In target format: nothing indexed.
    FileRow target = TextRow("spring.doc", "never indexed");
    target.format = "target";
    // No search text is different from an empty one: this second note for spring.doc must leave
    // its first text in place, as the search for "meeting" shows, while an empty text takes the
    // document out of the index.
    target.searchText.reset();
    OutcomeRow o = Converted("spring.doc");
    o.format = "target";
    r.Note(o, target);
  });
  EXPECT_EQ(Holding(file, "meeting"), "gone.doc\nspring.doc");
  // Any case, diacritics folded.
  EXPECT_EQ(Holding(file, "UBERSICHT"), "autumn.doc");
  EXPECT_EQ(Holding(file,
                    "\xc3\xbc"
                    "bersicht"),
            "autumn.doc");
  EXPECT_EQ(Holding(file, "indexed"), "");
  EXPECT_EQ(Query(file, "SELECT first_line FROM texts ORDER BY rowid LIMIT 1"),
            "The spring meeting of the club.");

  RunOnRecord(scratch.root(), [](Record& r) {
    r.Note(Converted("spring.doc"), TextRow("spring.doc", "The spring fair of the club."));
    // An empty row with true as the last argument is how a removal is noted; the path's text must
    // go with it.
    r.Note(Converted("gone.doc", "removed"), {}, true);
    // Converted again into no text at all (a copy of a program now).
    r.Note(Converted("autumn.doc"), TextRow("autumn.doc", ""));
  });
  EXPECT_EQ(Holding(file, "meeting"), "");
  EXPECT_EQ(Holding(file, "fair"), "spring.doc");
  EXPECT_EQ(Holding(file, "autumn"), "");
  // Only spring.doc is left. Both tables are counted, so a key without a text, or a text without a
  // key, would show.
  EXPECT_EQ(Query(file, "SELECT count(*) FROM text_keys"), "1");
  EXPECT_EQ(Query(file, "SELECT count(*) FROM texts"), "1");
  // FTS5 takes this insert as a command to check its own index. It yields no row when all is well
  // and an error otherwise, hence the empty string.
  EXPECT_EQ(Query(file, "INSERT INTO texts(texts) VALUES('integrity-check')"), "");
  EXPECT_EQ(Query(file, "PRAGMA integrity_check"), "ok");
}

TEST(SearchIndex, IsAddedToARecordOfTheFirstVersionWhatItHeldKept) {
  Scratch scratch;
  const std::string file = scratch.root() + "/" + tree::RecordName;
  // Noted without search text, so the file row is all this run leaves to be kept.
  RunOnRecord(scratch.root(), [](Record& r) {
    FileRow f = TextRow("old.doc", "");
    f.searchText.reset();
    r.Note(Converted("old.doc"), f);
  });
  // As the first version made it: no index.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  // Dropping both index tables and setting the version back to 1 makes the next OpenForRun meet an
  // older record and bring it up to date.
  EXPECT_EQ(sqlite3_exec(db, "DROP TABLE texts; DROP TABLE text_keys; PRAGMA user_version = 1",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  // Closed before the next run, which opens the same file on a connection of its own.
  sqlite3_close(db);
  RunOnRecord(scratch.root(),
              [](Record& r) { r.Note(Converted("new.doc"), TextRow("new.doc", "A new letter.")); });
  EXPECT_EQ(Query(file, "PRAGMA user_version"), std::to_string(tree::RecordSchemaVersion));
  EXPECT_EQ(Query(file, "SELECT CAST(path AS TEXT) FROM files ORDER BY path"), "new.doc\nold.doc");
  EXPECT_EQ(Holding(file, "letter"), "new.doc");
}

}  // namespace
