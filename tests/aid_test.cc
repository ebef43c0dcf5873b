// docconv-tree's finding aid, on records made through the record's own API
// in a scratch folder, of a small archive whose targets are there too:
// documents converted in the target convention and as HTML, a program
// copied, a document that failed, a conflict, a document gone and one
// removed, two documents of the same bytes, a name with '<', '&', '"' and
// bytes that are not UTF-8, and a folder's record below the top one's. The
// listing's rows and totals against the record; the pages written, read
// back with libxml2's HTML parser, every link leading to a file, checked
// by tidy; a folder of many rows on a page of its own; the pages that are
// never written over; the folder's times; and docconv-tree --index's exit
// statuses and refusals.
#include "tools/docconv-tree/finding_aid/aid.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <libxml/HTMLparser.h>
#include <libxml/xpath.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "tests/scratch.h"
#include "tools/docconv-tree/digest.h"
#include "tools/docconv-tree/exports/carried.h"
#include "tools/docconv-tree/finding_aid/listing.h"
#include "tools/docconv-tree/finding_aid/pages.h"
#include "tools/docconv-tree/record/record.h"
#include "tools/docconv-tree/record/rows.h"

namespace {

using tree::FileRow;
using tree::OutcomeRow;
using tree::Record;

using scratch::PercentDecoded;
using scratch::Quoted;
using scratch::Ran;
using scratch::ReadBytes;
using scratch::Scratch;
using scratch::Sh;
using scratch::WriteBytes;

// Names a document the way the record does, by the SHA-256 of its bytes. The records are filled
// through it and the duplicate group is looked up through it, so both sides of that check agree on
// the digest.
std::string Sha256(const std::string& bytes) {
  return tree::DigestOf(tree::DigestKind::Sha256, bytes.data(), bytes.size());
}

// ---- the archive and its records ---------------------------------------------

constexpr int64_t Second = 1000000000;
constexpr int64_t First = 1709283600 * Second;  // 2024-03-01 09:00 UTC
// In nanoseconds, like the record's times. RunOf steps one nanosecond for each file, so runs a
// week apart can't overlap and the latest outcome of a path is always from the later run.
constexpr int64_t Week = 7 * 86400 * Second;
constexpr int64_t Dated = 536457600 * Second;  // 1987-01-01 00:00 UTC

// Each \xe9 is a lone byte of 0x80 or above with no continuation byte after it, which is not valid
// UTF-8. The 't' and the '.' that follow are no hex digits, so each escape ends where it should.
const std::string OddName = "letters/An <Ode> & \"Odds\" \xe9t\xe9.doc";
// The name as read back from a parsed page: the parser has already undone the escapes of '<', '&'
// and '"', so those stand plain, while the two bytes that are not UTF-8 appear as %E9. The folder
// is not part of it.
const std::string OddShown = "An <Ode> & \"Odds\" %E9t%E9.doc";
const char* const NoRead = "Error in Translation (Input/output error)";

// One file of a run, from which RunOf makes an outcome row and, where there is a target to hold, a
// file row. document is the source's bytes and made the target's; an empty target means that
// nothing is written.
struct Noted {
  std::string path, target, format, kind, outcome, message, title;
  int64_t mtime;  // days after Dated
  std::string document, made;
  bool forget = false;  // a run removed its target and its record entry
};

// Makes one finished run in folder's record without running a converter: the targets are written
// to disk, but a source gives only its size and digest and is never written. It returns void
// because the ASSERT macros need that; a failed one leaves this function only, and the caller goes
// on.
void RunOf(const std::string& folder, const std::string& format, int64_t at,
           const std::vector<Noted>& files) {
  // The result is not looked at, since a second run into the same folder finds it there already.
  // Only the last part of the path is made, so the run for converted/ has to come before the one
  // for converted/disk1.
  mkdir(folder.c_str(), 0755);
  Record r;
  ASSERT_TRUE(r.OpenForRun(folder)) << r.failure().message;
  ASSERT_TRUE(r.StartRun(
      tree::RunStart{"1.0.0", "-q /srv/archive " + folder, "/srv/archive", folder, format}));
  for (const Noted& n : files) {
    OutcomeRow o;
    o.path = n.path;
    o.format = n.format;
    o.kind = n.kind;
    o.size = static_cast<int64_t>(n.document.size());
    // Days are turned into nanoseconds after Dated: 10 gives 1987-01-11 00:00 UTC.
    o.mtimeNs = Dated + n.mtime * 86400 * Second;
    // A failed document gets no digest, which the listing test then expects to see as an empty
    // one.
    if (n.outcome != "failed") o.sha256 = Sha256(n.document);
    o.outcome = n.outcome;
    o.message = n.message;
    // Gives each outcome of the run a time of its own, in the order of the table.
    o.atNs = at++;
    std::optional<FileRow> file;
    if (!n.target.empty()) {
      WriteBytes(folder + "/" + n.target, n.made);
      o.target = n.target;
      // Only these two outcomes give the record a file row. A conflict still has its target
      // written and named in the outcome, but no file row, so the entry of an earlier conversion
      // stays the one held.
      if (n.outcome == "converted" || n.outcome == "copied") {
        FileRow f;
        f.path = n.path;
        f.format = n.format;
        f.kind = n.kind;
        f.size = *o.size;
        f.mtimeNs = *o.mtimeNs;
        f.sha256 = o.sha256;
        f.target = n.target;
        f.targetSize = static_cast<int64_t>(n.made.size());
        // The recorded time is the source's own; nothing here sets it on the file that was
        // written.
        f.targetMtimeNs = *o.mtimeNs;
        f.targetSha256 = Sha256(n.made);
        f.convertedNs = o.atNs;
        f.title = n.title;
        file = f;
      }
    }
    // The target was written again just above, so it is there to be unlinked; the true passed to
    // Note then drops its entry from the record too.
    if (n.forget) unlink((folder + "/" + n.target).c_str());
    r.Note(o, file, n.forget);
  }
  // The counts are left at their defaults, not added up from files, so totals that the tests check
  // can't come from here.
  ASSERT_TRUE(r.EndRun(tree::Ending::Complete, tree::Counts{})) << r.failure().message;
}

// converted/: a run in the target convention, one as HTML a week later,
// and disk1/'s run of its own.
std::string MakeArchive(const Scratch& s) {
  const std::string top = s / "converted";
  // welcome is the source of two documents, which makes the archive's one group of duplicates.
  // Some last letters have their high bit set: 0xF3 is 's' (0x73) plus 0x80, and 0xE7 is 'g'
  // (0x67) plus 0x80.
  const std::string welcome = "Dear member\xf3,\r\n", spring = "The sprin\xe7 meeting.\r\n";
  // The length 6 is given because the fourth byte is zero, where a string made from the literal
  // alone would end. With the 100 bytes after it the program is 106 bytes long.
  const std::string game = std::string("MZ\x90\x00\x03\x00", 6) + std::string(100, '\x01');
  RunOf(top, "target", First,
        {{"letters/welcome.doc", "letters/welcome.doc", "target", "document", "converted", "",
          "Dear members,", 10, welcome, "Dear members,\x14\r\n\x1a"},
         {"letters/spring.doc", "letters/spring.doc", "target", "document", "converted", "",
          "The spring meeting.", 20, spring, "The spring meeting.\x14\r\n\x1a"},
         {"letters/copy of welcome.doc", "letters/copy of welcome.doc", "target", "document",
          "converted", "", "Dear members,", 30, welcome, "Dear members,\x14\r\n\x1a"},
         {OddName, OddName, "target", "document", "converted", "", "Odes <&>", 40, "Ode\xf3\r\n",
          "Odes\x14\r\n\x1a"},
         {"programs/GAME.EXE", "programs/GAME.EXE", "target", "binary", "copied", "", "", 50, game,
          game},
         {"reports/broken.doc", "", "target", "document", "failed", NoRead, "", 60, "x", ""},
         {"old/gone.doc", "old/gone.doc", "target", "document", "converted", "", "Gone", 70,
          "Gon\xe5\r\n", "Gone\x14\r\n\x1a"},
         {"old/removed.doc", "old/removed.doc", "target", "document", "converted", "", "R", 80,
          "\xd2\r\n", "R\x14\r\n\x1a"}});
  // Four things happen to files of the first run: welcome.doc gains a second target, spring.doc is
  // in conflict, gone.doc loses its source but keeps its target, and removed.doc is forgotten.
  // That last row says "target" although the run is HTML, because its entry was stored under that
  // format.
  RunOf(top, "html", First + Week,
        {{"letters/welcome.doc", "letters/welcome.doc.html", "html", "document", "converted", "",
          "Dear members,", 10, welcome, "<!DOCTYPE html>\n"},
         {"letters/spring.doc", "letters/spring.doc.html", "html", "document", "conflict",
          "the document and its target both changed since their conversion", "", 21, spring,
          "edited"},
         {"old/gone.doc", "", "html", "document", "gone", "", "", 70, "", ""},
         {"old/removed.doc", "old/removed.doc", "target", "document", "removed", "", "", 80, "", "",
          true}});
  // This folder has a record of its own, whose paths are relative to disk1. The listing must find
  // it below the top one and put disk1/ before them.
  RunOf(top + "/disk1", "target", First + 2 * Week,
        {{"a.doc", "a.doc", "target", "document", "converted", "", "A", 5, "\xc1\r\n",
          "A\x14\r\n\x1a"}});
  return top;
}

// Reads the listing of a top folder that must hold a record. Both checks are EXPECTs, so after a
// failure the caller still gets a listing, perhaps an empty one.
tree::Listing ListingOf(const std::string& top) {
  bool any = false;
  tree::Listing listing;
  const tree::RecordFailure failed = tree::ReadListing(top, &any, &listing);
  EXPECT_FALSE(failed) << failed.message;
  EXPECT_TRUE(any);
  return listing;
}

TEST(Listing, HasEveryFileOfTheRecordsFolderByFolderWithItsLatestOutcome) {
  Scratch s;
  const tree::Listing listing = ListingOf(MakeArchive(s));
  std::vector<std::string> shown;
  for (const tree::AidFolder& folder : listing.folders) {
    for (const tree::AidRow& row : folder.rows) {
      // Flattens a row to one line, so that a difference in order, title or links shows up in a
      // single comparison. A row with no links ends at the last bar, and an empty title leaves two
      // spaces between its bars.
      std::string line = folder.path + " | " + row.name + " | " + row.kind + " | " + row.outcome +
                         " | " + row.title + " |";
      for (const auto& [label, target] : row.links) line += " " + label + "=" + target;
      shown.push_back(line);
    }
  }
  // Folders and names come in byte order, capitals before small letters: "An", "copy", "spring",
  // "welcome". a.doc of disk1's own record stands among the others with its target as disk1/a.doc,
  // and old/removed.doc is absent.
  const std::vector<std::string> expected = {
      "disk1 | a.doc | document | converted | A | target=disk1/a.doc",
      "letters | An <Ode> & \"Odds\" \xe9t\xe9.doc | document | converted | Odes <&> | target=" +
          OddName,
      "letters | copy of welcome.doc | document | converted | Dear members, | target=letters/copy "
      "of welcome.doc",
      // The conflict is the latest outcome; the target convention's target
      // stays the one the record holds.
      "letters | spring.doc | document | conflict | The spring meeting. | "
      "target=letters/spring.doc",
      "letters | welcome.doc | document | converted | Dear members, | "
      "HTML=letters/welcome.doc.html "
      "target=letters/welcome.doc",
      "old | gone.doc | document | gone | Gone | target=old/gone.doc",
      "programs | GAME.EXE | binary | copied |  | copy=programs/GAME.EXE",
      "reports | broken.doc | document | failed |  |",
  };
  EXPECT_EQ(shown, expected);
  // reports is the last folder in that order, and broken.doc its only row.
  const tree::AidRow& broken = listing.folders.back().rows.front();
  EXPECT_EQ(broken.message, NoRead);
  EXPECT_EQ(broken.sha256, "");

  const tree::AidTotals& t = listing.totals;
  // Eight files: one in disk1, four in letters and one each in old, programs and reports. All but
  // GAME.EXE are documents, hence seven.
  EXPECT_EQ(t.files, 8u);
  EXPECT_EQ(t.documents, 7u);
  // Added up from the rows, not written as a number, so this holds the total to what the listing
  // shows; a row without a size adds nothing.
  int64_t bytes = 0;
  for (const tree::AidFolder& folder : listing.folders) {
    for (const tree::AidRow& row : folder.rows) bytes += row.size.value_or(0);
  }
  EXPECT_EQ(t.bytes, bytes);
  EXPECT_EQ(t.copies, (std::vector<std::pair<std::string, size_t>>{{"binary", 1}}));
  // Failed and conflicts first.
  EXPECT_EQ(t.outcomes,
            (std::vector<std::pair<std::string, size_t>>{
                {"failed", 1}, {"conflict", 1}, {"converted", 4}, {"copied", 1}, {"gone", 1}}));
  // Day 5 is a.doc's and day 70 gone.doc's. removed.doc, of day 80, would be the latest if it
  // still counted.
  EXPECT_EQ(t.earliestNs, Dated + 5 * 86400 * Second);
  EXPECT_EQ(t.latestNs, Dated + 70 * 86400 * Second);
  ASSERT_EQ(t.duplicates.size(), 1u);
  EXPECT_EQ(t.duplicates[0].first, Sha256("Dear member\xf3,\r\n"));
  EXPECT_EQ(t.duplicates[0].second.size(), 2u);
  // Two runs into the top folder and one into disk1.
  EXPECT_EQ(listing.runs.size(), 3u);
}

// ---- the pages ---------------------------------------------------------------

class Page {
 public:
  // Parses with errors and warnings kept quiet and the network off. Bad markup can therefore still
  // give a document: finding faults in it is left to tidy, and this class only reads content.
  explicit Page(const std::string& html)
      : doc_(htmlReadMemory(html.data(), static_cast<int>(html.size()), nullptr, "UTF-8",
                            HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET)) {
    if (doc_ != nullptr) context_ = xmlXPathNewContext(doc_);
  }
  // The context points into the document, so it is freed first. Both calls accept null, which is
  // what they get when parsing gave nothing.
  ~Page() {
    xmlXPathFreeContext(context_);
    xmlFreeDoc(doc_);
  }
  // Each Page owns its two libxml2 objects; a copy would free them a second time.
  Page(const Page&) = delete;
  Page& operator=(const Page&) = delete;
  bool parsed() const { return doc_ != nullptr; }
  // Gives the text of each node that an XPath expression selects, elements and attributes alike,
  // with entities already resolved. A bad expression and one that matches nothing both give an
  // empty list, so tests check the size before they index.
  std::vector<std::string> Texts(const std::string& path) const {
    std::vector<std::string> texts;
    xmlXPathObjectPtr r =
        xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(path.c_str()), context_);
    if (r != nullptr && r->nodesetval != nullptr) {
      for (int i = 0; i < r->nodesetval->nodeNr; ++i) {
        // libxml2 hands over a new string each time, which is copied and must then be freed with
        // xmlFree. A null becomes an empty text, so the number of texts still equals the number of
        // nodes.
        xmlChar* text = xmlNodeGetContent(r->nodesetval->nodeTab[i]);
        texts.push_back(text != nullptr ? reinterpret_cast<const char*>(text) : "");
        xmlFree(text);
      }
    }
    xmlXPathFreeObject(r);
    return texts;
  }

 private:
  htmlDocPtr doc_;
  xmlXPathContextPtr context_ = nullptr;
};

// Asks the shell, whose "command -v" exits with 0 only for a command it can find. program goes in
// unquoted and so must be a plain word.
bool Have(const std::string& program) {
  return system(("command -v " + program + " > /dev/null 2>&1").c_str()) == 0;
}

// tidy's verdict on a page: "" where it reports nothing.
std::string Tidy(const Scratch& s, const std::string& page) {
  // tidy exits with 0 when it has nothing to report, 1 for warnings and 2 for errors, so a mere
  // warning already gives a text here and fails the test.
  const Ran r = Sh(s, "tidy -e -q " + Quoted(page));
  return r.status == 0 ? "" : "status " + std::to_string(r.status) + ": " + r.err;
}

TEST(Pages, ListEveryRowWithLinksThatLeadToFilesAndPassTidy) {
  Scratch s;
  const std::string top = MakeArchive(s);
  std::string why;
  ASSERT_TRUE(tree::WriteFindingAid(top, &why)) << why;
  const std::string html = ReadBytes(top + "/index.html");
  // The page must be pure ASCII, so it reads the same whatever encoding a browser assumes. The
  // cast matters: where char is signed, a byte such as 0xE9 is negative and would pass as less
  // than 0x80.
  for (const char c : html) ASSERT_LT(static_cast<uint8_t>(c), 0x80);
  Page page(html);
  ASSERT_TRUE(page.parsed());
  EXPECT_EQ(page.Texts("//tbody/tr").size(), 8u);
  const std::vector<std::string> names = page.Texts("//td[@class='name']");
  ASSERT_EQ(names.size(), 8u);
  // Row 0 is disk1's a.doc; the odd name is the first of letters, so it is at 1 here and in the
  // two columns below.
  EXPECT_EQ(names[1], OddShown);
  EXPECT_EQ(page.Texts("//td[@class='title']")[1], "Odes <&>");
  EXPECT_EQ(page.Texts("//td[@class='path']")[1], tree::CarriedText(OddName));
  // Every link of the rows leads to a file of the tree, relative to the page.
  const std::vector<std::string> hrefs = page.Texts("//td[@class='links']/a/@href");
  // Eight again, but not one for each row: welcome.doc has two links, broken.doc has none and the
  // other six rows have one each.
  EXPECT_EQ(hrefs.size(), 8u);
  for (const std::string& href : hrefs) {
    struct stat info;
    EXPECT_EQ(stat((top + "/" + PercentDecoded(href)).c_str(), &info), 0) << href;
  }
  // The duplicates link to their rows.
  const std::vector<std::string> ids = page.Texts("//tbody/tr/@id");
  // These links are of the form "#id" within the same page; substr(1) drops the '#' before the id
  // is looked up.
  for (const std::string& href : page.Texts("//ul[@class='duplicates']//a/@href")) {
    EXPECT_NE(std::find(ids.begin(), ids.end(), href.substr(1)), ids.end()) << href;
  }
  const std::vector<std::string> totals = page.Texts("//dl[@class='totals']/dd");
  ASSERT_EQ(totals.size(), 7u);
  EXPECT_EQ(totals[0], "8");
  EXPECT_EQ(totals[2], "7");
  EXPECT_EQ(totals[3], "binary: 1");
  EXPECT_EQ(totals[4], "failed: 1, conflict: 1, converted: 4, copied: 1, gone: 1");
  EXPECT_EQ(totals[5], "1987-01-06 00:00 to 1987-03-12 00:00");
  EXPECT_EQ(totals[6], "2 files in 1 group of the same SHA-256");
  // Comes last so that all the checks above run without tidy too. On a developer's machine its
  // absence only skips the test; where CI is set it fails, so the check can't drop out unnoticed
  // there.
  if (!Have("tidy")) {
    if (getenv("CI") != nullptr) FAIL() << "tidy is missing, but CI must run this (.ci/packages)";
    GTEST_SKIP() << "tidy is missing (Debian package tidy)";
  }
  EXPECT_EQ(Tidy(s, top + "/index.html"), "");
}

// A record of a run that found no file: a whole page all the same.
TEST(Pages, OfARecordOfNoFile) {
  Scratch s;
  RunOf(s / "converted", "target", First, {});
  std::string why;
  ASSERT_TRUE(tree::WriteFindingAid(s / "converted", &why)) << why;
  Page page(ReadBytes(s / "converted/index.html"));
  EXPECT_EQ(page.Texts("//tbody/tr").size(), 0u);
  EXPECT_EQ(page.Texts("//dl[@class='totals']/dd").front(), "0");
  if (Have("tidy")) {
    EXPECT_EQ(Tidy(s, s / "converted/index.html"), "");
  }
}

TEST(Pages, PutAFolderOfManyRowsOnAPageOfItsOwnAndTakeItBackLater) {
  Scratch s;
  const std::string top = MakeArchive(s);
  std::string why;
  tree::FindingAidSettings settings;
  // Only letters, with its four rows, is over three; the other four folders have one row each and
  // stay on the index.
  settings.rowsPerPage = 3;
  ASSERT_TRUE(tree::WriteFindingAid(top, &why, nullptr, settings)) << why;
  Page index(ReadBytes(top + "/index.html"));
  EXPECT_EQ(index.Texts("//tbody/tr").size(), 4u);  // letters' 4 are on their own page
  const std::vector<std::string> folders = index.Texts("//nav//a/@href");
  // letters is the second folder, so its link takes the place of "#d2" and the anchors after it
  // keep their numbers. Its page is index-1.html, not index-2.html.
  EXPECT_EQ(folders, (std::vector<std::string>{"#d1", "index-1.html", "#d3", "#d4", "#d5"}));
  Page letters(ReadBytes(top + "/index-1.html"));
  EXPECT_EQ(letters.Texts("//tbody/tr").size(), 4u);
  EXPECT_EQ(letters.Texts("//h2"), (std::vector<std::string>{"letters"}));
  // The duplicates' links on the index lead to that page.
  for (const std::string& href : index.Texts("//ul[@class='duplicates']//a/@href")) {
    // The 13 characters are "index-1.html#": the page's name and the '#' before the row's id. Both
    // duplicates are in letters, so each link has to leave the index.
    EXPECT_EQ(href.compare(0, 13, "index-1.html#"), 0) << href;
  }
  if (Have("tidy")) {
    EXPECT_EQ(Tidy(s, top + "/index-1.html"), "");
  }
  // With the default settings all eight rows fit on the index again, and the page made by the call
  // before has to be taken away.
  ASSERT_TRUE(tree::WriteFindingAid(top, &why)) << why;
  struct stat info;
  EXPECT_NE(stat((top + "/index-1.html").c_str(), &info), 0) << "a page no longer needed stays";
  EXPECT_EQ(Page(ReadBytes(top + "/index.html")).Texts("//tbody/tr").size(), 8u);
}

TEST(Pages, KeepTheFoldersTimes) {
  Scratch s;
  const std::string top = MakeArchive(s);
  // Access and modification time, both set to a date long past. Making or replacing a page changes
  // the folder's modification time, so it can only still be 1987 afterwards if the writer puts it
  // back.
  const struct timespec times[2] = {{Dated / Second, 0}, {Dated / Second, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, top.c_str(), times, 0), 0);
  std::string why;
  ASSERT_TRUE(tree::WriteFindingAid(top, &why)) << why;
  struct stat info;
  ASSERT_EQ(stat(top.c_str(), &info), 0);
  EXPECT_EQ(info.st_mtim.tv_sec, Dated / Second);
  // Written again over the page of before.
  ASSERT_TRUE(tree::WriteFindingAid(top, &why)) << why;
  ASSERT_EQ(stat(top.c_str(), &info), 0);
  EXPECT_EQ(info.st_mtim.tv_sec, Dated / Second);
}

// What is never written over, nor written at all.
TEST(Pages, AreRefusedWhereTheirNamesAreTakenOrThereIsNoRecord) {
  Scratch s;
  std::string why;
  bool noRecord = false;
  mkdir((s / "empty").c_str(), 0755);
  // noRecord tells this refusal from the others, so that a caller can answer it differently.
  EXPECT_FALSE(tree::WriteFindingAid(s / "empty", &why, &noRecord));
  EXPECT_TRUE(noRecord);
  EXPECT_NE(why.find("no record of conversions in"), std::string::npos) << why;

  const std::string top = MakeArchive(s);
  // Another program's page.
  WriteBytes(top + "/index.html", "<html>my own index</html>\n");
  // noRecord is still true from the call before, so the check after this one also shows that the
  // call sets it back to false.
  EXPECT_FALSE(tree::WriteFindingAid(top, &why, &noRecord));
  EXPECT_FALSE(noRecord);
  EXPECT_NE(why.find("is no page of a finding aid of docconv-tree"), std::string::npos) << why;
  EXPECT_EQ(ReadBytes(top + "/index.html"), "<html>my own index</html>\n");
  // A folder of that name.
  unlink((top + "/index.html").c_str());
  mkdir((top + "/index.html").c_str(), 0755);
  EXPECT_FALSE(tree::WriteFindingAid(top, &why));
  // The name has to be free again, because the next run writes its target there as a file.
  rmdir((top + "/index.html").c_str());
  // A target of the record.
  RunOf(top, "target", First + 3 * Week,
        {{"index.html", "index.html", "target", "text", "copied", "", "", 1, "<p>", "<p>"}});
  EXPECT_FALSE(tree::WriteFindingAid(top, &why));
  EXPECT_NE(why.find("is a target of the record"), std::string::npos) << why;
  EXPECT_EQ(ReadBytes(top + "/index.html"), "<p>");
  // A damaged record.
  const std::string other = s / "damaged";
  mkdir(other.c_str(), 0755);
  // The 16 bytes are the header string of an SQLite file with its closing zero, which the explicit
  // length keeps. The file thus starts like a database but has no valid content after that, and
  // the message must name it.
  WriteBytes(other + "/" + tree::RecordName, std::string("SQLite format 3\0", 16) + "junk");
  EXPECT_FALSE(tree::WriteFindingAid(other, &why));
  EXPECT_NE(why.find(tree::RecordName), std::string::npos) << why;
}

// ---- docconv-tree --index ----------------------------------------------------

TEST(Index, WritesThePagesAndTellsItsExitStatus) {
  Scratch s;
  const std::string tree = Quoted(DOCCONV_TREE);
  mkdir((s / "empty").c_str(), 0755);
  Ran r = Sh(s, tree + " --index " + Quoted(s / "empty"));
  EXPECT_EQ(r.status, 2);
  // Compared whole, not searched for a part, so any change to this message has to be made here
  // too.
  EXPECT_EQ(r.err, "docconv-tree: no record of conversions in '" + s / "empty" +
                       "' or below it (docconv-record.sqlite): it is written by a run into a "
                       "target folder\n");
  const std::string top = MakeArchive(s);
  r = Sh(s, tree + " --index " + Quoted(top));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out + r.err, "");
  EXPECT_EQ(Page(ReadBytes(top + "/index.html")).Texts("//tbody/tr").size(), 8u);
  // A folder it cannot write into: nothing of it there, exit 1.
  if (geteuid() != 0) {
    chmod(top.c_str(), 0555);
    unlink((top + "/index.html").c_str());
    r = Sh(s, tree + " --index " + Quoted(top));
    // Write permission comes back before anything is checked, since without it no entry of the
    // folder can be removed.
    chmod(top.c_str(), 0755);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot make a temporary file"), std::string::npos) << r.err;
  }
  // Each line breaks one rule of the command line, and --index with --premis is tried in both
  // orders. S and T are never made: the complaint must be about the options, not about a folder
  // that isn't there.
  const struct {
    const char* line;
    const char* says;
  } refusals[] = {
      {"--index -j 4 T", "'-j' is an option of a run, not of --index"},
      {"--index --to html T", "'--to' is an option of a run, not of --index"},
      {"--index S T", "--index needs one name: TARGET_DIR"},
      {"--index --premis T", "--index goes alone, with no export"},
      {"--premis --index T", "--index goes alone, with no export"},
      {"--index --agent A T", "--agent goes with --premis or --premis-json"},
  };
  for (const auto& refusal : refusals) {
    // The line goes in unquoted so that the shell splits it into separate arguments. All of these
    // end with 2, the status of a missing record as well, while the failed write above gave 1.
    r = Sh(s, tree + " " + refusal.line);
    EXPECT_EQ(r.status, 2) << refusal.line;
    EXPECT_NE(r.err.find(refusal.says), std::string::npos) << refusal.line << ": " << r.err;
  }
}

}  // namespace
