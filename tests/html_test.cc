// docconv-tree's access copies: a table of cases for each print code from a
// document's bytes to the page's body (on, off, left open at a paragraph's
// end, across a soft line end, inside a dot line), with every kernel and in
// every split; the body's paragraphs, blocks and page breaks from the
// marked form; a DOS text's characters; the title's sources; how names and
// links are escaped; the head's placeholder for the SHA-256; and every
// corpus document's page, its marked-up words and page breaks counted
// against its bytes.
#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "tests/corpus.h"
#include "tools/docconv-tree/html/body.h"
#include "tools/docconv-tree/html/escape.h"
#include "tools/docconv-tree/html/page.h"
#include "tools/docconv-tree/html/title.h"
#include "tools/docconv-tree/kinds.h"
#include "tools/docconv-tree/text/readable.h"

namespace {

using tree::HtmlBody;

// Keeps the candidates' order and drops those HasTextKernel refuses, so Kernels().back() in the
// corpus test is the last of the three that can run here. A new kernel must be added to this list
// to be tested at all.
std::vector<uint8_t> Kernels() {
  std::vector<uint8_t> kernels;
  for (uint8_t k : {tree::TextByBytes, tree::TextPortableBlocks, tree::TextAvx2Blocks}) {
    if (tree::HasTextKernel(k)) kernels.push_back(k);
  }
  return kernels;
}

// The pointer borrows the string's storage. A temporary may be passed, as in the far header's
// test, only because it lives until the end of the full expression that holds the call; a pointer
// kept longer would dangle.
const uint8_t* Bytes(const std::string& s) {
  return reinterpret_cast<const uint8_t*>(s.data());
}

// The body of a page of a document, fed in chunks that end at the cuts.
std::string BodyOf(const std::string& source, uint8_t kernel = tree::TextByBytes,
                   const std::vector<size_t>& cuts = {}, bool keepDotLines = false) {
  // One state and one HtmlBody serve all chunks: a code left on, or a line end cut in two, has to
  // be carried in them from one chunk to the next.
  tree::TextState state;
  tree::BeginText(state, tree::TextOfDocument, keepDotLines, tree::TextMarked);
  // Set after BeginText, so that nothing BeginText writes to the state can replace the kernel
  // asked for.
  state.kernel = kernel;
  HtmlBody body(HtmlBody::Input::Marked);
  std::string html;
  size_t at = 0;
  // The cuts must ascend and stay within the source, or end - at would wrap around to a huge size.
  // With "abc" and a cut at 1 the ends are 1 and 3, the chunks one byte and two. A cut at 0 or at
  // the size gives an empty chunk, which must change nothing.
  std::vector<size_t> ends = cuts;
  ends.push_back(source.size());
  for (const size_t end : ends) {
    // A new buffer for each chunk, gone at the end of the pass: the body has to copy whatever it
    // holds back for later, as it can't point into an earlier chunk.
    std::vector<uint8_t> room(tree::TextRoom(end - at));
    // ConvertText fills the buffer and returns the bytes written. As it is an argument, it has run
    // before Take begins to read, in whatever order the arguments are evaluated.
    body.Take(room.data(), tree::ConvertText(state, Bytes(source) + at, end - at, room.data()),
              html);
    at = end;
  }
  // The end of the text can still give bytes, so they go through the body before End closes what
  // is open. With End first, they would come after the closed page.
  std::vector<uint8_t> room(tree::TextEndRoom);
  body.Take(room.data(), tree::EndText(state, room.data()), html);
  body.End(html);
  return html;
}

// The body of the marked form (or UTF-8) given, fed in chunks at the cuts.
std::string BodyOfMarked(const std::string& marked, HtmlBody::Input input = HtmlBody::Input::Marked,
                         const std::vector<size_t>& cuts = {}) {
  // The text engine is left out here, so a failure in these tests lies with HtmlBody, not with the
  // conversion. The cuts follow the same rules as in BodyOf.
  HtmlBody body(input);
  std::string html;
  size_t at = 0;
  std::vector<size_t> ends = cuts;
  ends.push_back(marked.size());
  for (const size_t end : ends) {
    body.Take(Bytes(marked) + at, end - at, html);
    at = end;
  }
  body.End(html);
  return html;
}

// A space with bit 7 set: 0x20 | 0x80 = 0xA0. The soft line end has its carriage return marked in
// the same way, 0x0D | 0x80 = 0x8D, while its line feed stays plain.
const std::string Sp = "\xA0";
const std::string SoftEnd = "\x8D\x0A";
const std::string HardEnd = "\x0D\x0A";

// An aggregate, filled in the order of its members. The flag comes last with a default, so that a
// row names it only when it differs.
struct BodyCase {
  const char* what;
  std::string source;
  std::string html;
  bool keepDotLines = false;
};

// GoogleTest finds this by the argument's namespace, so it has to stay in the same one as
// BodyCase. A failure then names the row instead of dumping its members.
void PrintTo(const BodyCase& c, std::ostream* os) {
  *os << c.what;
}

// ---- print codes, from the document's bytes --------------------------------

class PrintCodes : public testing::TestWithParam<BodyCase> {};

// Every kernel is held to the same expected page, so the kernels are compared with each other as
// well. A source of n bytes is tried whole and at n + 1 places, both ends included; a cut can
// therefore fall between the two bytes of a line end or right after a print code.
TEST_P(PrintCodes, AreMarkupWhateverTheKernelAndTheChunks) {
  const BodyCase& c = GetParam();
  for (uint8_t kernel : Kernels()) {
    // As a uint8_t the kernel would be printed as a character, mostly one that can't be seen.
    SCOPED_TRACE(static_cast<int>(kernel));
    // The unsplit source goes first, and ASSERT leaves the test when it fails: a wrong row is then
    // reported once, and a failure with "split at" means that only the chunks made the difference.
    ASSERT_EQ(BodyOf(c.source, kernel, {}, c.keepDotLines), c.html);
    for (size_t cut = 0; cut <= c.source.size(); ++cut) {
      ASSERT_EQ(BodyOf(c.source, kernel, {cut}, c.keepDotLines), c.html) << "split at " << cut;
    }
  }
}

// Some literals are broken in two because a hex escape takes every hex digit that follows:
// "\x02bold" would begin with 0x2B, a plus sign, and not with 0x02 and a b. In the last row, 0x82
// and 0x93 are 0x02 and 0x13 with 0x80 added.
INSTANTIATE_TEST_SUITE_P(
    EachCode, PrintCodes,
    testing::Values(BodyCase{"0x02 is bold",
                             "a \x02"
                             "bold\x02 b",
                             "<p class=\"lines\">a <b>bold</b> b</p>\n"},
                    BodyCase{"0x13 is underline", "\x13Objective\x13 To summarize",
                             "<p class=\"lines\"><u>Objective</u> To summarize</p>\n"},
                    BodyCase{"0x04 is double strike, shown bold",
                             "\x04"
                             "Double\x04",
                             "<p class=\"lines\"><span class=\"double\">Double</span></p>\n"},
                    BodyCase{"0x14 is superscript", "editor \x14(i)\x14",
                             "<p class=\"lines\">editor <sup>(i)</sup></p>\n"},
                    BodyCase{"0x16 is subscript",
                             "H\x16"
                             "2\x16O",
                             "<p class=\"lines\">H<sub>2</sub>O</p>\n"},
                    BodyCase{"with bit 7 too",
                             "\x82"
                             "b\x82 \x93u\x93",
                             "<p class=\"lines\"><b>b</b> <u>u</u></p>\n"}));

// HTML elements must nest, which codes need not. In the crossed row bold ends while the underline
// inside it is open, so the u is closed, then the b, and a new u is opened for the c. Note the two
// kinds of break: a hard line end turns a code off, so the next one turns it on, while after a
// page break the code is still on and its element is opened again.
INSTANTIATE_TEST_SUITE_P(
    OnAndOff, PrintCodes,
    testing::Values(
        BodyCase{"opened at the next byte that is no blank", "a\x02  b\x02",
                 "<pre class=\"lines\">a  <b>b</b>\n</pre>\n"},
        BodyCase{"on and off with nothing between: no element", "a\x02\x02 b",
                 "<p class=\"lines\">a b</p>\n"},
        BodyCase{"two codes nested",
                 "\x02"
                 "a\x13"
                 "b\x13"
                 "c\x02",
                 "<p class=\"lines\"><b>a<u>b</u>c</b></p>\n"},
        BodyCase{"two codes crossed: the inner one closed and opened again",
                 "\x02"
                 "a\x13"
                 "b\x02"
                 "c\x13",
                 "<p class=\"lines\"><b>a<u>b</u></b><u>c</u></p>\n"},
        BodyCase{
            "all five at once", "\x02\x04\x13\x14\x16x\x16\x14\x13\x04\x02",
            "<p class=\"lines\"><b><span class=\"double\"><u><sup><sub>x</sub></sup></u></span></b>"
            "</p>\n"},
        BodyCase{"left open at a paragraph's end: closed there", "\x13open" + HardEnd + "next",
                 "<p class=\"lines\"><u>open</u><br>\nnext</p>\n"},
        BodyCase{"left open at the text's end", "\x02open", "<p class=\"lines\"><b>open</b></p>\n"},
        BodyCase{"a paragraph's end turns it off: the next code turns it on again",
                 "\x02one" + HardEnd + "two\x02 three",
                 "<p class=\"lines\"><b>one</b><br>\ntwo <b>three</b></p>\n"},
        BodyCase{"across a soft line end: one paragraph", "\x02one" + SoftEnd + "two\x02 three",
                 "<p><b>one two</b> three</p>\n"},
        BodyCase{"across a page break: closed before it, opened after", "\x02one\x0Ctwo\x02",
                 "<p class=\"lines\"><b>one</b></p>\n<hr class=\"page\">\n"
                 "<p class=\"lines\"><b>two</b></p>\n"},
        BodyCase{"inside a dot line: nothing", ".he \x02Title\x02" + HardEnd + "x",
                 "<p class=\"lines\">x</p>\n"},
        BodyCase{"inside a dot line kept as typed", ".he \x02T\x02" + HardEnd + "x",
                 "<p class=\"lines\">.he <b>T</b><br>\nx</p>\n", true},
        BodyCase{"other codes give nothing",
                 "a\x01\x03"
                 "b",
                 "<p class=\"lines\">ab</p>\n"},
        BodyCase{"the markup's own characters escaped", "a < b & c > d",
                 "<p class=\"lines\">a &lt; b &amp; c &gt; d</p>\n"}));

// ---- paragraphs and blocks, from the document's bytes ----------------------

INSTANTIATE_TEST_SUITE_P(
    Paragraphs, PrintCodes,
    testing::Values(
        BodyCase{"a joined paragraph is a p", "one" + SoftEnd + "two" + HardEnd,
                 "<p>one two</p>\n"},
        BodyCase{"its indent a text-indent", "     one" + SoftEnd + "two" + HardEnd,
                 "<p style=\"text-indent: 5ch\">one two</p>\n"},
        BodyCase{"a tab in its indent, to the next stop", " \tone" + SoftEnd + "two",
                 "<p style=\"text-indent: 8ch\">one two</p>\n"},
        BodyCase{"lines of one line, a br between", "one" + HardEnd + "two" + HardEnd,
                 "<p class=\"lines\">one<br>\ntwo</p>\n"},
        BodyCase{"an empty line ends the lines", "one" + HardEnd + HardEnd + "two",
                 "<p class=\"lines\">one</p>\n<p class=\"lines\">two</p>\n"},
        BodyCase{"an indent carries layout: pre", "  one" + HardEnd + "  two",
                 "<pre class=\"lines\">  one\n  two\n</pre>\n"},
        BodyCase{"columns carry layout: pre", "Name" + Sp + Sp + "Age" + HardEnd,
                 "<pre class=\"lines\">Name  Age\n</pre>\n"},
        BodyCase{"a tab carries layout", "a\tb" + HardEnd, "<pre class=\"lines\">a\tb\n</pre>\n"},
        BodyCase{"a plain line after layout stays in it", "  one" + HardEnd + "two" + HardEnd,
                 "<pre class=\"lines\">  one\ntwo\n</pre>\n"},
        BodyCase{"layout after plain lines begins a pre", "one" + HardEnd + "  two" + HardEnd,
                 "<p class=\"lines\">one</p>\n<pre class=\"lines\">  two\n</pre>\n"},
        BodyCase{"a joined paragraph after lines", "a" + HardEnd + "b" + SoftEnd + "c",
                 "<p class=\"lines\">a</p>\n<p>b c</p>\n"},
        BodyCase{"a page break", "one" + HardEnd + ".pa" + HardEnd + "two",
                 "<p class=\"lines\">one</p>\n<hr class=\"page\">\n<p class=\"lines\">two</p>\n"},
        BodyCase{"a page break ends a joined paragraph", "one" + SoftEnd + ".PA" + HardEnd + "two",
                 "<p>one</p>\n<hr class=\"page\">\n<p class=\"lines\">two</p>\n"},
        BodyCase{"a typed form feed is a page break too", "one\x0Ctwo",
                 "<p class=\"lines\">one</p>\n<hr class=\"page\">\n<p class=\"lines\">two</p>\n"},
        BodyCase{"an empty document, an empty body", "", ""}));

// ---- the body from its marked form -----------------------------------------

// The marked form as its marks are shown: {B} bold, {U} underline, {J} joined.
std::string M(const std::string& shown) {
  // Every name has to be three bytes long, as the replacement below counts on it.
  static const std::pair<const char*, uint8_t> marks[] = {
      {"{B}", tree::MarkBold}, {"{U}", tree::MarkUnderline}, {"{J}", tree::MarkJoined}};
  std::string bytes = shown;
  for (const auto& [name, mark] : marks) {
    // The search begins again at the front after each replacement, and the loop ends when the name
    // is no longer found.
    for (size_t at; (at = bytes.find(name)) != std::string::npos;) {
      // Three bytes become one, so "{B}Title{B}" shrinks from 11 bytes to 7. A cut in the tests
      // counts these bytes, not the characters of the form shown.
      bytes.replace(at, 3, 1, static_cast<char>(mark));
    }
  }
  return bytes;
}

TEST(Body, SameWhateverTheChunks) {
  // Holds each kind of block in turn and a last line with no line end. The joined mark stands in
  // the middle of its text: the body has read "A para" before it can know that a plain p is due
  // and not one of class lines, so it has to hold a line's beginning back.
  const std::string marked =
      M("{B}Title{B}\n\n  {U}Name{U}  Age\n  Bob   42\n\nA para{J} graph\n\f\nend");
  const std::string whole = BodyOfMarked(marked);
  // The whole is checked against the literal before it serves as the measure for the splits;
  // otherwise, a body wrong in the same way for every split would pass.
  EXPECT_EQ(whole,
            "<p class=\"lines\"><b>Title</b></p>\n<pre class=\"lines\">  <u>Name</u>  Age\n"
            "  Bob   42\n</pre>\n<p>A para graph</p>\n<hr class=\"page\">\n"
            "<p class=\"lines\">end</p>\n");
  for (size_t cut = 0; cut <= marked.size(); ++cut) {
    ASSERT_EQ(BodyOfMarked(marked, HtmlBody::Input::Marked, {cut}), whole) << "split at " << cut;
  }
}

// A first line longer than the body waits for is a paragraph of one line:
// what it holds is written, and no byte is lost.
TEST(Body, ALineTooLongToWaitForIsOfOneLine) {
  // 100 bytes past the limit, so the body has to settle on a block before it sees the line's end
  // or the mark after the words.
  const std::string words(HtmlBody::HeldBytes + 100, 'w');
  // The joined mark comes too late to change the block: the p keeps its class lines, and the mark
  // itself writes nothing.
  EXPECT_EQ(BodyOfMarked(words + M("{J} more\n")), "<p class=\"lines\">" + words + " more</p>\n");
  // The two blanks in front already make the line layout, so here the early choice is a pre.
  const std::string layout = "  " + words;
  EXPECT_EQ(BodyOfMarked(layout + "\n"), "<pre class=\"lines\">" + layout + "\n</pre>\n");
}

// A line of print codes alone shows nothing, and ends a block as an empty
// line does.
TEST(Body, ALineOfCodesAloneIsEmpty) {
  // Were the line of two marks taken as text, one and two would share a paragraph with br between
  // them; the marks must also leave no empty b element behind.
  EXPECT_EQ(BodyOfMarked(M("one\n{B}{B}\ntwo\n")),
            "<p class=\"lines\">one</p>\n<p class=\"lines\">two</p>\n");
}

// A DOS text's UTF-8: every character outside ASCII a reference, the page
// ASCII; control codes their pictures, a lone carriage return nothing.
TEST(Body, ADosTextsCharacters) {
  // The references are worked out from the sequences: C3 BC is U+00FC, E2 82 AC is U+20AC. The
  // control code 0x01 becomes U+2401, which is 0x2400 + 1.
  const std::string text = "Herr M\xC3\xBCller, Frau Wei\xC3\x9F \xE2\x82\xAC\x01\r\nend\n";
  const std::string html =
      "<p class=\"lines\">Herr M&#xFC;ller, Frau Wei&#xDF; &#x20AC;&#x2401;<br>\nend</p>\n";
  EXPECT_EQ(BodyOfMarked(text, HtmlBody::Input::Utf8), html);
  // Some of these cuts fall inside a two-byte or three-byte sequence, so the body must keep its
  // first bytes until the rest arrives and not write a replacement character for each part.
  for (size_t cut = 0; cut <= text.size(); ++cut) {
    ASSERT_EQ(BodyOfMarked(text, HtmlBody::Input::Utf8, {cut}), html) << "split at " << cut;
  }
  // Bytes of 0x80 and above are characters there, never marks.
  EXPECT_EQ(BodyOfMarked("\xC2\x90\n", HtmlBody::Input::Utf8), "<p class=\"lines\">&#xFFFD;</p>\n");
}

// ---- titles ------------------------------------------------------------------

struct TitleCase {
  const char* what;
  std::string head;
  // Empty when no title is to be found.
  std::string title;
  // Decides how the head is read: a line that begins with .he is a header in a document, while the
  // row in the target convention keeps "..page" as plain text.
  tree::ContentKind kind = tree::ContentKind::Document;
  // False says that the file goes on after the head, so the head's end is not the end of the text.
  bool whole = true;
};

void PrintTo(const TitleCase& c, std::ostream* os) {
  *os << c.what;
}

// Only the TEST_P below uses this fixture; its rows run under the name Sources/Titles. The plain
// tests named Titles derive from testing::Test and have no parameter to ask for.
class Titles : public testing::TestWithParam<TitleCase> {};

TEST_P(Titles, AreTheHeadersOrTheFirstLines) {
  const TitleCase& c = GetParam();
  // The code page is passed for every row but shows in the DOS text's: 0x81 is ü in CP437, the
  // bytes C3 BC of the expected title.
  EXPECT_EQ(tree::TitleOf(Bytes(c.head), c.head.size(), c.whole, c.kind, "CP437"), c.title);
}

// Letters with bit 7 set come back as plain ones: 0xEC is 0x6C, an l, with 0x80 added. The limit
// counts bytes but never splits a character: 159 letters and a two-byte ä make 161 bytes, so the ä
// goes as a whole and 159 are left, not 160.
INSTANTIATE_TEST_SUITE_P(
    Sources, Titles,
    testing::Values(
        TitleCase{"the first .he header", ".he CLUB NEWSLETTER" + HardEnd + "Text" + HardEnd,
                  "CLUB NEWSLETTER"},
        TitleCase{"a header with its letters run on", ".HETOUCHTYPE Manua\xEC" + HardEnd,
                  "TOUCHTYPE Manual"},
        TitleCase{"its codes give nothing, its blanks are one",
                  ".he\x0B        The \x02ZCPR3\x02  WORKBOOK" + HardEnd, "The ZCPR3 WORKBOOK"},
        TitleCase{"soft and fixed spaces in a header are blanks",
                  ".he A" + Sp +
                      "B\x0F"
                      "C" +
                      HardEnd,
                  "A B C"},
        TitleCase{"the header wins over a first line before it",
                  "Some text" + HardEnd + ".he The Title" + HardEnd, "The Title"},
        TitleCase{"the first header only", ".he One" + HardEnd + ".he Two" + HardEnd, "One"},
        TitleCase{"a header of blanks is none: the next one",
                  ".he   " + HardEnd + ".he Two" + HardEnd, "Two"},
        TitleCase{"a header at the end, with no line end", "Text" + HardEnd + ".he Last", "Last"},
        TitleCase{"no header: the first line that is not empty",
                  HardEnd + "  " + HardEnd + ".pa" + HardEnd + "  First li\xEE\xE5" + HardEnd,
                  "First line"},
        TitleCase{"a first line that is joined", "Wor\xE4 " + SoftEnd + "two" + HardEnd,
                  "Word two"},
        TitleCase{"other dot lines give nothing", ".cp 5" + HardEnd + ".fo Foot" + HardEnd + "x",
                  "x"},
        TitleCase{"a period and one letter is text", ".I am text" + HardEnd, ".I am text"},
        TitleCase{"cut at 160 bytes", std::string(300, 'x'), std::string(160, 'x')},
        TitleCase{"an empty document has none", "", ""},
        TitleCase{"blanks alone are none", "   " + HardEnd + HardEnd, ""},
        TitleCase{"a head that is not all of the file: what it holds", "Hea\xE4", "Head",
                  tree::ContentKind::Document, false},
        TitleCase{"a file in the target convention: its first line",
                  "..page\x14\x0D\x0A"
                  "\x0D\x0A"
                  "First\x14\x0D\x0A",
                  "..page", tree::ContentKind::Converted},
        TitleCase{"modern text: its first line", "\n\n  Notes on\tthe disk  \nmore\n",
                  "Notes on the disk", tree::ContentKind::Text},
        TitleCase{"UTF-8 kept", "\xC3\x84rger & Co\n", "\xC3\x84rger & Co",
                  tree::ContentKind::Text},
        TitleCase{"cut at a character's end", std::string(159, 'a') + "\xC3\xA4" + "b\n",
                  std::string(159, 'a'), tree::ContentKind::Text},
        TitleCase{"a DOS text: through its code page", "\r\nHerr M\x81ller\r\n",
                  "Herr M\xC3\xBCller", tree::ContentKind::DosText},
        TitleCase{"a binary file has none", "MZ\x90\x00 some text", "",
                  tree::ContentKind::Binary}));

// The title of a head that holds a header past its first step of
// conversion, and one held only in part: the engine goes as far as it must.
TEST(Titles, AHeaderFarIntoTheHead) {
  // 20,014 bytes in all, with the header just after them. The first line is found at once but
  // can't be the answer until the rest has been searched, since a header wins over it.
  const std::string lines = "First line" + HardEnd + std::string(20000, 'x') + HardEnd;
  // The 9 added are the bytes of ".he Far" and its line end, seven and two; change them together.
  EXPECT_EQ(tree::TitleOf(Bytes(lines + ".he Far" + HardEnd), lines.size() + 9, true,
                          tree::ContentKind::Document),
            "Far");
  // The same head without the header: the first line must have been remembered across all the
  // bytes searched in vain.
  EXPECT_EQ(tree::TitleOf(Bytes(lines), lines.size(), true, tree::ContentKind::Document),
            "First line");
}

TEST(Titles, OfTheCorpus) {
  const std::vector<std::string> names = CorpusDocuments();
  // Without the corpus the test is reported as skipped, not as passed. The macro returns from the
  // test, so nothing below it runs.
  if (names.empty()) GTEST_SKIP() << NoCorpus();
  // The installation workbook's header; the typing tutor's; a letter's
  // first line.
  const std::pair<const char*, const char*> known[] = {
      {"doc14.bin", "The ZCPR3 INSTALLATION WORKBOOK"},
      {"doc11.bin", "TOUCHTYPE Manual"},
  };
  for (const auto& [name, title] : known) {
    const std::string bytes = ReadFile(CorpusPath(name));
    // At most KindHeadBytes are looked at, and the call below says whether that was the whole
    // file.
    const size_t head = std::min(bytes.size(), tree::KindHeadBytes);
    const std::string found =
        tree::TitleOf(Bytes(bytes), head, head == bytes.size(), tree::ContentKind::Document);
    // Only the beginning is compared, so a header may go on after the words known. A title that is
    // too short still fails, as substr from 0 just gives what there is.
    EXPECT_EQ(found.substr(0, strlen(title)), title) << name;
  }
  for (const std::string& name : names) {
    const std::string bytes = ReadFile(CorpusPath(name));
    const size_t head = std::min(bytes.size(), tree::KindHeadBytes);
    const std::string title =
        tree::TitleOf(Bytes(bytes), head, head == bytes.size(), tree::ContentKind::Document);
    EXPECT_FALSE(title.empty()) << name;
    EXPECT_LE(title.size(), tree::TitleBytes) << name;
    // Printable ASCII only. The test holds whether char is signed or not: a byte of 0x80 or above
    // is either negative, and fails the first half, or too large, and fails the second.
    for (const char c : title) EXPECT_TRUE(c >= 0x20 && c < 0x7F) << name << ": " << title;
  }
}

// An access copy finds its title in the conversion it makes anyway: the
// same as TitleOf's, whatever the chunks, for every corpus document and
// for heads that are not all of their files.
TEST(Titles, FoundInTheConversionAsTitleOfFindsThem) {
  // No skip here: without the corpus the list holds just the two heads added below, and they are
  // still tested.
  std::vector<std::string> heads;
  for (const std::string& name : CorpusDocuments()) heads.push_back(ReadFile(CorpusPath(name)));
  // 16 bytes, so half of it ends after ".h", inside the header's own command, and five bytes end
  // between the carriage return and the line feed.
  heads.push_back("Text" + HardEnd + ".he Late" + HardEnd);
  heads.push_back(".he   " + HardEnd + "First" + HardEnd);
  for (const std::string& bytes : heads) {
    // The whole, half and five bytes; the last two usually end in the middle of something. The
    // braces on the 5 give it the type of the others, which the list needs.
    for (const size_t length : {bytes.size(), bytes.size() / 2, size_t{5}}) {
      // Five may be more than a short file holds, and a long file more than a head may, so the
      // least of the three is taken.
      const size_t head = std::min({length, bytes.size(), tree::KindHeadBytes});
      const bool whole = head == bytes.size();
      tree::TextState state;
      tree::BeginText(state, tree::TextOfDocument, false, tree::TextMarked);
      // Has to be set before the first ConvertText, or a header at the very start would go by
      // unasked for. The state is handed to Title at the end, along with what the finder took
      // itself.
      state.wantHeader = true;
      tree::TitleFinder finder(true);
      // One buffer for all the chunks and for EndText: each call writes over the one before, so
      // the finder must have taken what it needs when Take returns.
      std::vector<uint8_t> room(tree::TextRoom(head));
      for (size_t at = 0; at < head; at += 1000) {
        const size_t n = std::min<size_t>(1000, head - at);
        finder.Take(room.data(), tree::ConvertText(state, Bytes(bytes) + at, n, room.data()));
      }
      // A head cut off in the middle isn't ended, since its last line may go on in the file.
      // TitleOf is told the same through whole, or the two could differ.
      if (whole) finder.Take(room.data(), tree::EndText(state, room.data()));
      EXPECT_EQ(finder.Title(state),
                tree::TitleOf(Bytes(bytes), head, whole, tree::ContentKind::Document))
          << bytes.substr(0, 40) << ", " << head << " bytes";
    }
  }
}

// ---- names, links and the head ----------------------------------------------

TEST(Escapes, NamesAndLinks) {
  // The lone 0xE9 bytes are no UTF-8, so they have no character to show and are written as %E9.
  // The percent sign in the name therefore becomes %25, or a name that really holds "%E9" would
  // look the same.
  const std::string odd = "letters/An <Ode> & \"Odds\" \xe9t\xe9 100%.doc";
  EXPECT_EQ(tree::HtmlName(odd),
            "letters/An &lt;Ode&gt; &amp; &quot;Odds&quot; %E9t%E9 100%25.doc");
  // The slash stays as it is, since it parts the folders of the link.
  EXPECT_EQ(tree::HrefOf(odd), "letters/An%20%3COde%3E%20%26%20%22Odds%22%20%E9t%E9%20100%25.doc");
  EXPECT_EQ(tree::HtmlName("Brief an M\xC3\xBCller.doc"), "Brief an M&#xFC;ller.doc");
  // The same ü that is a character reference in the name is two percent codes here, one for each
  // byte of its UTF-8.
  EXPECT_EQ(tree::HrefOf("Brief an M\xC3\xBCller.doc"), "Brief%20an%20M%C3%BCller.doc");
  // A colon never reads as a scheme, nor a new line as the end of a name.
  EXPECT_EQ(tree::HrefOf("a:b.doc"), "a%3Ab.doc");
  // The new line is written as a percent code, as the bytes that are no UTF-8 are.
  EXPECT_EQ(tree::HtmlName("new\nline"), "new%0Aline");
  // In plain text there are no percent codes: a control code and U+FFFE, the bytes EF BF BE, both
  // give the replacement character, while U+1F600 shows that four-byte sequences pass.
  EXPECT_EQ(tree::Html("\x01 \xF0\x9F\x98\x80 \xEF\xBF\xBE"), "&#xFFFD; &#x1F600; &#xFFFD;");
}

TEST(Head, HoldsThePlaceholderWhereItSaysAndTheSourceEscaped) {
  tree::PageSource source;
  source.title = "A <title> & more";
  source.path = "letters/An <Ode> \xe9.doc";
  // Nanoseconds since 1970; the seconds are 2024-03-01 at 09:00 UTC, as expected below. LL makes
  // the product 64 bits wide, where it fits; 32 bits would overflow.
  source.mtimeNs = 1709283600LL * 1000000000;
  size_t at = 0;
  const std::string head = tree::PageHead(source, &at);
  // ASSERT, since substr from npos would throw.
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(head.substr(at, tree::DigestDigits), std::string(tree::DigestDigits, '0'));
  // The nine characters right before the place are the attribute's opening, so the offset points
  // at the first digit itself. A digest of DigestDigits characters can be written over the zeros
  // without moving anything after them.
  EXPECT_EQ(head.substr(at - 9, 9), "content=\"");
  EXPECT_NE(head.find("<title>A &lt;title&gt; &amp; more</title>"), std::string::npos);
  EXPECT_NE(head.find("content=\"letters/An &lt;Ode&gt; %E9.doc\""), std::string::npos);
  EXPECT_NE(head.find("content=\"2024-03-01T09:00:00Z\""), std::string::npos);
  EXPECT_EQ(head.find("<script"), std::string::npos);
  EXPECT_EQ(head.find("http"), std::string::npos);  // no remote resource
  for (const char c : head) ASSERT_TRUE(static_cast<uint8_t>(c) < 0x80);
  // To a stream: no placeholder, the foot alone tells it.
  source.digestInHead = false;
  // This call also writes the offset again, so it has to come before the check on it; npos then
  // says that there is no place to fill in.
  EXPECT_EQ(tree::PageHead(source, &at).find("sha256"), std::string::npos);
  EXPECT_EQ(at, std::string::npos);
  EXPECT_NE(tree::PageFoot(source, std::string(64, 'a')).find(std::string(64, 'a')),
            std::string::npos);
}

// ---- the corpus --------------------------------------------------------------

size_t Count(const std::string& text, const std::string& what) {
  // Goes on one character after each find, so matches that overlap would count too: "aa" is in
  // "aaa" twice. The tags counted below can't overlap.
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Every corpus document's body: each page command a page break, each
// opened element closed, and the workbook's underlined and bold headings
// marked up.
TEST(Corpus, EveryDocumentsBody) {
  const std::vector<std::string> names = CorpusDocuments();
  if (names.empty()) GTEST_SKIP() << NoCorpus();
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const std::string bytes = ReadFile(CorpusPath(name));
    // The page from one piece is the measure; the loop then compares every kernel with it, the
    // same one included, in chunks.
    const std::string html = BodyOf(bytes, Kernels().back());
    for (uint8_t kernel : Kernels()) {
      std::vector<size_t> cuts;
      // Stops short of the size, which BodyOf adds itself: 2,500 bytes give cuts at 1,000 and
      // 2,000 and a last chunk of 500.
      for (size_t at = 1000; at < bytes.size(); at += 1000) cuts.push_back(at);
      ASSERT_EQ(BodyOf(bytes, kernel, cuts), html);
    }
    // The bracket or blank after the name keeps p from counting pre, and b from counting br. The
    // document's own < is escaped and can't add to the count. Equal numbers don't prove the right
    // nesting; the crossed codes in the table check that. The tags hr and br have no end and are
    // left out.
    for (const char* tag : {"b", "span", "u", "sup", "sub", "p", "pre"}) {
      EXPECT_EQ(
          Count(html, std::string("<") + tag + ">") + Count(html, std::string("<") + tag + " "),
          Count(html, std::string("</") + tag + ">"))
          << tag;
    }
    // A form feed has to become an hr and never reach the page itself.
    EXPECT_EQ(html.find('\x0C'), std::string::npos);
    for (const char c : html) ASSERT_TRUE(static_cast<uint8_t>(c) < 0x80);
  }
  const std::string workbook = BodyOf(ReadFile(CorpusPath("doc14.bin")), Kernels().back());
  EXPECT_EQ(Count(workbook, "<hr class=\"page\">"), 18u);  // its 18 .pa
  // The text after an element is part of some strings, so that an underline that runs on past its
  // heading fails too.
  for (const char* marked :
       {"<u>Objective</u> To summarize", "<u>Required_Files</u> None", "<u>References</u>",
        "<b>About this Workbook</b>", "<b>Overview of ZCPR3 Installation</b>",
        "<b>The ZCPR3 INSTALLATION WORKBOOK</b>"}) {
    EXPECT_NE(workbook.find(marked), std::string::npos) << marked;
  }
  // The typing tutor's superscript, the German document's subscript.
  EXPECT_NE(BodyOf(ReadFile(CorpusPath("doc11.bin"))).find("<sup>"), std::string::npos);
  // These two are searched with BodyOf's default, the byte kernel; the loop above has shown that
  // the others give the same page.
  EXPECT_NE(BodyOf(ReadFile(CorpusPath("doc16.bin"))).find("<sub>"), std::string::npos);
}

}  // namespace
