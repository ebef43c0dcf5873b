// Dot-command lines: source bytes to target bytes for every kind of dot
// line, sources that end inside one, and failed reads and writes in the
// middle of a command.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "records/records.h"
#include "tests/memory_platform.h"
#include "tests/test_support.h"

namespace {

using memory::Fault;
using memory::Service;

const Bytes Page = B("..page");
const Bytes PageNumber = B("..pgno");
const Bytes Hard = {0x14, 0x0D, 0x0A};
const Bytes End = {0x1A};

// A source line that fills the rest of a source of n bytes ending in tail:
// text, a hard line end, then tail at a line start.
Bytes Ending(size_t n, const Bytes& tail) {
  return Cat({Bytes(n - 2 - tail.size(), 'a'), {0x0D, 0x0A}, tail});
}
// What that text and line end write.
Bytes EndingWrites(size_t n, const Bytes& tail) {
  return Cat({Bytes(n - 2 - tail.size(), 'a'), Hard});
}

using DotCase = ConversionCase;

class DotLines : public testing::TestWithParam<DotCase> {};

TEST_P(DotLines, RewritesTheLine) {
  ExpectConversion(GetParam());
}

// Each source is one partial record, so the target ends with the end-of-data
// byte written for the first zero of the fill.
INSTANTIATE_TEST_SUITE_P(
    Examples, DotLines,
    testing::Values(
        DotCase{"page", {0x2E, 0x50, 0x41, 0x0D, 0x0A}, Cat({Page, Hard, End})},
        DotCase{"page in lower case", {0x2E, 0x70, 0x61, 0x0D, 0x0A}, Cat({Page, Hard, End})},
        DotCase{"page by C", {0x2E, 0x43, 0x50, 0x20, 0x35, 0x0D, 0x0A}, Cat({Page, Hard, End})},
        DotCase{"page number",
                {0x2E, 0x50, 0x4E, 0x20, 0x31, 0x32, 0x0D, 0x0A},
                Cat({PageNumber, {0x31, 0x32}, Hard, End})},
        DotCase{"page number after two blanks",
                {0x2E, 0x50, 0x6E, 0x20, 0x20, 0x37, 0x0D, 0x0A},
                Cat({PageNumber, {0x37}, Hard, End})},
        DotCase{"other P",
                {0x2E, 0x50, 0x4C, 0x20, 0x36, 0x36, 0x0D, 0x0A},
                {0x2E, 0x2E, 0x70, 0x4C, 0x20, 0x36, 0x36, 0x14, 0x0D, 0x0A, 0x1A}},
        DotCase{"P alone", {0x2E, 0x50, 0x0D, 0x0A}, {0x2E, 0x2E, 0x70, 0x14, 0x0D, 0x0A, 0x1A}},
        DotCase{"double period",
                {0x2E, 0x2E, 0x61, 0x0D, 0x0A},
                {0x2E, 0x2E, 0x61, 0x14, 0x0D, 0x0A, 0x1A}},
        DotCase{"other dot line",
                {0x2E, 0x58, 0x59, 0x0D, 0x0A},
                {0x2E, 0x2E, 0x58, 0x59, 0x14, 0x0D, 0x0A, 0x1A}},
        DotCase{"period alone", {0x2E, 0x0D, 0x0A}, {0x2E, 0x2E, 0x14, 0x0D, 0x0A, 0x1A}}),
    CaseName());

INSTANTIATE_TEST_SUITE_P(
    Kinds, DotLines,
    testing::Values(
        DotCase{"page with p and A", B(".pA\r\n"), Cat({Page, Hard, End})},
        DotCase{"page with P and a", B(".Pa\r\n"), Cat({Page, Hard, End})},
        DotCase{"further letters make no difference", B(".PAGE 3\r\n"), Cat({Page, Hard, End})},
        DotCase{"page by small c", B(".cp 4\r\n"), Cat({Page, Hard, End})},
        DotCase{"page number with more letters", B(".PNX 9\r\n"),
                Cat({PageNumber, B("9"), Hard, End})},
        DotCase{"other P keeps its case", B(".pl 66\r\n"), Cat({B("..pl 66"), Hard, End})},
        DotCase{"other P before a blank", B(".P 1\r\n"), Cat({B("..p 1"), Hard, End})},
        DotCase{"other P before a soft line end",
                {0x2E, 0x50, 0x8D, 0x0A, 'x'},
                {0x2E, 0x2E, 0x70, 0x0D, 0x0A, 'x', 0x1A}},
        DotCase{"other P before a mapped code",
                {0x2E, 0x50, 0x02, 'x'},
                {0x2E, 0x2E, 0x70, 0x1D, 'x', 0x1A}},
        DotCase{"second byte a digit", B(".1x\r\n"), Cat({B("..1x"), Hard, End})},
        DotCase{"second byte a blank", B(". x\r\n"), Cat({B(".. x"), Hard, End})},
        DotCase{"second byte a mapped code", {0x2E, 0x02, 'x'}, {0x2E, 0x2E, 0x1D, 'x', 0x1A}},
        DotCase{"second byte dropped", {0x2E, 0x1E, 'x'}, {0x2E, 0x2E, 'x', 0x1A}},
        // The period belongs to a word, like any sign: a soft space between
        // it and a word is a blank.
        DotCase{"second byte a soft space", {0x2E, 0xA0, 'x'}, {0x2E, 0x2E, 0x20, 'x', 0x1A}},
        DotCase{"other P before soft spaces",
                {0x2E, 0x50, 0xA0, 0xA0, 'x'},
                {0x2E, 0x2E, 0x70, 0x20, 'x', 0x1A}},
        DotCase{"second byte a soft line end",
                {0x2E, 0x8D, 0x0A, 'x'},
                {0x2E, 0x2E, 0x0D, 0x0A, 'x', 0x1A}},
        DotCase{"three periods", B("...x\r\n"), Cat({B("...x"), Hard, End})},
        DotCase{"dot line after a soft line end",
                {'a', 0x8D, 0x0A, '.', 'p', 'a', 0x0D, 0x0A},
                Cat({{'a', 0x0D, 0x0A}, Page, Hard, End})},
        DotCase{"period later in a line is text", B("a.pa\r\n"), Cat({B("a.pa"), Hard, End})}),
    CaseName());

INSTANTIATE_TEST_SUITE_P(HighBit, DotLines,
                         testing::Values(DotCase{"command letters with bit 7",
                                                 {0x2E, 0xD0, 0xC1, 0x0D, 0x0A},
                                                 {0x2E, 0x2E, 0x50, 0x41, 0x14, 0x0D, 0x0A, 0x1A}},
                                         DotCase{"A with bit 7 after P",
                                                 {0x2E, 0x50, 0xC1, 0x0D, 0x0A},
                                                 {0x2E, 0x2E, 0x70, 0x41, 0x14, 0x0D, 0x0A, 0x1A}},
                                         DotCase{"N with bit 7 after P",
                                                 {0x2E, 0x50, 0xCE, 0x20, 0x31, 0x0D, 0x0A},
                                                 {0x2E, 0x2E, 0x70, 0x4E, 0x20, 0x31, 0x14, 0x0D,
                                                  0x0A, 0x1A}},
                                         DotCase{"C with bit 7",
                                                 {0x2E, 0xC3, 0x78, 0x0D, 0x0A},
                                                 {0x2E, 0x2E, 0x43, 0x78, 0x14, 0x0D, 0x0A, 0x1A}},
                                         DotCase{"second period with bit 7",
                                                 {0x2E, 0xAE, 0x0D, 0x0A},
                                                 {0x2E, 0x2E, 0x2E, 0x14, 0x0D, 0x0A, 0x1A}},
                                         DotCase{"first period with bit 7",
                                                 {0xAE, 0x50, 0x41, 0x0D, 0x0A},
                                                 {0x2E, 0x50, 0x41, 0x14, 0x0D, 0x0A, 0x1A}}),
                         CaseName());

INSTANTIATE_TEST_SUITE_P(
    PageNumberSkip, DotLines,
    testing::Values(DotCase{"no blank on the line",
                            {0x2E, 0x50, 0x4E, 0x0D, 0x0A, 0x61, 0x62, 0x63, 0x20, 0x64, 0x65, 0x66,
                             0x0D, 0x0A},
                            Cat({PageNumber, {0x64, 0x65, 0x66}, Hard, End})},
                    DotCase{"only blanks after N",
                            {0x2E, 0x50, 0x4E, 0x20, 0x20, 0x20, 0x0D, 0x0A, 0x78, 0x0D, 0x0A},
                            Cat({PageNumber, Hard, {0x78}, Hard, End})},
                    DotCase{"a tab does not end the skip",
                            {0x2E, 0x50, 0x4E, 0x09, 0x31, 0x20, 0x32, 0x0D, 0x0A},
                            Cat({PageNumber, {0x32}, Hard, End})},
                    DotCase{"a soft space does not end the skip",
                            {0x2E, 0x50, 0x4E, 0xA0, 0x31, 0x20, 0x32, 0x0D, 0x0A},
                            Cat({PageNumber, {0x32}, Hard, End})},
                    DotCase{"soft line end",
                            {0x2E, 0x50, 0x4E, 0x20, 0x33, 0x8D, 0x0A},
                            Cat({PageNumber, {0x33}, {0x0D, 0x0A}, End})},
                    DotCase{"a dot line among the skipped lines is not rewritten",
                            B(".PN\r\n.PA 9\r\n"), Cat({PageNumber, B("9"), Hard, End})},
                    DotCase{"codes and mapped bytes in the skip write nothing",
                            {0x2E, 0x50, 0x4E, 0x02, 0x1F, 0x0D, 0x0A, 0x20, 0x35, 0x0D, 0x0A},
                            Cat({PageNumber, B("5"), Hard, End})},
                    DotCase{"the argument is translated",
                            {0x2E, 0x50, 0x4E, 0x20, 0xC1, 0x02, 0x1E, 0x42},
                            Cat({PageNumber, {0x41, 0x1D, 0x42}, End})},
                    DotCase{"a blank inside the argument is kept", B(".pn 1 2\r\n"),
                            Cat({PageNumber, B("1 2"), Hard, End})}),
    CaseName());

INSTANTIATE_TEST_SUITE_P(
    DropMode, DotLines,
    testing::Values(DotCase{"mapped codes kept in a dropped line",
                            {0x2E, 0x50, 0x41, 0x20, 0x78, 0x02, 0x79, 0x1F, 0x7A, 0x0D, 0x0A},
                            Cat({Page, {0x1D, 0x2D}, Hard, End})},
                    DotCase{"high-bit codes, 0x80 and a lone CR in a dropped line",
                            {0x2E, 0x43, 0x80, 0x94, 0x0D, 0x41, 0x0D, 0x0A},
                            Cat({Page, {0x18, 0x0D}, Hard, End})},
                    DotCase{"dropped line ended by a soft line end",
                            {0x2E, 0x63, 0x41, 0x8D, 0x8A, 'x'},
                            Cat({Page, {0x0D, 0x0A, 'x'}, End})},
                    DotCase{"zero fill in a dropped line writes the end byte", B(".PA xyz"),
                            Cat({Page, End})}),
    CaseName());

INSTANTIATE_TEST_SUITE_P(
    Consecutive, DotLines,
    testing::Values(DotCase{"two page commands",
                            {0x2E, 0x63, 0x0D, 0x0A, 0x2E, 0x70, 0x61, 0x0D, 0x0A},
                            Cat({Page, Hard, Page, Hard, End})},
                    DotCase{"every kind in a row",
                            B(".pa\r\n.pn 2\r\n.pl\r\n..\r\n.x\r\n.c\r\ntext\r\n"),
                            Cat({Page, Hard, PageNumber, B("2"), Hard, B("..pl"), Hard, B(".."),
                                 Hard, B("..x"), Hard, Page, Hard, B("text"), Hard, End})}),
    CaseName());

// The source ends inside a dot line: in a partial record with two or more
// bytes of fill, with exactly one, and at a record end.
INSTANTIATE_TEST_SUITE_P(
    SourceEnds, DotLines,
    testing::Values(
        DotCase{"period, fill of two or more", Ending(20, B(".")),
                Cat({EndingWrites(20, B(".")), B(".."), End})},
        DotCase{"P, fill of two or more", Ending(20, B(".P")),
                Cat({EndingWrites(20, B(".P")), B("..p"), End})},
        DotCase{"PA, fill of two or more", Ending(20, B(".PA")),
                Cat({EndingWrites(20, B(".PA")), Page, End})},
        DotCase{"C, fill of two or more", Ending(20, B(".C")),
                Cat({EndingWrites(20, B(".C")), Page, End})},
        DotCase{"PN, fill of two or more", Ending(20, B(".PN")),
                Cat({EndingWrites(20, B(".PN")), PageNumber})},
        DotCase{"PN with no blank, fill of two or more", Ending(20, B(".PN\r\nabc")),
                Cat({EndingWrites(20, B(".PN\r\nabc")), PageNumber})},
        DotCase{"PN and argument, fill of two or more", Ending(20, B(".PN 12")),
                Cat({EndingWrites(20, B(".PN 12")), PageNumber, B("12"), End})},
        DotCase{"period, fill of one", Ending(127, B(".")),
                Cat({EndingWrites(127, B(".")), B("..")})},
        DotCase{"P, fill of one", Ending(127, B(".P")),
                Cat({EndingWrites(127, B(".P")), B("..p")})},
        DotCase{"PA, fill of one", Ending(127, B(".PA")), Cat({EndingWrites(127, B(".PA")), Page})},
        DotCase{"PN, fill of one", Ending(127, B(".PN")),
                Cat({EndingWrites(127, B(".PN")), PageNumber})},
        DotCase{"other dot line, fill of one", Ending(127, B(".X")),
                Cat({EndingWrites(127, B(".X")), B("..X")})},
        DotCase{"period at a record end", Ending(128, B(".")),
                Cat({EndingWrites(128, B(".")), B(".")})},
        DotCase{"P at a record end", Ending(128, B(".P")),
                Cat({EndingWrites(128, B(".P")), B("..p")})},
        DotCase{"P at the end of a second record", Ending(256, B(".p")),
                Cat({EndingWrites(256, B(".p")), B("..p")})},
        DotCase{"PA at a record end", Ending(128, B(".PA")),
                Cat({EndingWrites(128, B(".PA")), Page})},
        DotCase{"C at a record end", Ending(128, B(".C")), Cat({EndingWrites(128, B(".C")), Page})},
        DotCase{"PN at a record end", Ending(128, B(".PN")),
                Cat({EndingWrites(128, B(".PN")), PageNumber})},
        DotCase{"PN and argument at a record end", Ending(128, B(".PN 5")),
                Cat({EndingWrites(128, B(".PN 5")), PageNumber, B("5")})},
        DotCase{"two periods at a record end", Ending(128, B("..")),
                Cat({EndingWrites(128, B("..")), B("..")})},
        DotCase{"other dot line at a record end", Ending(128, B(".X")),
                Cat({EndingWrites(128, B(".X")), B("..X")})}),
    CaseName());

// A record read fails in the middle of a dot line: the bytes written up to
// there stay, the failure is told, and both files are closed. The line
// begins a line, and the second source record, which begins at line
// position boundary, cannot be read.
struct ReadFailCase {
  const char* what;
  Bytes line;
  size_t boundary;
  Bytes lineWrites;
};

void PrintTo(const ReadFailCase& c, std::ostream* os) {
  *os << c.what;
}

class DotLineReadFails : public testing::TestWithParam<ReadFailCase> {};

TEST_P(DotLineReadFails, EndsWithTranslationError) {
  const ReadFailCase& c = GetParam();
  const size_t text = 126 - c.boundary;
  const Bytes source = Cat({Bytes(text, 'a'), {0x0D, 0x0A}, c.line});
  const RunResult r = ConvertInMemory(source, {{Service::Read, 2, Failed, false}});
  EXPECT_EQ(r.console, Starting + TranslationError + Complete);
  EXPECT_EQ(r.target, Padded(Cat({Bytes(text, 'a'), Hard, c.lineWrites})));
}

INSTANTIATE_TEST_SUITE_P(
    Table, DotLineReadFails,
    testing::Values(
        ReadFailCase{"right after the period", B(".X\r\n"), 1, B(".")},
        ReadFailCase{"right after the P", B(".PA\r\n"), 2, B("..p")},
        ReadFailCase{"in the skip up to the blank", B(".PNxxxxxxx 5\r\n"), 5, PageNumber},
        ReadFailCase{"at the blank that ends the skip", B(".PN 5\r\n"), 3, PageNumber},
        ReadFailCase{"in the skip over the blanks", B(".PN           5\r\n"), 6, PageNumber},
        ReadFailCase{"in the argument", B(".PN 12345678\r\n"), 8, Cat({PageNumber, B("1234")})},
        ReadFailCase{"in a dropped page line", B(".PAxxxxxxx\r\n"), 5, Page},
        ReadFailCase{"in a dropped C line", B(".Cxxxxxxxx\r\n"), 4, Page},
        ReadFailCase{"at the line end of a page line", B(".PA\r\n"), 4, Page},
        ReadFailCase{"in the rest of an other P line", B(".PLxxxxxxx\r\n"), 5, B("..pLxx")},
        ReadFailCase{"in a line end after P", B(".P\r\n"), 3, B("..p")}),
    CaseName());

// A record write fails while a command text, or the period before it, is
// written: each character of the text in turn is the last byte of the first
// target record.
struct TextCase {
  const char* what;
  Bytes line;        // the dot line, from its period on
  Bytes text;        // what is written after the line's period
  Bytes translated;  // the byte translated after the text even on failure
};

const std::vector<TextCase> TextCases = {
    {"page", B(".PA zz\r\nqq"), B(".page"), {}},
    {"page number", B(".PN 5\r\nqq"), B(".pgno"), {}},
    {"other P", B(".PL\r\nqq"), B(".p"), B("L")},
    {"other dot line", B(".X\r\nqq"), B("."), B("X")},
};

// With a failure that persists, the pending record stays as it stood and
// nothing is stored beyond it; with one that does not, the next emit
// writes the record again and its byte is dropped.
TEST(DotLineWriteFails, TextMeetsAFailedRecordWrite) {
  for (const bool persistent : {true, false}) {
    for (const TextCase& c : TextCases) {
      for (int j = -1; j < static_cast<int>(c.text.size()); ++j) {
        SCOPED_TRACE(testing::Message()
                     << c.what << ", character " << j << (persistent ? ", persistent" : ""));
        // Target bytes before the line's period: text and a hard line end.
        const size_t before = static_cast<size_t>(126 - j);
        const Bytes source = Cat({Bytes(before - 3, 'a'), {0x0D, 0x0A}, c.line});
        const RunResult r = ConvertInMemory(source, {{Service::Write, 1, Failed, persistent}});
        const Bytes first = Cat({Bytes(before - 3, 'a'), Hard, B("."),
                                 Bytes(c.text.begin(), c.text.begin() + (j + 1))});
        ASSERT_EQ(first.size(), 128u);
        if (persistent) {
          EXPECT_EQ(r.console, Starting + TranslationError + CloseError);
          EXPECT_TRUE(r.target.empty());
          EXPECT_EQ(Bytes(OutputBuffer, OutputBuffer + RecordSize), first);
          EXPECT_EQ(OutIndex, RecordSize);
          continue;
        }
        EXPECT_EQ(r.console, Starting + TranslationError + Complete);
        // Nothing more is written for a failed period. A text goes on with
        // its remaining characters and, for the last two kinds, the byte
        // after it; the first of those meets the pending record.
        Bytes expected = first;
        if (j >= 0) {
          const Bytes more = Cat({Bytes(c.text.begin() + (j + 1), c.text.end()), c.translated});
          if (!more.empty()) expected.insert(expected.end(), more.begin() + 1, more.end());
        }
        EXPECT_EQ(r.target, Padded(expected));
      }
    }
  }
}

}  // namespace
