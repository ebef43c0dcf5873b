// docconv-tree --premis and --premis-json, on records made through the
// record's own API in a scratch folder, of a small archive whose files are
// there too: documents converted, a program copied, a document up to date,
// one that failed, a conversion with a warning, a conflict, the target
// convention and text, a name with '<', '&', '"' and bytes that are not
// UTF-8, and two per-folder records below the top folder's. Checked by
// tools of their own: xmllint against the official schema, sha256sum of
// the files, Python's json module, and libxml2's parser and XPath; and the
// exit status and message of each refusal. PremisDoc makes the record that
// the examples of docs/exports.md are run on.
#include <ctype.h>
#include <errno.h>
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/scratch.h"
#include "tools/docconv-tree/digest.h"
#include "tools/docconv-tree/exports/carried.h"
#include "tools/docconv-tree/exports/premis_json.h"
#include "tools/docconv-tree/record/failure.h"
#include "tools/docconv-tree/record/record.h"
#include "tools/docconv-tree/record/rows.h"

namespace {

using tree::FileRow;
using tree::OutcomeRow;
using tree::Record;
using tree::RecordName;

// ---- Scratch folders, files and commands ----

using scratch::PercentDecoded;
using scratch::Quoted;
using scratch::Ran;
using scratch::ReadBytes;
using scratch::Scratch;
using scratch::Sh;
using scratch::WriteBytes;

// Makes real records with tree::Record, runs the docconv-tree program on them through the shell,
// and compares what it prints and its exit status with what other tools make of the same files.
// MakeArchive builds the shared example out of calls to RunOf, Premis runs the XML export on it,
// and Xml reads the result by XPath. EventsOfXml and a Python script bring both exports to the
// same lines of text, so that they can be compared. The counts and event lists expected by the
// tests follow from MakeArchive's runs and have to change with them. Tests that need a tool or
// schema this system lacks are skipped.
bool Have(const std::string& program) {
  return system(("command -v " + program + " > /dev/null 2>&1").c_str()) == 0;
}

std::string Tree() {
  return Quoted(DOCCONV_TREE);
}

// Uses the program's own digest code, which is enough to fill the records. The independent check
// is the one against sha256sum further down.
std::string Sha256(const std::string& bytes) {
  return tree::DigestOf(tree::DigestKind::Sha256, bytes.data(), bytes.size());
}

// ---- The archive and its records ----

constexpr int64_t Second = 1000000000;
// Times are nanoseconds since 1970 in 64 bits: 1709283600 seconds become about 1.7e18, below the
// limit of about 9.2e18.
constexpr int64_t First = 1709283600 * Second;  // 2024-03-01 09:00 UTC
// The whole-tree runs start at First, First + Week and First + 2 * Week, that is on 1, 8 and 15
// March 2024. Within a run the files are only nanoseconds apart, which gives each a time of its
// own and fixes their order.
constexpr int64_t Week = 7 * 86400 * Second;

// The odd name: markup's own characters and Latin-1 letters.
const std::string OddName = "letters/An <Ode> & \"Odds\" \xe9t\xe9.doc";
// What the exports must print for OddName: the two bytes 0xE9 are not UTF-8 where they stand, so
// each becomes %E9, while '<', '>', '&' and '"' stay as they are, to be escaped by whoever writes
// XML or JSON.
const std::string OddCarried = "letters/An <Ode> & \"Odds\" %E9t%E9.doc";

// One file of a run, as a test writes it: its document (and target) on
// disk, and the record's rows of it.
struct Noted {
  std::string path;    // below the record's source folder
  std::string target;  // below its target folder; empty for none
  // The outcome steers RunOf: "failed" leaves out the document's checksum, "up to date" and
  // "conflict" leave the target on disk alone, and "converted" and "copied" add a file row to the
  // outcome row.
  std::string format, kind, outcome, message;
  int64_t at;
  // Besides being written to disk, these bytes give the sizes and checksums of the rows, so record
  // and files agree.
  std::string document, made;  // the bytes of both
};

// A run into folder of the files given, each written below source and
// folder (made where missing), and noted as the run would note it.
void RunOf(const std::string& source, const std::string& folder, const std::string& version,
           const std::string& format, const std::vector<Noted>& files) {
  // Writing a file and removing it again leaves the folder itself behind, ready for the record to
  // be opened in it.
  WriteBytes(folder + "/.made", "");
  unlink((folder + "/.made").c_str());
  Record r;
  // A failed ASSERT leaves only RunOf, not its caller: MakeArchive goes on with the next run, so
  // the first failure reported is the one to look at.
  ASSERT_TRUE(r.OpenForRun(folder)) << r.failure().message;
  ASSERT_TRUE(
      r.StartRun(tree::RunStart{version, "-q " + source + " " + folder, source, folder, format}));
  for (const Noted& n : files) {
    // Written again by each run, so the disk ends with the bytes of the last run that lists the
    // path. For letters/welcome.doc that is the text run's longer letter.
    WriteBytes(source + "/" + n.path, n.document);
    OutcomeRow o;
    o.path = n.path;
    o.format = n.format;
    o.kind = n.kind;
    o.size = static_cast<int64_t>(n.document.size());
    // A made-up time, a week before First; the file just written has another one on disk. Nothing
    // here compares the two.
    o.mtimeNs = First - Week;
    // A document whose read failed has no checksum.
    if (n.outcome != "failed") o.sha256 = Sha256(n.document);
    o.outcome = n.outcome;
    o.message = n.message;
    o.atNs = n.at;
    // Every file gets an outcome row, but the file row stays empty unless this run made the
    // target.
    std::optional<FileRow> file;
    if (!n.target.empty()) {
      // For these two outcomes the target on disk is the one an earlier run wrote, and made only
      // supplies its size and checksum. It must therefore repeat the earlier bytes exactly, or the
      // recorded checksum would not be that of the file.
      if (n.outcome != "up to date" && n.outcome != "conflict") {
        WriteBytes(folder + "/" + n.target, n.made);
      }
      o.target = n.target;
      o.targetSize = static_cast<int64_t>(n.made.size());
      o.targetMtimeNs = o.mtimeNs;
      o.targetSha256 = Sha256(n.made);
      if (n.outcome == "converted" || n.outcome == "copied") {
        FileRow f;
        f.path = n.path;
        f.format = n.format;
        f.kind = n.kind;
        f.size = *o.size;
        f.mtimeNs = *o.mtimeNs;
        f.sha256 = o.sha256;
        f.target = n.target;
        f.targetSize = *o.targetSize;
        f.targetMtimeNs = *o.targetMtimeNs;
        f.targetSha256 = o.targetSha256;
        f.convertedNs = n.at;
        file = f;
      }
    }
    r.Note(o, file);
  }
  ASSERT_TRUE(r.EndRun(tree::Ending::Complete, tree::Counts{})) << r.failure().message;
}

// Noted with the outcome "converted", this message must turn the event's outcome from success into
// partial success, with the message as its note.
const char* const Warning =
    "warning: the record at offset 0 holds no text (47 of its 128 bytes are control bytes); its "
    "bytes are read as text all the same";
// A conflict is exported as partial success with two notes, first the word "conflict" and then
// this text.
const char* const Conflict =
    "the document and its target both changed since their conversion; the target is kept";
const char* const NoRead = "Error in Translation (Input/output error)";

// The archive: archive/ converted into converted/ by three runs over the
// whole tree (the target convention twice, then text), and disk1/ and
// disk2/ each by a run of its own into its folder of converted/.
struct Archive {
  std::string source, target;
};

// Seven documents come of this: welcome.doc, spring.doc, GAME.EXE, broken.doc, the odd name,
// disk1/a.doc and disk2/b.doc. Seven targets come too: broken.doc has none, but welcome.doc has
// two, one in the target convention and one as text. The tests below count on both sevens.
Archive MakeArchive(const Scratch& s) {
  const Archive a{s / "archive", s / "converted"};
  mkdir(a.source.c_str(), 0755);
  mkdir(a.target.c_str(), 0755);
  // Some letters carry their high bit: 0xF3 is 's' (0x73) plus 0x80, and the target made of it has
  // the plain 's'. A hex escape in C++ runs on as long as hex digits follow, so each one here is
  // followed by a character that is not one.
  const std::string welcome = "Dear member\xf3,\r\nwelcom\xe5 to the club.\r\n";
  const std::string spring = ".PN 1\r\nThe sprin\xe7 meeting.\r\n";
  // The letter changed before the text run, which alone converts it again.
  const std::string changed = welcome + "P.S. The meeting is on Friday.\r\n";
  // The length 6 is given because the literal holds zero bytes, and a string made from the bare
  // literal would end at the first. With the 200 bytes after it the program is 206 bytes long, and
  // its target has the same bytes, as a copy should.
  const std::string game = std::string("MZ\x90\x00\x03\x00", 6) + std::string(200, '\x01');
  // The first run holds the plain outcomes: three conversions, a copy, and a failure, whose empty
  // target keeps every target column of its row unset.
  RunOf(a.source, a.target, "1.0.0", "target",
        {{"letters/welcome.doc", "letters/welcome.doc", "target", "document", "converted", "",
          First, welcome, "Dear members,\r\nwelcome to the club.\x14\r\n\x1a"},
         {"letters/spring.doc", "letters/spring.doc", "target", "document", "converted", "",
          First + 1, spring, "..pgno1\x14\r\nThe spring meeting.\x14\r\n\x1a"},
         {"programs/GAME.EXE", "programs/GAME.EXE", "target", "binary", "copied", "", First + 2,
          game, game},
         {"reports/broken.doc", "", "target", "document", "failed", NoRead, First + 3, "unreadable",
          ""},
         {OddName, OddName, "target", "document", "converted", "", First + 4, "Ode\xf3\r\n",
          "Odes\x14\r\n\x1a"}});
  // A week later nothing is converted. The file up to date must give no event, the conflict must
  // give one without making a target, and GAME.EXE is copied again, so two replications exist for
  // one target.
  RunOf(a.source, a.target, "1.0.0", "target",
        {{"letters/welcome.doc", "letters/welcome.doc", "target", "document", "up to date", "",
          First + Week, welcome, "Dear members,\r\nwelcome to the club.\x14\r\n\x1a"},
         {"letters/spring.doc", "letters/spring.doc", "target", "document", "conflict", Conflict,
          First + Week + 1, spring, "..pgno1\x14\r\nThe spring meeting.\x14\r\n\x1a"},
         {"programs/GAME.EXE", "programs/GAME.EXE", "target", "binary", "copied", "",
          First + Week + 2, game, game}});
  // Converts the changed letter to text only. The target made by the first run stays on disk, and
  // its event must now say that it was made of an earlier version of the document.
  RunOf(a.source, a.target, "1.0.0", "text",
        {{"letters/welcome.doc", "letters/welcome.doc.txt", "text", "document", "converted",
          Warning, First + 2 * Week, changed,
          "Dear members,\nwelcome to the club.\nP.S. The meeting is on Friday.\n"}});
  // These last two runs keep records of their own below the top folder's. Their paths are relative
  // to their own folders, so "a.doc" here has to come out as SOURCE_DIR/disk1/a.doc. The version
  // 0.9.0 is used nowhere else in the archive, which gives the export a second agent.
  RunOf(a.source + "/disk1", a.target + "/disk1", "0.9.0", "target",
        {{"a.doc", "a.doc", "target", "document", "converted", "", First + 10, "\xc1\r\n",
          "A\x14\r\n\x1a"}});
  RunOf(a.source + "/disk2", a.target + "/disk2", "1.0.0", "target",
        {{"b.doc", "b.doc", "target", "document", "converted", "", First + Week + 10, "\xc2\r\n",
          "B\x14\r\n\x1a"}});
  return a;
}

// ---- Reading the XML back with libxml2 ----

class Xml {
 public:
  // XML_PARSE_NONET keeps the parser off the network. Text that is not well-formed leaves both
  // pointers null, so a test asserts parsed() before it asks for anything else.
  explicit Xml(const std::string& text)
      : doc_(xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr,
                           XML_PARSE_NONET)) {
    if (doc_ != nullptr) {
      context_ = xmlXPathNewContext(doc_);
      // XPath has no default namespace: a bare "event" would match only elements in no namespace
      // at all. The prefixes p and xsi are bound here for the queries, whatever prefixes the
      // document itself uses.
      xmlXPathRegisterNs(context_, reinterpret_cast<const xmlChar*>("p"),
                         reinterpret_cast<const xmlChar*>("http://www.loc.gov/premis/v3"));
      xmlXPathRegisterNs(
          context_, reinterpret_cast<const xmlChar*>("xsi"),
          reinterpret_cast<const xmlChar*>("http://www.w3.org/2001/XMLSchema-instance"));
    }
  }
  ~Xml() {
    // The context refers to the document and so goes first. Both calls do nothing when given null,
    // which covers a failed parse.
    xmlXPathFreeContext(context_);
    xmlFreeDoc(doc_);
  }
  // Two copies would free the same document twice.
  Xml(const Xml&) = delete;
  Xml& operator=(const Xml&) = delete;
  bool parsed() const { return doc_ != nullptr; }
  xmlNodePtr root() const { return xmlDocGetRootElement(doc_); }

  // Evaluates path relative to at. The nodes belong to the document and stay valid while this
  // object lives; only the result that lists them is freed. A path that matches nothing and one
  // that cannot be evaluated both give an empty vector.
  std::vector<xmlNodePtr> Nodes(xmlNodePtr at, const std::string& path) const {
    std::vector<xmlNodePtr> found;
    xmlXPathObjectPtr r =
        xmlXPathNodeEval(at, reinterpret_cast<const xmlChar*>(path.c_str()), context_);
    if (r != nullptr && r->nodesetval != nullptr) {
      for (int i = 0; i < r->nodesetval->nodeNr; ++i) found.push_back(r->nodesetval->nodeTab[i]);
    }
    xmlXPathFreeObject(r);
    return found;
  }
  // XPath's string() takes the first matching node in document order and gives "" when there is
  // none, so a missing element reads like an empty one. Where several nodes may match, use Texts.
  std::string Text(xmlNodePtr at, const std::string& path) const {
    xmlXPathObjectPtr r = xmlXPathNodeEval(
        at, reinterpret_cast<const xmlChar*>(("string(" + path + ")").c_str()), context_);
    std::string text =
        r != nullptr && r->stringval != nullptr ? reinterpret_cast<const char*>(r->stringval) : "";
    xmlXPathFreeObject(r);
    return text;
  }
  std::vector<std::string> Texts(xmlNodePtr at, const std::string& path) const {
    std::vector<std::string> texts;
    for (xmlNodePtr n : Nodes(at, path)) texts.push_back(Text(n, "."));
    return texts;
  }

 private:
  xmlDocPtr doc_;
  xmlXPathContextPtr context_ = nullptr;
};

// Each event of the XML in one line, as the JSON Lines' script below
// prints each of its lines: identifier, type, outcome, notes; objects with
// their roles; agents with theirs.
std::vector<std::string> EventsOfXml(const Xml& x) {
  std::vector<std::string> lines;
  for (xmlNodePtr e : x.Nodes(x.root(), "p:event")) {
    // An event without notes has two bars in a row, as in "success | | source=SOURCE_DIR/a.doc;
    // |". An object with no role gives "=" and its identifier, which is why the script below turns
    // a null role into an empty string.
    std::string line = x.Text(e, "p:eventIdentifier/p:eventIdentifierValue") + " " +
                       x.Text(e, "p:eventType") + " " + x.Text(e, "p:eventDateTime") + " " +
                       x.Text(e, "p:eventOutcomeInformation/p:eventOutcome") + " |";
    for (const std::string& note :
         x.Texts(e, "p:eventOutcomeInformation/p:eventOutcomeDetail/p:eventOutcomeDetailNote")) {
      line += " " + note + ";";
    }
    line += " |";
    for (xmlNodePtr o : x.Nodes(e, "p:linkingObjectIdentifier")) {
      line += " " + x.Text(o, "p:linkingObjectRole") + "=" +
              x.Text(o, "p:linkingObjectIdentifierValue") + ";";
    }
    line += " |";
    for (xmlNodePtr a : x.Nodes(e, "p:linkingAgentIdentifier")) {
      line += " " + x.Text(a, "p:linkingAgentRole") + "=" +
              x.Text(a, "p:linkingAgentIdentifierValue") + ";";
    }
    lines.push_back(line);
  }
  return lines;
}

// The same of JSON Lines, by Python's json module, a line each.
const char* const EventsOfJson = R"(
import json, sys
for line in open(sys.argv[1], encoding='utf-8'):
    e = json.loads(line)
    out = ' '.join([e['eventIdentifier'], e['eventType'], e['eventDateTime'], e['eventOutcome'], '|'])
    out += ''.join(' ' + n + ';' for n in e['eventOutcomeDetailNotes']) + ' |'
    out += ''.join(' ' + (o['role'] or '') + '=' + o['objectIdentifier'] + ';' for o in e['objects']) + ' |'
    out += ''.join(' ' + a['role'] + '=' + a['agentIdentifier'] + ';' for a in e['agents'])
    sys.stdout.buffer.write((out + '\n').encode('utf-8'))
)";

// A final newline adds no empty line and an empty text gives no lines, so the size is the number
// of events in an export of JSON Lines.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The file an object's identifier names.
std::string FileOf(const Archive& a, const std::string& identifier) {
  // Turns SOURCE_DIR/letters/... into the path below archive/, with every %E9 decoded back to its
  // byte, so that the real file can be opened. An identifier with neither prefix gives "", which
  // the caller asserts against.
  const std::string source = "SOURCE_DIR/", target = "TARGET_DIR/";
  if (identifier.compare(0, source.size(), source) == 0) {
    return a.source + "/" + PercentDecoded(identifier.substr(source.size()));
  }
  if (identifier.compare(0, target.size(), target) == 0) {
    return a.target + "/" + PercentDecoded(identifier.substr(target.size()));
  }
  return "";
}

// The options go into the shell line as they are, so a caller quotes each value in them. A failed
// run is reported here and its output still returned, because an ASSERT cannot be used in a
// function that returns a value.
std::string Premis(const Scratch& s, const Archive& a, const std::string& options = "") {
  const Ran r = Sh(s, Tree() + " --premis " + options + " " + Quoted(a.target));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  return r.out;
}

// ---- The text of names and times ----

TEST(PremisCarried, KeepsUtf8OfXmlCharactersAndPercentEncodesEverythingElse) {
  // Each byte that belongs to no valid sequence is encoded by itself, and reading goes on after
  // it: 0xE2, '(' and 0xA1 give "%E2(%A1". Tab, newline and 0x7F are encoded too, although XML 1.0
  // admits them. The overlong slash is written as two literals because the 'b' after \xaf would
  // otherwise be read as a further hex digit.
  const struct {
    const char* what;
    std::string bytes, text;
  } cases[] = {
      {"plain", "letters/welcome.doc", "letters/welcome.doc"},
      {"markup is the writer's to escape", "<a> & \"b\"", "<a> & \"b\""},
      {"UTF-8 letters and a symbol", "Brief an M\xc3\xbcller \xe2\x82\xac \xf0\x9f\x93\x9c",
       "Brief an M\xc3\xbcller \xe2\x82\xac \xf0\x9f\x93\x9c"},
      {"the percent sign itself", "100%.doc", "100%25.doc"},
      {"Latin-1 letters", "\xe9t\xe9.doc", "%E9t%E9.doc"},
      {"control characters, tab and newline", std::string("a\tb\nc\x01\x7f\0", 8),
       "a%09b%0Ac%01%7F%00"},
      {"an overlong slash",
       "a\xc0\xaf"
       "b",
       "a%C0%AFb"},
      {"an overlong letter", "\xc1\x81", "%C1%81"},
      {"a surrogate", "\xed\xa0\x80", "%ED%A0%80"},
      {"U+FFFE, no XML character", "\xef\xbf\xbe", "%EF%BF%BE"},
      {"a sequence cut at the end", "ab\xe2\x82", "ab%E2%82"},
      {"a lone continuation byte", "\x80x", "%80x"},
      {"continuation bytes after a bad first", "\xbf\xbe", "%BF%BE"},
      {"a sequence broken by a letter", "\xe2(\xa1", "%E2(%A1"},
      {"a first byte of no sequence", "\xf8\x88\x80\x80\x80", "%F8%88%80%80%80"},
      {"above U+10FFFF", "\xf4\x90\x80\x80", "%F4%90%80%80"},
  };
  // The second check is why '%' itself becomes %25: a name that really contains "%E9" would
  // otherwise decode to the single byte 0xE9, and two different names could share one identifier.
  for (const auto& c : cases) {
    EXPECT_EQ(tree::CarriedText(c.bytes), c.text) << c.what;
    EXPECT_EQ(PercentDecoded(tree::CarriedText(c.bytes)), c.bytes) << c.what << ": decoded back";
  }
}

TEST(PremisCarried, WritesTimesAsUtcDateTimesWithTheFractionTheyNeed) {
  // Trailing zeros of the fraction are dropped, so 120000000 ns gives ".12" and a whole second
  // gives no fraction. Before 1970 the second has to be rounded down: -1 ns is second -1 plus
  // 999999999 ns, whereas plain C++ division would give second 0.
  const struct {
    int64_t ns;
    const char* text;
  } cases[] = {
      {0, "1970-01-01T00:00:00Z"},
      {First, "2024-03-01T09:00:00Z"},
      {First + 120000000, "2024-03-01T09:00:00.12Z"},
      {First + 1, "2024-03-01T09:00:00.000000001Z"},
      {-1, "1969-12-31T23:59:59.999999999Z"},
  };
  for (const auto& c : cases) EXPECT_EQ(tree::DateTimeOf(c.ns), c.text) << c.ns;
}

TEST(PremisCarried, QuotesJsonStrings) {
  EXPECT_EQ(tree::JsonString("a \"b\" \\ c"), "\"a \\\"b\\\" \\\\ c\"");
  EXPECT_EQ(tree::JsonString(std::string("\x01\n", 2)), "\"\\u0001\\u000a\"");
  EXPECT_EQ(tree::JsonString("M\xc3\xbcller"), "\"M\xc3\xbcller\"");
}

// ---- The document ----

TEST(PremisXml, IsValidAgainstThePremis3Schema) {
  const std::string schema = DOCCONV_PREMIS_SCHEMA;
  struct stat info;
  if (stat(schema.c_str(), &info) != 0) {
    GTEST_SKIP() << "no PREMIS 3.0 schema at " << schema
                 << "; none ships with docconv: configure with -DDOCCONV_PREMIS_SCHEMA=FILE";
  }
  if (!Have("xmllint")) GTEST_SKIP() << "xmllint is missing (Debian: libxml2-utils)";
  Scratch s;
  const Archive a = MakeArchive(s);
  const std::string agent = "Stadtarchiv <M\xc3\xbcller> & \"S\xf6hne\"";
  // Once without and once with --agent, since the option adds an agent and links to it that the
  // schema has to accept as well. The name holds markup characters and a byte that is not UTF-8.
  for (const std::string& options : {std::string(), "--agent " + Quoted(agent)}) {
    const std::string file = s / "premis.xml";
    WriteBytes(file, Premis(s, a, options));
    const Ran r = Sh(s, "xmllint --noout --schema " + Quoted(schema) + " " + Quoted(file));
    EXPECT_EQ(r.status, 0) << options << "\n" << r.err;
    // xmllint gives its verdict on standard error even when the file is valid, so the word is
    // looked for there.
    EXPECT_NE(r.err.find("validates"), std::string::npos) << r.err;
  }
}

TEST(PremisXml, DescribesEachFileOnceWithTheChecksumOfItsBytes) {
  if (!Have("sha256sum")) GTEST_SKIP() << "sha256sum is missing (coreutils)";
  Scratch s;
  const Archive a = MakeArchive(s);
  const Xml x(Premis(s, a));
  ASSERT_TRUE(x.parsed());
  EXPECT_EQ(x.Text(x.root(), "@version"), "3.0");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(x.root()->ns->href)),
            "http://www.loc.gov/premis/v3");
  std::set<std::string> identifiers;
  std::vector<std::string> unsummed;
  for (xmlNodePtr o : x.Nodes(x.root(), "p:object")) {
    const std::string id = x.Text(o, "p:objectIdentifier/p:objectIdentifierValue");
    EXPECT_EQ(x.Text(o, "p:objectIdentifier/p:objectIdentifierType"), "local");
    EXPECT_EQ(x.Text(o, "@xsi:type"), "file") << id;
    // The set refuses an identifier it already holds, so a file described twice fails here, even
    // if it appears in several runs.
    EXPECT_TRUE(identifiers.insert(id).second) << id << " twice";
    const std::string file = FileOf(a, id);
    ASSERT_FALSE(file.empty()) << id;
    // Both prefixes are 11 characters long, so one substr serves documents and targets alike. The
    // assertion above has already made sure that the identifier starts with one of them.
    EXPECT_EQ(x.Text(o, "p:originalName"), id.substr(strlen("SOURCE_DIR/"))) << id;
    const std::vector<std::string> digests = x.Texts(
        o, "p:objectCharacteristics/p:fixity[p:messageDigestAlgorithm='SHA-256']/p:messageDigest");
    // A missing checksum is collected rather than failed on the spot. The list must in the end
    // hold the one document that could not be read and nothing else.
    if (digests.empty()) {
      unsummed.push_back(id);
      continue;
    }
    ASSERT_EQ(digests.size(), 1u) << id;
    // sha256sum prints the 64 hex digits first and then the name. It reads the file as it is now,
    // so for letters/welcome.doc the export must give the checksum of the changed letter, not the
    // one noted by the first run.
    const Ran sum = Sh(s, "sha256sum " + Quoted(file));
    EXPECT_EQ(digests[0], sum.out.substr(0, 64)) << id;
    EXPECT_EQ(x.Text(o, "p:objectCharacteristics/p:fixity/p:messageDigestOriginator"),
              "docconv-tree");
    EXPECT_EQ(x.Text(o, "p:objectCharacteristics/p:size"), std::to_string(ReadBytes(file).size()))
        << id;
  }
  // Seven documents and seven targets; the document whose read failed has
  // no checksum.
  EXPECT_EQ(identifiers.size(), 14u);
  EXPECT_EQ(unsummed, std::vector<std::string>{"SOURCE_DIR/reports/broken.doc"});
  // A target's format follows from the run that made it, target convention or UTF-8 text, and a
  // document's is the source convention. A binary file is application/octet-stream on both sides.
  const std::string formats[][2] = {
      {"SOURCE_DIR/letters/welcome.doc", "source convention"},
      {"SOURCE_DIR/programs/GAME.EXE", "application/octet-stream"},
      {"TARGET_DIR/letters/welcome.doc", "target convention"},
      {"TARGET_DIR/letters/welcome.doc.txt", "text/plain; charset=utf-8"},
      {"TARGET_DIR/programs/GAME.EXE", "application/octet-stream"},
      {"SOURCE_DIR/disk2/b.doc", "source convention"},
  };
  for (const auto& f : formats) {
    EXPECT_EQ(x.Text(x.root(), "p:object[p:objectIdentifier/p:objectIdentifierValue='" + f[0] +
                                   "']/p:objectCharacteristics/p:format/p:formatDesignation/"
                                   "p:formatName"),
              f[1])
        << f[0];
  }
}

TEST(PremisXml, GivesEachTargetOneSourceAndTheEventThatMadeIt) {
  Scratch s;
  const Archive a = MakeArchive(s);
  const Xml x(Premis(s, a));
  ASSERT_TRUE(x.parsed());
  // Gathered before any link is followed, since a link may lead to something described further on
  // in the document.
  std::set<std::string> objects, events, agents;
  for (const std::string& id :
       x.Texts(x.root(), "p:object/p:objectIdentifier/p:objectIdentifierValue"))
    objects.insert(id);
  for (const std::string& id :
       x.Texts(x.root(), "p:event/p:eventIdentifier/p:eventIdentifierValue"))
    events.insert(id);
  for (const std::string& id :
       x.Texts(x.root(), "p:agent/p:agentIdentifier/p:agentIdentifierValue"))
    agents.insert(id);
  size_t targets = 0;
  for (xmlNodePtr o : x.Nodes(x.root(), "p:object")) {
    const std::string id = x.Text(o, "p:objectIdentifier/p:objectIdentifierValue");
    // Both conditions stand in one predicate, so type and subtype must belong to the same
    // relationship. The count of all relationships below then shows that the target has no other.
    const std::vector<xmlNodePtr> sources =
        x.Nodes(o,
                "p:relationship[p:relationshipType='derivation' and "
                "p:relationshipSubType='has source']");
    if (id.compare(0, 11, "SOURCE_DIR/") == 0) {
      EXPECT_TRUE(x.Nodes(o, "p:relationship").empty()) << id;
      continue;
    }
    ++targets;
    ASSERT_EQ(sources.size(), 1u) << id;
    EXPECT_EQ(x.Nodes(o, "p:relationship").size(), 1u) << id;
    const std::string source =
        x.Text(sources[0], "p:relatedObjectIdentifier/p:relatedObjectIdentifierValue");
    // Compares the paths after the prefixes, the target's cut to the length of the document's,
    // because a text target adds ".txt". For letters/welcome.doc.txt the first 19 characters must
    // be letters/welcome.doc.
    EXPECT_EQ(source.substr(11), id.substr(11).substr(0, source.size() - 11)) << id;
    EXPECT_EQ(source.compare(0, 11, "SOURCE_DIR/"), 0) << id;
    EXPECT_TRUE(objects.count(source)) << id << ": " << source;
    EXPECT_EQ(x.Text(sources[0], "p:relationshipType/@valueURI"),
              "http://id.loc.gov/vocabulary/preservation/relationshipType/der");
    EXPECT_EQ(x.Text(sources[0], "p:relationshipSubType/@valueURI"),
              "http://id.loc.gov/vocabulary/preservation/relationshipSubType/hss");
    // The event it names made it: a conversion whose outcome is this object.
    const std::string event =
        x.Text(sources[0], "p:relatedEventIdentifier/p:relatedEventIdentifierValue");
    // The event named by the relationship, as a path that the next queries extend. Exactly one
    // event must match, so a doubled event identifier fails here too.
    const std::string made = "p:event[p:eventIdentifier/p:eventIdentifierValue='" + event + "']";
    EXPECT_EQ(x.Nodes(x.root(), made).size(), 1u) << id << ": " << event;
    EXPECT_EQ(x.Text(x.root(), made + "/p:linkingObjectIdentifier[p:linkingObjectRole='outcome']/"
                                      "p:linkingObjectIdentifierValue"),
              id);
    EXPECT_EQ(x.Text(x.root(), made + "/p:linkingObjectIdentifier[p:linkingObjectRole='source']/"
                                      "p:linkingObjectIdentifierValue"),
              source);
    // GAME.EXE is what puts this to the test: it was copied by two runs, yet only one of the two
    // events may name its target as outcome, and that has to be the event its relationship points
    // to.
    EXPECT_EQ(x.Nodes(x.root(),
                      "p:event[p:linkingObjectIdentifier[p:linkingObjectRole="
                      "'outcome' and p:linkingObjectIdentifierValue='" +
                          id + "']]")
                  .size(),
              1u)
        << id << ": the outcome of one event, the one that made it";
    const std::string type = x.Text(x.root(), made + "/p:eventType");
    EXPECT_TRUE(type == "migration" || type == "normalization" || type == "replication")
        << id << ": " << type;
  }
  EXPECT_EQ(targets, 7u);
  // Every link leads to what the document describes.
  for (const std::string& id :
       x.Texts(x.root(), "p:event/p:linkingObjectIdentifier/p:linkingObjectIdentifierValue"))
    EXPECT_TRUE(objects.count(id)) << id;
  for (const std::string& id :
       x.Texts(x.root(), "p:event/p:linkingAgentIdentifier/p:linkingAgentIdentifierValue"))
    EXPECT_TRUE(agents.count(id)) << id;
  // The loops above look only at links that exist, so an event with no agent would slip through
  // them. This query finds it.
  EXPECT_EQ(x.Nodes(x.root(), "p:event[not(p:linkingAgentIdentifier)]").size(), 0u);
}

// The conversions of every run, each an event: by its time, its type, its
// document, its outcome and its notes. The document up to date in the
// second run is no event.
TEST(PremisXml, TellsEveryConversionOfEveryRunWithItsOutcome) {
  Scratch s;
  const Archive a = MakeArchive(s);
  const Xml x(Premis(s, a));
  ASSERT_TRUE(x.parsed());
  std::vector<std::string> conversions;
  for (xmlNodePtr e : x.Nodes(x.root(),
                              "p:event[p:eventType='migration' or "
                              "p:eventType='normalization' or "
                              "p:eventType='replication']")) {
    // A conflict links its document as source like any conversion, so this line works for every
    // outcome. The target it kept has no role and is checked separately below.
    std::string line = x.Text(e, "p:eventDateTime") + " " + x.Text(e, "p:eventType") + " " +
                       x.Text(e,
                              "p:linkingObjectIdentifier[p:linkingObjectRole='source']/"
                              "p:linkingObjectIdentifierValue") +
                       ": " + x.Text(e, "p:eventOutcomeInformation/p:eventOutcome");
    for (const std::string& note : x.Texts(e,
                                           "p:eventOutcomeInformation/p:eventOutcomeDetail/"
                                           "p:eventOutcomeDetailNote")) {
      line += "; " + note;
    }
    conversions.push_back(line);
  }
  // The events of all three records in order of time: disk1's, ten nanoseconds after First, comes
  // between the first and the second run of the top folder. Its time is printed as .00000001, the
  // final zero of .000000010 dropped. Runs to the target convention are migrations, the text run
  // is a normalization, and copies are replications.
  const std::vector<std::string> expected = {
      "2024-03-01T09:00:00Z migration SOURCE_DIR/letters/welcome.doc: success; made of an "
      "earlier version of the document, of SHA-256 " +
          Sha256("Dear member\xf3,\r\nwelcom\xe5 to the club.\r\n"),
      "2024-03-01T09:00:00.000000001Z migration SOURCE_DIR/letters/spring.doc: success",
      "2024-03-01T09:00:00.000000002Z replication SOURCE_DIR/programs/GAME.EXE: success",
      "2024-03-01T09:00:00.000000003Z migration SOURCE_DIR/reports/broken.doc: failure; " +
          std::string(NoRead),
      "2024-03-01T09:00:00.000000004Z migration SOURCE_DIR/" + OddCarried + ": success",
      "2024-03-01T09:00:00.00000001Z migration SOURCE_DIR/disk1/a.doc: success",
      "2024-03-08T09:00:00.000000001Z migration SOURCE_DIR/letters/spring.doc: partial success; "
      "conflict; " +
          std::string(Conflict),
      "2024-03-08T09:00:00.000000002Z replication SOURCE_DIR/programs/GAME.EXE: success",
      "2024-03-08T09:00:00.00000001Z migration SOURCE_DIR/disk2/b.doc: success",
      "2024-03-15T09:00:00Z normalization SOURCE_DIR/letters/welcome.doc: partial success; " +
          std::string(Warning),
  };
  EXPECT_EQ(conversions, expected);
  // A failure names no target; a conflict names the target it kept, in no role.
  const std::string failed = "p:event[p:eventOutcomeInformation/p:eventOutcome='failure']";
  // The single link is the document itself; a failed conversion made nothing that could be linked.
  EXPECT_EQ(x.Nodes(x.root(), failed + "/p:linkingObjectIdentifier").size(), 1u);
  EXPECT_EQ(x.Texts(x.root(),
                    "p:event[p:eventOutcomeInformation/p:eventOutcomeDetail/"
                    "p:eventOutcomeDetailNote='conflict']/p:linkingObjectIdentifier["
                    "not(p:linkingObjectRole)]/p:linkingObjectIdentifierValue"),
            std::vector<std::string>{"TARGET_DIR/letters/spring.doc"});
  // The kind of each document, and each checksum, an event of its own.
  EXPECT_EQ(x.Nodes(x.root(), "p:event[p:eventType='format identification']").size(), 7u);
  // Fourteen objects less reports/broken.doc, which was never read and so has no checksum. Its
  // kind is known all the same, hence seven identifications above.
  EXPECT_EQ(x.Nodes(x.root(), "p:event[p:eventType='message digest calculation']").size(), 13u);
  EXPECT_EQ(x.Text(x.root(),
                   "p:event[p:eventType='format identification' and "
                   "p:linkingObjectIdentifier/p:linkingObjectIdentifierValue="
                   "'SOURCE_DIR/programs/GAME.EXE']/p:eventOutcomeInformation/"
                   "p:eventOutcomeDetail/p:eventOutcomeDetailNote"),
            "binary");
  EXPECT_EQ(x.Text(x.root(), "p:event[p:eventType='migration']/p:eventType/@valueURI"),
            "http://id.loc.gov/vocabulary/preservation/eventType/mig");
  // Each event with the command line of its run, and the version that ran it.
  EXPECT_EQ(x.Text(x.root(), "p:event[1]/p:eventDetailInformation/p:eventDetail"),
            "docconv-tree -q " + a.source + " " + a.target);
  // An agent stands for a version, not for a run: the three runs over the tree and disk2's share
  // 1.0.0, and disk1's run alone brings in 0.9.0. That makes it the second agent, which the last
  // check relies on.
  std::vector<std::string> versions;
  for (xmlNodePtr agent : x.Nodes(x.root(), "p:agent")) {
    EXPECT_EQ(x.Text(agent, "p:agentName"), "docconv-tree");
    EXPECT_EQ(x.Text(agent, "p:agentType"), "software");
    versions.push_back(x.Text(agent, "p:agentVersion"));
  }
  EXPECT_EQ(versions, (std::vector<std::string>{"1.0.0", "0.9.0"}));
  EXPECT_EQ(x.Text(x.root(),
                   "p:event[p:linkingObjectIdentifier/p:linkingObjectIdentifierValue="
                   "'SOURCE_DIR/disk1/a.doc'][1]/p:linkingAgentIdentifier/"
                   "p:linkingAgentIdentifierValue"),
            "agent-2");
}

TEST(PremisXml, EscapesOddNamesAndTheAgentAndCarriesBytesThatAreNotUtf8) {
  Scratch s;
  const Archive a = MakeArchive(s);
  const std::string agent = "Stadtarchiv <M\xc3\xbcller> & \"S\xf6hne\"";
  const std::string text = Premis(s, a, "--agent " + Quoted(agent));
  // Searched in the raw text, because parsing undoes the escaping and the values read from Xml
  // would look the same however they had been written.
  EXPECT_NE(text.find("SOURCE_DIR/letters/An &lt;Ode&gt; &amp; &quot;Odds&quot; %E9t%E9.doc"),
            std::string::npos);
  const Xml x(text);
  ASSERT_TRUE(x.parsed()) << "not well-formed";
  // The identifier stands between single quotes in the XPath. The odd name contains double quotes
  // but no single one, so it cannot end the literal early.
  EXPECT_EQ(x.Nodes(x.root(), "p:object[p:objectIdentifier/p:objectIdentifierValue='SOURCE_DIR/" +
                                  OddCarried + "']")
                .size(),
            1u);
  EXPECT_EQ(PercentDecoded(x.Text(x.root(),
                                  "p:object[p:objectIdentifier/p:objectIdentifierValue="
                                  "'TARGET_DIR/" +
                                      OddCarried + "']/p:originalName")),
            OddName);
  // The agent of --agent: an organisation, its name as given, the byte
  // that is not UTF-8 carried; the implementer of every event.
  const std::string org = "p:agent[p:agentType='organization']";
  // Parsed back, the markup characters are themselves again and the valid two-byte letter is kept,
  // while the lone byte 0xF6 remains as %F6.
  EXPECT_EQ(x.Text(x.root(), org + "/p:agentName"), "Stadtarchiv <M\xc3\xbcller> & \"S%F6hne\"");
  const std::string id = x.Text(x.root(), org + "/p:agentIdentifier/p:agentIdentifierValue");
  // Equal counts show that no event lacks the organisation as implementer.
  EXPECT_EQ(x.Nodes(x.root(), "p:event").size(),
            x.Nodes(x.root(),
                    "p:event[p:linkingAgentIdentifier[p:linkingAgentRole='implementer' "
                    "and p:linkingAgentIdentifierValue='" +
                        id + "']]")
                .size());
}

// ---- JSON Lines ----

TEST(PremisJson, GivesTheEventsOfTheDocumentALineEachThatJsonParses) {
  if (!Have("python3")) GTEST_SKIP() << "python3 is missing, to parse the lines";
  Scratch s;
  const Archive a = MakeArchive(s);
  const std::string agent = "Archiv \"M\xfcller\" <&>";
  const Xml x(Premis(s, a, "--agent " + Quoted(agent)));
  ASSERT_TRUE(x.parsed());
  const std::string lines = s / "premis.jsonl";
  // The lines go to a file, as both the line-by-line check and the Python script read them from
  // there.
  const Ran r =
      Sh(s, Tree() + " --premis-json --agent " + Quoted(agent) + " " + Quoted(a.target), lines);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> each = Lines(ReadBytes(lines));
  ASSERT_EQ(each.size(), x.Nodes(x.root(), "p:event").size());
  // Each line is given to the parser alone, since every one must be a complete JSON value;
  // json.tool takes the whole file as a single value and would refuse more than one.
  for (size_t i = 0; i < each.size(); ++i) {
    WriteBytes(s / "line.json", each[i]);
    const Ran tool = Sh(s, "python3 -m json.tool " + Quoted(s / "line.json"));
    EXPECT_EQ(tool.status, 0) << "line " << i + 1 << ": " << tool.err << each[i];
  }
  // The same events as the document, with the same objects and agents.
  WriteBytes(s / "events.py", EventsOfJson);
  const Ran read = Sh(s, "python3 " + Quoted(s / "events.py") + " " + Quoted(lines));
  ASSERT_EQ(read.status, 0) << read.err;
  // Compares content and order at once: the nth line must tell the same event as the nth event
  // element, with notes, objects and agents in the same sequence.
  EXPECT_EQ(Lines(read.out), EventsOfXml(x));
  EXPECT_NE(read.out.find("SOURCE_DIR/" + OddCarried), std::string::npos);
}

// ---- Refusals and failures ----

TEST(PremisRefusals, SaysWhyAndWritesNothing) {
  Scratch s;
  const Archive a = MakeArchive(s);
  mkdir((s / "empty").c_str(), 0755);
  mkdir((s / "norecords").c_str(), 0755);
  // An inner folder, so that the search below the top folder has somewhere to go and still finds
  // no record.
  mkdir((s / "norecords/inner").c_str(), 0755);
  {
    Record r;  // a run that noted nothing
    ASSERT_TRUE(r.OpenForRun(s / "empty"));
    ASSERT_TRUE(r.StartRun(tree::RunStart{"1.0.0", "x y", "x", "y", "target"}));
    ASSERT_TRUE(r.EndRun(tree::Ending::Complete, tree::Counts{}));
  }
  // The record of one folder below is damaged and the top folder's left whole: one unreadable
  // record must stop the export of them all, with nothing on standard output.
  const std::string damaged = a.target + "/disk2/" + RecordName;
  const std::string whole = ReadBytes(damaged);
  const struct {
    const char* what;
    std::string line;
    int status;
    std::string message;
  } cases[] = {
      {"no record", Tree() + " --premis " + Quoted(s / "norecords"), 2,
       "docconv-tree: no record of conversions in '" + (s / "norecords") +
           "' or below it (docconv-record.sqlite): it is written by a run into a target folder\n"},
      {"no folder", Tree() + " --premis-json " + Quoted(s / "missing"), 2,
       "docconv-tree: cannot read the folder '" + (s / "missing") +
           "': No such file or directory\n"},
      {"a record of no file", Tree() + " --premis " + Quoted(s / "empty"), 2,
       "docconv-tree: the records in '" + (s / "empty") +
           "' hold no conversion of any file yet: there is nothing to describe\n"},
      {"a damaged record below",
       "head -c 3000 " + Quoted(damaged + ".whole") + " > " + Quoted(damaged) + " && " + Tree() +
           " --premis " + Quoted(a.target),
       2,
       "docconv-tree: " + tree::RecordFailed(tree::RecordError::Damaged, damaged).message + "\n"},
  };
  // The damaged case cuts its 3000 bytes from this copy. Reading the record itself would not work,
  // as the shell empties the file it redirects into before head starts.
  WriteBytes(damaged + ".whole", whole);
  for (const auto& c : cases) {
    const Ran r = Sh(s, c.line);
    // Messages are compared in full, including the newline at the end. The one for the damaged
    // record is built with RecordFailed, so this row checks that the program passes that failure
    // on for the right path, not how it is worded.
    EXPECT_EQ(r.status, c.status) << c.what;
    EXPECT_EQ(r.err, c.message) << c.what;
    EXPECT_EQ(r.out, "") << c.what;
  }
  EXPECT_EQ(ReadBytes(damaged), whole.substr(0, 3000)) << "the damaged record is left as it is";
}

TEST(PremisRefusals, RefusesUsageThatIsNoExport) {
  Scratch s;
  // S and T are never made by this test: each line has to be refused for its options alone, with
  // status 2 and before anything is printed.
  const struct {
    const char* options;
    const char* message;
  } cases[] = {
      {"--premis --premis-json T", "--premis and --premis-json are one export each"},
      {"--premis -j 4 T", "'-j' is an option of a run, not of --premis or --premis-json"},
      {"--premis --to text T", "'--to' is an option of a run"},
      {"--premis S T", "--premis and --premis-json need one name: TARGET_DIR"},
      {"--premis", "--premis and --premis-json need one name: TARGET_DIR"},
      {"--agent Archive S T", "--agent goes with --premis or --premis-json"},
      {"--premis --agent '' T", "--agent needs a name"},
  };
  for (const auto& c : cases) {
    const Ran r = Sh(s, Tree() + " " + c.options);
    EXPECT_EQ(r.status, 2) << c.options;
    // Only a part is looked for, so other text around the message does not matter.
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.options << ": " << r.err;
    EXPECT_EQ(r.out, "") << c.options;
  }
}

TEST(PremisRefusals, FailsWhereStandardOutputTakesNotAll) {
  struct stat info;
  if (stat("/dev/full", &info) != 0) GTEST_SKIP() << "this system has no /dev/full";
  Scratch s;
  const Archive a = MakeArchive(s);
  for (const char* option : {"--premis", "--premis-json"}) {
    // Every write to /dev/full fails for want of space. Output that cannot be delivered ends with
    // status 1, unlike the refusals above, which end with 2.
    const Ran r = Sh(s, Tree() + " " + option + " " + Quoted(a.target), "/dev/full");
    EXPECT_EQ(r.status, 1) << option;
    EXPECT_EQ(r.err, "docconv-tree: cannot write to standard output: No space left on device\n")
        << option;
  }
}

// ---- The record of docs/exports.md's examples ----

// One run into /srv/converted on 1 March 2024: a letter converted, a
// program copied, a report that failed. The times and bytes are fixed, so
// that the exports print the same every time. Made in
// $DOCCONV_PREMIS_FIXTURE where set (by tests/exports_doc_test.sh), else
// in a scratch folder.
TEST(PremisDoc, MakesTheRecordThatTheExportsPageShows) {
  Scratch s;
  const char* wanted = getenv("DOCCONV_PREMIS_FIXTURE");
  // A folder given by the environment is used as it is and left in place, so the caller can run
  // the program on it afterwards. Its parent has to exist, since mkdir makes one level only.
  const std::string folder = wanted != nullptr ? wanted : s / "converted";
  mkdir(folder.c_str(), 0755);
  Record r;
  ASSERT_TRUE(r.OpenForRun(folder)) << r.failure().message;
  // The /srv paths are only text in the record. No document or target is written to disk, which is
  // why the rows are filled in by hand and not by RunOf.
  ASSERT_TRUE(r.StartRun(tree::RunStart{"1.0.0", "-q /srv/archive /srv/converted", "/srv/archive",
                                        "/srv/converted", "target"}));
  const std::string letter = "Dear member\xf3,\r\n", target = "Dear members,\x14\r\n\x1a";
  OutcomeRow o;
  o.path = o.target = "letters/welcome.doc";
  o.format = "target";
  o.kind = "document";
  o.size = static_cast<int64_t>(letter.size());
  // 567993600 seconds are 6574 days, which is midnight UTC on 1 January 1988.
  o.mtimeNs = 567993600 * Second;
  o.sha256 = Sha256(letter);
  o.targetSize = static_cast<int64_t>(target.size());
  o.targetMtimeNs = o.mtimeNs;
  o.targetSha256 = Sha256(target);
  o.outcome = "converted";
  o.atNs = First;
  // Repeats the outcome row column by column. Taking each value from o keeps the two rows of one
  // file from telling different sizes, times or checksums.
  FileRow f;
  f.path = f.target = o.path;
  f.format = o.format;
  f.kind = o.kind;
  f.size = *o.size;
  f.mtimeNs = *o.mtimeNs;
  f.sha256 = o.sha256;
  f.targetSize = *o.targetSize;
  f.targetMtimeNs = *o.targetMtimeNs;
  f.targetSha256 = o.targetSha256;
  f.convertedNs = First;
  r.Note(o, f);
  // A failed file has an outcome row and no file row, and its checksum and target columns stay
  // unset. It is noted one second after the letter, at 09:00:01.
  OutcomeRow failed;
  failed.path = "reports/q3.doc";
  failed.format = "target";
  failed.kind = "document";
  failed.size = 6144;
  failed.mtimeNs = o.mtimeNs;
  failed.outcome = "failed";
  failed.message = "Error in Opening Files (Permission denied)";
  failed.atNs = First + Second;
  r.Note(failed);
  ASSERT_TRUE(r.EndRun(tree::Ending::Complete, tree::Counts{})) << r.failure().message;
}

}  // namespace
