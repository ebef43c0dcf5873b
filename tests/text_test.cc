// docconv-tree's readable text: a table of cases for each rule of the text
// conversion (T1 to T9 of docs/text.md), each case fed whole, in every split
// into two chunks and byte by byte, with every block kernel of this
// processor, and its marked form, which gives the same text once its marks
// are taken out; a table of the marks; the kernels against the byte-by-byte
// rules on generated documents, in both forms; the bounds of what is held
// back; the records that hold no text; a file in the target convention; and
// the corpus documents' texts, pinned by SHA-256, with what file(1) takes
// them for.
#include <gtest/gtest.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "tests/corpus.h"
#include "tools/docconv-tree/text/readable.h"

namespace {

using tree::TextState;

// Keeps the order of the list, leaving out the kernels that HasTextKernel refuses. The corpus test
// takes the last entry as the one whose text is hashed, so the order matters there and the result
// must hold at least one kernel.
std::vector<uint8_t> Kernels() {
  std::vector<uint8_t> kernels;
  for (uint8_t k : {tree::TextByBytes, tree::TextPortableBlocks, tree::TextAvx2Blocks}) {
    if (tree::HasTextKernel(k)) kernels.push_back(k);
  }
  return kernels;
}

// Any value other than the two named falls through to the last return, so a kernel added to the
// list in Kernels() needs a case here or its failures are reported as avx2.
const char* KernelName(uint8_t kernel) {
  switch (kernel) {
    case tree::TextByBytes:
      return "by bytes";
    case tree::TextPortableBlocks:
      return "portable blocks";
  }
  return "avx2 blocks";
}

// Appends the text of one chunk, converted into room of exactly
// TextRoom(size) bytes of its own, so that the checked builds see any store
// past it.
void Feed(TextState& state, const uint8_t* bytes, size_t size, std::string& text) {
  std::vector<uint8_t> room(tree::TextRoom(size));
  const size_t written = tree::ConvertText(state, bytes, size, room.data());
  // ASSERT_LE needs a function that returns void, which is why the text comes back through a
  // reference. On failure it leaves Feed alone: Text() carries on with the next chunk and this
  // chunk's bytes are missing.
  ASSERT_LE(written, room.size());
  text.append(reinterpret_cast<const char*>(room.data()), written);
}

// Called once, after the last chunk, to append what EndText still has to write. The room is the
// constant TextEndRoom, whatever the length of the document.
void Finish(TextState& state, std::string& text) {
  std::vector<uint8_t> room(tree::TextEndRoom);
  const size_t written = tree::EndText(state, room.data());
  ASSERT_LE(written, room.size());
  text.append(reinterpret_cast<const char*>(room.data()), written);
}

// How a text is made: what it reads, --dot-lines keep, and the form.
struct Reading {
  uint8_t reading = tree::TextOfDocument;
  bool keepDotLines = false;
  uint8_t form = tree::TextPlain;
};

Reading MarkedOf(Reading how) {
  how.form = tree::TextMarked;
  return how;
}

// The text of a document fed in chunks that end at the cuts given; the
// records that hold no text in stale, where asked.
std::string Text(const std::string& source, uint8_t kernel, const std::vector<size_t>& cuts = {},
                 Reading how = {}, std::vector<tree::StaleRecord>* stale = nullptr,
                 uint64_t* staleCount = nullptr) {
  TextState state;
  tree::BeginText(state, how.reading, how.keepDotLines, how.form);
  state.kernel = kernel;
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(source.data());
  std::string text;
  size_t at = 0;
  for (size_t cut : cuts) {
    Feed(state, bytes + at, cut - at, text);
    at = cut;
  }
  Feed(state, bytes + at, source.size() - at, text);
  Finish(state, text);
  if (stale != nullptr) {
    stale->assign(state.stale,
                  state.stale + std::min<uint64_t>(state.staleRecords, tree::TextStaleShown));
  }
  if (staleCount != nullptr) *staleCount = state.staleRecords;
  return text;
}

// The marked form without its marks: the text.
std::string WithoutMarks(const std::string& marked) {
  std::string text;
  for (char byte : marked) {
    if (!tree::IsMark(static_cast<uint8_t>(byte))) text += byte;
  }
  return text;
}

std::string Shown(const std::string& bytes) {
  std::string shown;
  for (char byte : bytes) {
    const unsigned char c = static_cast<unsigned char>(byte);
    char hex[8];
    const char* mark = c == tree::MarkBold        ? "{B}"
                       : c == tree::MarkDouble    ? "{D}"
                       : c == tree::MarkUnderline ? "{U}"
                       : c == tree::MarkSuper     ? "{^}"
                       : c == tree::MarkSub       ? "{_}"
                       : c == tree::MarkJoined    ? "{J}"
                                                  : nullptr;
    if (mark != nullptr) {
      shown += mark;
    } else if (c >= 0x20 && c < 0x7F && c != '\\') {
      shown += static_cast<char>(c);
    } else {
      snprintf(hex, sizeof hex, "\\x%02X", c);
      shown += hex;
    }
  }
  return shown;
}

struct TextCase {
  const char* what;
  std::string source;
  std::string text;
  Reading how = {};
};

// GoogleTest finds this overload through the namespace of TextCase and prints the description in
// place of the raw bytes of both strings.
void PrintTo(const TextCase& c, std::ostream* os) {
  *os << c.what;
}

// One test body serves all the tables below; each table instantiates this suite under its own
// prefix, so a failure names the group of rules it belongs to.
class Rule : public testing::TestWithParam<TextCase> {};

TEST_P(Rule, GivesTheTextWhateverTheChunks) {
  const TextCase& c = GetParam();
  for (uint8_t kernel : Kernels()) {
    SCOPED_TRACE(KernelName(kernel));
    ASSERT_EQ(Shown(Text(c.source, kernel, {}, c.how)), Shown(c.text)) << "whole";
    for (size_t cut = 0; cut <= c.source.size(); ++cut) {
      ASSERT_EQ(Shown(Text(c.source, kernel, {cut}, c.how)), Shown(c.text)) << "split at " << cut;
    }
    std::vector<size_t> everyByte;
    for (size_t cut = 1; cut < c.source.size(); ++cut) everyByte.push_back(cut);
    ASSERT_EQ(Shown(Text(c.source, kernel, everyByte, c.how)), Shown(c.text)) << "byte by byte";
  }
}

// The marked form, whichever way it is made, is the text once its marks are
// taken out: the marks change nothing of the rules.
TEST_P(Rule, MarkedFormIsTheTextWithMarks) {
  const TextCase& c = GetParam();
  const std::string marked = Text(c.source, tree::TextByBytes, {}, MarkedOf(c.how));
  ASSERT_EQ(Shown(WithoutMarks(marked)), Shown(WithoutMarks(c.text)));
  for (uint8_t kernel : Kernels()) {
    SCOPED_TRACE(KernelName(kernel));
    ASSERT_EQ(Shown(Text(c.source, kernel, {}, MarkedOf(c.how))), Shown(marked)) << "whole";
    for (size_t cut = 0; cut <= c.source.size(); ++cut) {
      ASSERT_EQ(Shown(Text(c.source, kernel, {cut}, MarkedOf(c.how))), Shown(marked))
          << "split at " << cut;
    }
  }
}

const std::string Sp = "\xA0";           // soft space
const std::string SoftEnd = "\x8D\x0A";  // soft line end
const std::string HardEnd = "\x0D\x0A";  // hard line end

// Repeats a whole string, not a byte, so the result is times * text.size() bytes long: Repeat("
// \t", 3) is 6 bytes.
std::string Repeat(const std::string& text, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += text;
  return out;
}

// A string literal turned into a std::string ends at its first zero byte, so zeros in a document
// have to be added by count.
std::string Z(size_t count) {
  return std::string(count, '\0');
}

// One byte short of a 128-byte record: the byte appended next, at offset 127, ends the first
// record, and the one after it begins the second. With CR LF appended, the two halves of the line
// end lie in different records.
const std::string Letters127 = Repeat("a", 127);

INSTANTIATE_TEST_SUITE_P(
    T1EndOfText, Rule,
    testing::Values(
        TextCase{"empty document", "", ""}, TextCase{"only record fill", "\x1A\x1A" + Z(3), ""},
        TextCase{"stale text after 0x1A", "Hello" + HardEnd + "\x1A" + "stale text", "Hello\n"},
        TextCase{"zero fill", "Hi" + Z(40), "Hi\n"},
        TextCase{"0x1A then zeros", "Hi\x1A" + Z(40), "Hi\n"},
        TextCase{"a 0x1A then text then zeros",
                 "abc\x1A"
                 "def" +
                     Z(3),
                 "abc\n"},
        TextCase{"a 0x1A in a record that is not the last is nothing",
                 Repeat("A", 10) + "\x1A" + Repeat("B", 117) + "C",
                 Repeat("A", 10) + Repeat("B", 117) + "C\n"},
        TextCase{"a 0x1A that ends a record that is not the last", Letters127 + "\x1A" + "b",
                 Letters127 + "b\n"},
        TextCase{"stale text after 0x1A in the last of whole records",
                 Repeat("x", 126) + HardEnd + "end\x1A" + Repeat("stale ", 20) + "stal",
                 Repeat("x", 126) + "\nend\n"},
        TextCase{"a final run of zeros from the record before", "word" + Z(200), "word\n"},
        TextCase{"a final run of 0x1A and zeros from the record before",
                 "word" + Repeat("\x1A", 130) + Z(20), "word\n"},
        TextCase{"zeros and 0x1A inside the text give nothing",
                 "a" + Z(2) +
                     "b\x1A"
                     "c" +
                     Repeat("\x1A", 2) + "d" + Repeat("x", 130),
                 "abcd" + Repeat("x", 130) + "\n"},
        TextCase{"the end of the text closes an open carriage return",
                 "a\x0D\x1A"
                 "b\x0A",
                 "a\n"},
        TextCase{"the end of the text closes a run of soft spaces",
                 "a" + Sp +
                     "\x1A"
                     "b",
                 "a\n"},
        TextCase{"the end of the text ends a first line: its soft spaces are blanks",
                 "a" + Sp + Sp + "b\x1A" + SoftEnd + "c", "a  b\n"},
        TextCase{"a 0x1A that is not the end hides no soft line end",
                 "a" + Sp + Sp + "b\x1A" + SoftEnd + "c" + Repeat("x", 130),
                 "a b c" + Repeat("x", 130) + "\n"},
        TextCase{"0x9A is no end marker",
                 "a\x9A"
                 "b",
                 "ab\n"}));

// The bytes are read as the converter reads them: bit 7 cleared, but for
// 0x8D and 0xA0.
INSTANTIATE_TEST_SUITE_P(
    HighBit, Rule,
    testing::Values(TextCase{"letters lose bit 7", "H\xE5llo \xD7orld\xAE", "Hello World.\n"},
                    TextCase{"0x80 gives nothing",
                             "a\x80"
                             "b",
                             "ab\n"},
                    TextCase{"0xFF is key 0x7F: nothing",
                             "a\xFF"
                             "b",
                             "ab\n"},
                    TextCase{"0x89 is a tab, 0x8C a form feed",
                             "a\x89"
                             "b\x8C"
                             "c",
                             "a\tb\fc\n"},
                    TextCase{"0x8A is a line feed",
                             "a\x8A"
                             "b",
                             "a\nb\n"},
                    TextCase{"0x8D keeps its value: a lone soft carriage return",
                             "a\x8D"
                             "b",
                             "ab\n"},
                    TextCase{"0xA0 keeps its value: a soft space",
                             "a\xA0"
                             "b",
                             "a b\n"},
                    TextCase{"0x9F is 0x1F, 0x9E is 0x1E",
                             "a\x9F"
                             "b\x9E"
                             "c",
                             "a-bc\n"}));

INSTANTIATE_TEST_SUITE_P(T2LineEnds, Rule,
                         testing::Values(TextCase{"CR LF", "a" + HardEnd + "b", "a\nb\n"},
                                         TextCase{"CR and 0x8A",
                                                  "a\x0D\x8A"
                                                  "b",
                                                  "a\nb\n"},
                                         TextCase{"a line feed on its own",
                                                  "a\x0A"
                                                  "b",
                                                  "a\nb\n"},
                                         TextCase{"a lone carriage return gives nothing",
                                                  "a\x0D"
                                                  "b",
                                                  "ab\n"},
                                         TextCase{"a lone carriage return before a hard line end",
                                                  "a\x0D" + HardEnd + "b", "a\nb\n"},
                                         TextCase{"a lone soft carriage return gives nothing",
                                                  "a\x8D"
                                                  "b",
                                                  "ab\n"},
                                         TextCase{"empty lines", HardEnd + HardEnd + "x",
                                                  "\n\nx\n"},
                                         TextCase{"a carriage return at the end", "a\x0D", "a\n"},
                                         TextCase{"a line end across a record boundary",
                                                  Letters127 + "\x0D\x0A"
                                                               "b",
                                                  Letters127 + "\nb\n"}));

INSTANTIATE_TEST_SUITE_P(
    T3Joins, Rule,
    testing::Values(
        TextCase{"a hyphen of 0x1F is removed", "ent\x1F" + SoftEnd + "wickeln", "entwickeln\n"},
        TextCase{"a typed hyphen stays, nothing added", "Software-" + SoftEnd + "Entwicklung",
                 "Software-Entwicklung\n"},
        TextCase{"one blank between words", "one" + SoftEnd + "two", "one two\n"},
        TextCase{"no second blank after a blank", "one " + SoftEnd + "two", "one two\n"},
        TextCase{"blanks before the line end are one blank", "one   " + SoftEnd + "two",
                 "one two\n"},
        TextCase{"a tab before the line end goes, one blank in its place",
                 "one\t" + SoftEnd + "two", "one two\n"},
        TextCase{"a fixed space before the line end goes, one blank in its place",
                 "one\x0F" + SoftEnd + "two", "one two\n"},
        TextCase{"blanks and soft spaces that begin the continuation are skipped",
                 "one" + SoftEnd + "  " + Sp + Sp + " two", "one two\n"},
        TextCase{"the skip goes on past codes that give nothing",
                 "one" + SoftEnd + "\x02 \x1E" + Sp + "two", "one two\n"},
        TextCase{"a tab that begins the continuation stays", "one" + SoftEnd + "\ttwo",
                 "one \ttwo\n"},
        TextCase{"0x8D and 0x8A",
                 "one\x8D\x8A"
                 "two",
                 "one two\n"},
        TextCase{"after an empty line nothing is added", "a" + HardEnd + SoftEnd + "two",
                 "a\ntwo\n"},
        TextCase{"after a line of blanks nothing is added", "a" + HardEnd + "   " + SoftEnd + "two",
                 "a\ntwo\n"},
        TextCase{"at the start of the document", SoftEnd + "two", "two\n"},
        TextCase{"two soft line ends", "one" + SoftEnd + SoftEnd + "two", "one two\n"},
        TextCase{"a soft line end then a hard one", "one" + SoftEnd + HardEnd + "two",
                 "one\ntwo\n"},
        TextCase{"a soft line end at the end", "one" + SoftEnd, "one\n"},
        TextCase{"a dropped code between hyphen and line end", "ent\x1F\x1E" + SoftEnd + "wickeln",
                 "entwickeln\n"},
        TextCase{"only the last of two hyphens is removed", "ent\x1F\x1F" + SoftEnd + "x",
                 "ent-x\n"},
        TextCase{"the removed hyphen was all of the line", "\x1F" + SoftEnd + "x", "x\n"},
        TextCase{"blanks and a hyphen were all of the line", "   \x1F" + SoftEnd + "x", "x\n"},
        TextCase{"a word after the removed hyphen is joined on",
                 "ent\x1F" + SoftEnd + SoftEnd + "wickeln", "ent wickeln\n"},
        TextCase{"blanks between a hyphen of 0x1F and the line end go with it",
                 "An\x1F \t" + SoftEnd + "  fangsadresse", "Anfangsadresse\n"},
        TextCase{"a soft space between a hyphen of 0x1F and the line end",
                 "An\x1F" + Sp + SoftEnd + "fang", "Anfang\n"},
        TextCase{"blanks typed before the hyphen part two words: one blank",
                 "ent  \x1F" + SoftEnd + "wickeln", "ent wickeln\n"},
        TextCase{"blanks around the hyphen: one blank, no more",
                 "ent \x1F  " + SoftEnd + "  wickeln", "ent wickeln\n"},
        TextCase{"soft spaces before the hyphen part two words too",
                 "ent" + Sp + "\x1F" + SoftEnd + "wickeln", "ent wickeln\n"},
        TextCase{"no blank left before a line end after a removed hyphen",
                 "ent \x1F" + SoftEnd + HardEnd + "x", "ent\nx\n"},
        TextCase{"a code that writes nothing ends no word", "one\x02" + SoftEnd + "two",
                 "one two\n"},
        TextCase{"a join across a record boundary", Letters127 + SoftEnd + "b",
                 Letters127 + " b\n"},
        TextCase{"0x1F at the end of a record, 8D 0A in the next",
                 Repeat("a", 127) + "\x1F" + SoftEnd + "wickeln", Repeat("a", 127) + "wickeln\n"}));

// A line of n bytes before its soft line end, beginning "a", two soft
// spaces, "b": its end is 5 + n bytes after its start.
std::string LongFirstLine(size_t n) {
  return "a" + Sp + Sp + "b" + Repeat("x", n) + SoftEnd + "c";
}

INSTANTIATE_TEST_SUITE_P(
    T4SoftSpaces, Rule,
    testing::Values(
        // A paragraph of one line: every soft space a blank.
        TextCase{"one line: a soft space between words is a blank", "lo\xE1" + Sp + "Next",
                 "loa Next\n"},
        TextCase{"one line: a run keeps its width", "a" + Sp + Sp + Sp + "b", "a   b\n"},
        TextCase{"one line: columns keep their width",
                 "Name" + Sp + Sp + Sp + "Age" + HardEnd + "Bob" + Repeat(Sp, 4) + "42" + HardEnd,
                 "Name   Age\nBob    42\n"},
        TextCase{"one line: beside a blank or a tab too",
                 "a " + Sp + Sp + "b" + HardEnd + "a" + Sp + "\tb", "a   b\na \tb\n"},
        TextCase{"one line: beside codes that give nothing",
                 "a" + Sp + "\x1E" + "b" + HardEnd + "a" + Sp + "\xFF" + "b" + HardEnd + "a" + Sp +
                     "\x0D" + "b",
                 "a b\na b\na b\n"},
        TextCase{"one line: at its start, the indent", Sp + Sp + "b", "  b\n"},
        TextCase{"one line: after a hard line end", "a" + HardEnd + Sp + Sp + "b", "a\n  b\n"},
        TextCase{"one line: a code in the indent gives nothing",
                 "\x7F" + Sp + "b" + HardEnd + "\x13" + Sp + "b", " b\n b\n"},
        TextCase{"one line: a 0x1F belongs to words",
                 "a" + Sp +
                     "\x1F"
                     "b",
                 "a -b\n"},
        TextCase{"one line: before its end they go", "a" + Sp + Sp + HardEnd + "b" + Sp, "a\nb\n"},
        TextCase{"one line: a blank of soft spaces before a code, at a line end, goes",
                 "a" + Sp + "\x02" + HardEnd, "a\n"},
        TextCase{"one line: ended by a line feed on its own",
                 "a" + Sp + Sp +
                     "b\x0A"
                     "c" +
                     SoftEnd + "d",
                 "a  b\nc d\n"},
        TextCase{"one line: a run across a record boundary", Letters127 + Repeat(Sp, 4) + "Z",
                 Letters127 + "    Z\n"},
        // A joined paragraph: a run between two word bytes is one blank.
        TextCase{"joined: a run between words is one blank",
                 "a" + Sp + Sp + Sp + "b" + SoftEnd + "c", "a b c\n"},
        TextCase{"joined: beside a blank or a tab, nothing",
                 "a " + Sp + Sp + "b" + Sp + "\tc" + SoftEnd + "d", "a b\tc d\n"},
        TextCase{"joined: beside codes that give nothing, nothing",
                 "a" + Sp + "\x1E" + "b" + Sp + "\x80" + "c" + SoftEnd + "d", "abc d\n"},
        TextCase{"joined: mapped codes belong to words",
                 "a" + Sp + "\x02" + "b\x02" + SoftEnd + "c" + Sp + "\x13" + "d", "a b c d\n"},
        TextCase{"joined: before the soft line end, nothing", "a" + Sp + SoftEnd + "b", "a b\n"},
        TextCase{"joined: the first line's indent is kept",
                 Sp + Sp + "Text" + Sp + Sp + "more" + SoftEnd + "end", "  Text more end\n"},
        TextCase{"joined: the indent holds blanks, tabs, fixed spaces and codes",
                 "\x02" + Sp + "\x0F\t" + Sp + "\x0D" + Sp + "x" + Sp + Sp + "y" + SoftEnd + "z",
                 "  \t  x y z\n"},
        TextCase{"joined: a continuation's soft spaces",
                 "a" + SoftEnd + Sp + "b" + Sp + Sp + "c" + HardEnd, "a b c\n"},
        TextCase{"joined: the last line of a paragraph",
                 "a" + Sp + Sp + "b" + SoftEnd + "c" + Sp + Sp + "d" + HardEnd + "e" + Sp + Sp +
                     "f" + HardEnd,
                 "a b c d\ne  f\n"},
        TextCase{"joined: a run across a record boundary",
                 Letters127 + Repeat(Sp, 4) + "Z" + SoftEnd + "y", Letters127 + " Z y\n"},
        // How far the end of a first line is looked for.
        TextCase{"a first line whose end is 1,023 bytes on is joined", LongFirstLine(1018),
                 "a b" + Repeat("x", 1018) + " c\n"},
        TextCase{"a first line whose end is 1,024 bytes on is a paragraph of one line",
                 LongFirstLine(1019), "a  b" + Repeat("x", 1019) + " c\n"}));

INSTANTIATE_TEST_SUITE_P(
    T5SoftHyphens, Rule,
    testing::Values(TextCase{"0x1E gives nothing",
                             "a\x1E"
                             "b",
                             "ab\n"},
                    TextCase{"0x1F gives a hyphen",
                             "a\x1F"
                             "b",
                             "a-b\n"},
                    TextCase{"0x1F at the end", "a\x1F", "a-\n"},
                    TextCase{"0x1F before a blank", "a\x1F b", "a- b\n"},
                    TextCase{"0x1F before a blank at the end", "a\x1F ", "a-\n"},
                    TextCase{"0x1F before a hard line end", "a\x1F" + HardEnd + "b", "a-\nb\n"},
                    TextCase{"0x1F and blanks before a hard line end", "a\x1F  " + HardEnd, "a-\n"},
                    TextCase{"blanks before 0x1F stay where the line goes on",
                             "a  \x1F"
                             "b",
                             "a  -b\n"},
                    TextCase{"blanks before 0x1F stay before a hard line end",
                             "a  \x1F" + HardEnd + "b", "a  -\nb\n"}));

// The 95 characters from 0x20 to 0x7E. The blank comes first, where it starts a line and must be
// kept; at the end it would be trimmed as a trailing blank and the case would fail.
std::string Printable() {
  std::string all;
  for (int c = 0x20; c < 0x7F; ++c) all += static_cast<char>(c);
  return all;
}

// The control codes that have no case of their own elsewhere: zero, tab, line feed, form feed,
// carriage return, 0x1A, 0x1E, 0x1F and the print-control codes are left out because other tables
// expect something particular of them.
std::string OtherControls() {
  std::string all;
  for (int c : {0x01, 0x03, 0x05, 0x06, 0x07, 0x08, 0x0B, 0x0E, 0x10, 0x11,
                0x12, 0x15, 0x17, 0x18, 0x19, 0x1B, 0x1C, 0x1D, 0x7F, 0x80}) {
    all += static_cast<char>(c);
  }
  return all;
}

INSTANTIATE_TEST_SUITE_P(
    T6FixedSpaceAndCodes, Rule,
    testing::Values(TextCase{"0x20 to 0x7E", Printable(), Printable() + "\n"},
                    TextCase{"tab and form feed",
                             "a\tb\x0C"
                             "c",
                             "a\tb\fc\n"},
                    TextCase{"a form feed before a line end stays", "a\x0C" + HardEnd, "a\f\n"},
                    TextCase{"a fixed space is a blank",
                             "5\x0F"
                             "1/4\" Bit\x0F"
                             "0 IFSS\x8F"
                             "A",
                             "5 1/4\" Bit 0 IFSS A\n"},
                    TextCase{"a fixed space before a line end goes", "a\x0F" + HardEnd + "b",
                             "a\nb\n"},
                    TextCase{"a fixed space is no word byte for soft spaces",
                             "a\x0F" + Sp + "b" + SoftEnd + "c\x0F" + Sp + "d", "a b c d\n"},
                    TextCase{"print-control codes give nothing",
                             "a\x02"
                             "b\x04\x13\x14\x16"
                             "c\x82\x84\x93\x94\x96"
                             "d",
                             "abcd\n"},
                    TextCase{"other controls give nothing", "a" + OtherControls() + "b", "ab\n"}));

const Reading KeepDotLines = {tree::TextOfDocument, true};

INSTANTIATE_TEST_SUITE_P(
    T7DotLines, Rule,
    testing::Values(
        TextCase{"a page command is a form feed on a line of its own", ".PA" + HardEnd + "text",
                 "\f\ntext\n"},
        TextCase{"a page command in any case, bit 7 cleared",
                 ".pa" + HardEnd + ".pA" + HardEnd + ".P\xC1" + HardEnd, "\f\n\f\n\f\n"},
        TextCase{"a page command ends a line that is not empty",
                 "one" + SoftEnd + ".pa" + HardEnd + "two", "one\n\f\ntwo\n"},
        TextCase{"after a page command a paragraph begins",
                 "one" + SoftEnd + ".pa" + SoftEnd + "b" + Sp + Sp + "c" + HardEnd,
                 "one\n\f\nb  c\n"},
        TextCase{"a page-number command gives nothing", ".pn 12" + HardEnd, ""},
        TextCase{"two letters name the command",
                 ".HETITLE" + HardEnd + ".cp5" + HardEnd + ".he Title" + HardEnd + "x", "x\n"},
        TextCase{"a letter with bit 7 is a letter",
                 ".c\xF0"
                 "5" +
                     HardEnd + "x",
                 "x\n"},
        TextCase{"a comment of two periods", "..comment" + HardEnd + ".." + HardEnd + "x", "x\n"},
        TextCase{"a second period with bit 7", ".\xAE comment" + HardEnd + "x", "x\n"},
        TextCase{"ended by a soft line end", ".cp 5" + SoftEnd + "x", "x\n"},
        TextCase{"dropped, the line before stays the line before",
                 "one" + SoftEnd + ".cp 5" + HardEnd + "  two", "one two\n"},
        TextCase{"dropped, a paragraph's first line stays one",
                 "a" + HardEnd + ".he X" + HardEnd + "b" + Sp + Sp + "c" + HardEnd, "a\nb  c\n"},
        TextCase{"a dropped command at the end, without a line end", "x" + HardEnd + ".pa",
                 "x\n\f\n"},
        TextCase{"a period with bit 7 begins no dot line", "\xAEPA" + HardEnd, ".PA\n"},
        TextCase{"a period and one letter is text", ".I" + HardEnd + ".p", ".I\n.p\n"},
        TextCase{"a period and a digit is text", ".Z80 file is well documented" + HardEnd,
                 ".Z80 file is well documented\n"},
        TextCase{"leader dots are text", "....Name" + HardEnd + "..." + HardEnd, "....Name\n...\n"},
        TextCase{"a period alone is text", "." + HardEnd + ".", ".\n.\n"},
        TextCase{"only where a line begins", "a .pa" + HardEnd + " .pa", "a .pa\n .pa\n"},
        TextCase{"not after a line feed on its own", "a\x0A.pa" + HardEnd, "a\n.pa\n"},
        TextCase{"two periods at the end are a comment", "x" + HardEnd + "..", "x\n"},
        TextCase{"--dot-lines keep: kept as typed", ".PA" + HardEnd + "..c" + HardEnd + "text",
                 ".PA\n..c\ntext\n", KeepDotLines},
        TextCase{"--dot-lines keep: ended by a soft line end", ".cp 5" + SoftEnd + "x", ".cp 5 x\n",
                 KeepDotLines}));

INSTANTIATE_TEST_SUITE_P(
    T8NoBlankBeforeALineEnd, Rule,
    testing::Values(
        TextCase{"blanks before a line end go", "a  " + HardEnd + "b", "a\nb\n"},
        TextCase{"tabs and blanks before a line end go", "a\t \t" + HardEnd, "a\n"},
        TextCase{"before a line feed on its own too",
                 "a \x0A"
                 "b",
                 "a\nb\n"},
        TextCase{"blanks before codes that give nothing go", "a \x1E\x02 \x80" + HardEnd, "a\n"},
        TextCase{"soft spaces and fixed spaces before a line end go",
                 "a" + Sp + "\x0F" + Sp + HardEnd + "b", "a\nb\n"},
        TextCase{"a missing last line end is added", "a", "a\n"},
        TextCase{"no second line end", "a" + HardEnd, "a\n"},
        TextCase{"blanks at the end go", "a  ", "a\n"},
        TextCase{"blanks alone are no text", "   ", ""},
        TextCase{"a line of blanks is an empty line", "  " + HardEnd, "\n"},
        TextCase{"lines of blanks are empty lines", " " + HardEnd + "  " + HardEnd, "\n\n"},
        TextCase{"empty last lines stay", "a" + HardEnd + HardEnd, "a\n\n"},
        TextCase{"blanks inside a line stay", "a  b\t c", "a  b\t c\n"}));

// ---- the marks of the marked form ----------------------------------------

const Reading Marked = {tree::TextOfDocument, false, tree::TextMarked};
// The marked form written as Shown shows it: {B} for the bold mark, ...
std::string M(const std::string& shown) {
  static const std::pair<const char*, uint8_t> marks[] = {
      {"{B}", tree::MarkBold},  {"{D}", tree::MarkDouble}, {"{U}", tree::MarkUnderline},
      {"{^}", tree::MarkSuper}, {"{_}", tree::MarkSub},    {"{J}", tree::MarkJoined}};
  std::string bytes = shown;
  for (const auto& [name, mark] : marks) {
    for (size_t at; (at = bytes.find(name)) != std::string::npos;) {
      bytes.replace(at, 3, 1, static_cast<char>(mark));
    }
  }
  return bytes;
}
const Reading MarkedKeepingDotLines = {tree::TextOfDocument, true, tree::TextMarked};

// A print code is marked where it stands, ahead of the blanks held before it
// (a page opens its element at the next byte that is no blank); a joined
// paragraph where its first line ends soft, once.
INSTANTIATE_TEST_SUITE_P(
    Marks, Rule,
    testing::Values(
        TextCase{"bold on and off",
                 "a \x02"
                 "bold\x02 b",
                 M("a{B} bold{B} b\n"), Marked},
        TextCase{"double strike",
                 "\x04"
                 "D\x04",
                 M("{D}D{D}\n"), Marked},
        TextCase{"underline",
                 "\x13"
                 "Objective\x13 To",
                 M("{U}Objective{U} To\n"), Marked},
        TextCase{"superscript", "editor \x14(i)\x14", M("editor{^} (i){^}\n"), Marked},
        TextCase{"subscript",
                 "H\x16"
                 "2\x16O",
                 M("H{_}2{_}O\n"), Marked},
        TextCase{"with bit 7 too",
                 "\x82"
                 "b\x93u\x84"
                 "d\x94s\x96",
                 M("{B}b{U}u{D}d{^}s{_}\n"), Marked},
        TextCase{"left open at a paragraph's end", "\x13open" + HardEnd + "next",
                 M("{U}open\nnext\n"), Marked},
        TextCase{"across a soft line end", "\x02one" + SoftEnd + "two\x02", M("{B}one{J} two{B}\n"),
                 Marked},
        TextCase{"at the start of a continuation, where blanks are skipped",
                 "one" + SoftEnd + "\x02 two", M("one{J}{B} two\n"), Marked},
        TextCase{"before a line end, where blanks go", "word \x13" + HardEnd, M("word{U}\n"),
                 Marked},
        TextCase{"among soft spaces of a joined paragraph",
                 "a" + Sp + Sp +
                     "\x13"
                     "b\x13" +
                     SoftEnd + "c",
                 M("a{U} b{U}{J} c\n"), Marked},
        TextCase{"among soft spaces of a paragraph of one line",
                 "a" + Sp + Sp +
                     "\x13"
                     "b\x13" +
                     HardEnd,
                 M("a{U}  b{U}\n"), Marked},
        TextCase{"in a joined paragraph's indent", Sp + "\x02" + Sp + "x" + SoftEnd + "y",
                 M("{B}  x{J} y\n"), Marked},
        TextCase{"inside a dot line, nothing", ".he \x02Title\x02" + HardEnd + "x", "x\n", Marked},
        TextCase{"inside a dot line kept as typed", ".he \x02T\x02" + HardEnd + "x",
                 M(".he{B} T{B}\nx\n"), MarkedKeepingDotLines},
        TextCase{"a joined paragraph is marked once", "a" + SoftEnd + "b" + SoftEnd + "c",
                 M("a{J} b c\n"), Marked},
        TextCase{"each joined paragraph", "a" + SoftEnd + "b" + HardEnd + "c" + SoftEnd + "d",
                 M("a{J} b\nc{J} d\n"), Marked},
        TextCase{"after a page break a paragraph begins",
                 "a" + SoftEnd + ".pa" + HardEnd + "b" + SoftEnd + "c", M("a{J}\n\f\nb{J} c\n"),
                 Marked},
        TextCase{"a dropped dot line keeps the paragraph joined once",
                 "a" + SoftEnd + ".cp 5" + HardEnd + "b" + SoftEnd + "c", M("a{J} b c\n"), Marked},
        TextCase{"a paragraph of one line is not marked", "a  b" + HardEnd + "c", "a  b\nc\n",
                 Marked},
        TextCase{"a first line that ran on past the look ahead, joined all the same",
                 LongFirstLine(1019), "a  b" + Repeat("x", 1019) + M("{J} c\n"), Marked},
        TextCase{"no marks of a file in the target convention",
                 "a\x1D"
                 "b\x0D\x0A",
                 "ab\n",
                 {tree::TextOfConverted, false, tree::TextMarked}},
        TextCase{"the fixed space and the hyphen are no print codes",
                 "a\x0F"
                 "b\x1F" +
                     SoftEnd + "c",
                 M("a b{J}c\n"), Marked}));

// A file in the target convention, made readable by its own rules.
const Reading ConvertedFile = {tree::TextOfConverted, false};

INSTANTIATE_TEST_SUITE_P(Converted, Rule,
                         testing::Values(TextCase{"0x14 before CR LF goes, CR LF is LF",
                                                  "Hello\x14\x0D\x0Aworld\x0D\x0A"
                                                  "end\x14\x0D\x0A",
                                                  "Hello\nworld\nend\n", ConvertedFile},
                                         TextCase{"mapped codes give nothing",
                                                  "a\x1D"
                                                  "b\x12" +
                                                      Z(1) + "\x1F\x18\x19" + "c-d",
                                                  "abc-d\n", ConvertedFile},
                                         TextCase{"the record fill goes",
                                                  "end\x14\x0D\x0A\x1A" + Z(100) +
                                                      Repeat("x", 128) + "\x1A" + "stale",
                                                  "end\n" + Repeat("x", 128) + "\n", ConvertedFile},
                                         TextCase{"blanks before a line end go, dot lines stay",
                                                  "..page  \x14\x0D\x0A.pgno 3\x0D\x0A",
                                                  "..page\n.pgno 3\n", ConvertedFile}));

// ---- records that hold no text (T9) ------------------------------------------

std::string Controls(size_t count) {
  return Repeat("\x01", count);
}

// A record of 128 bytes beginning with the bytes given, letters after them.
std::string RecordOf(const std::string& bytes) {
  return bytes + Repeat("w", 128 - bytes.size());
}

TEST(StaleRecords, MoreThanAQuarterOfControlBytesIsNoText) {
  struct Case {
    const char* what;
    std::string source;
    std::vector<uint64_t> offsets;
  };
  const Case cases[] = {
      {"a quarter is text", RecordOf(Controls(32)) + RecordOf(""), {}},
      {"more than a quarter is not", RecordOf("") + RecordOf(Controls(33)) + RecordOf(""), {128}},
      {"bit 7 cleared, 0x7F and 0x00 count",
       RecordOf(Repeat(std::string("\x81\xFF\x00\x9B", 4), 9)) + RecordOf(""),
       {0}},
      {"line ends, tabs and form feeds do not",
       RecordOf(Repeat("\x0D\x0A\x09\x0C\x8D\x8A", 10)) + RecordOf(""),
       {}},
      {"print codes and 0x1A do", RecordOf(Repeat("\x02\x1A\x13\x0F", 9)) + RecordOf(""), {0}},
      {"two records", RecordOf(Controls(40)) + RecordOf("") + RecordOf(Controls(100)), {0, 256}},
      {"the final fill is not counted", "abc" + Z(125), {}},
      {"the fill after a 0x1A in the last record is not counted",
       RecordOf("") + "abc\x1A" + Controls(60),
       {}},
      {"zeros that do not end the text are", RecordOf(Z(40)) + RecordOf(""), {0}},
      {"a run of zeros over records that the text goes on after",
       Repeat("a", 100) + Z(300) + "b",
       {128, 256}},
      {"zeros that end the text are not, the bytes before are",
       Repeat("a", 60) + Controls(33) + Z(35),
       {0}},
      {"counted against 128 in the last record", Repeat("a", 20) + Controls(33), {0}},
  };
  for (const Case& c : cases) {
    for (uint8_t kernel : Kernels()) {
      for (size_t cut : {size_t{0}, size_t{1}, size_t{127}, size_t{129}, c.source.size()}) {
        std::vector<tree::StaleRecord> stale;
        std::vector<size_t> cuts;
        if (cut > 0 && cut < c.source.size()) cuts.push_back(cut);
        Text(c.source, kernel, cuts, {}, &stale);
        std::vector<uint64_t> offsets;
        for (const tree::StaleRecord& r : stale) offsets.push_back(r.offset);
        EXPECT_EQ(offsets, c.offsets) << c.what << ", " << KernelName(kernel) << ", cut " << cut;
      }
    }
  }
}

TEST(StaleRecords, ManyAreCountedAndTheFirstListed) {
  std::string source;
  for (int i = 0; i < 20; ++i) source += RecordOf(Controls(64));
  std::vector<tree::StaleRecord> stale;
  uint64_t count = 0;
  Text(source, tree::TextByBytes, {}, {}, &stale, &count);
  EXPECT_EQ(count, 20u);
  ASSERT_EQ(stale.size(), tree::TextStaleShown);
  EXPECT_EQ(stale[7].offset, 7u * 128);
  EXPECT_EQ(stale[7].controls, 64u);
}

// ---- what is held back ------------------------------------------------------

TEST(HeldBack, OnlyTheLastBlanksOfALongRunBeforeALineEndGo) {
  const size_t held = tree::TextHeldBlanks;
  for (uint8_t kernel : Kernels()) {
    SCOPED_TRACE(KernelName(kernel));
    EXPECT_EQ(Text("a" + std::string(held, ' ') + HardEnd + "b", kernel), "a\nb\n");
    EXPECT_EQ(Text("a" + std::string(held + 10, ' ') + HardEnd + "b", kernel),
              "a" + std::string(10, ' ') + "\nb\n");
    EXPECT_EQ(Text("a" + Repeat(" \t", held) + "b", kernel), "a" + Repeat(" \t", held) + "b\n");
    // Past the bound the oldest blanks are written, and the hyphen before
    // them: a join then leaves more than one blank.
    EXPECT_EQ(Text("a\x1F" + std::string(held + 3, ' ') + SoftEnd + "b", kernel),
              "a-" + std::string(3, ' ') + " b\n");
  }
}

// A long document of one byte, in chunks of 64 KiB: its text is made in
// the room given, and what cannot be text is not held.
TEST(HeldBack, LongRunsOfOneByte) {
  const size_t size = 16 << 20;
  const size_t chunk = 64 << 10;
  struct Run {
    char byte;
    const char* tail;
    size_t text;
  };
  for (const Run& run :
       {Run{' ', "x", size + 2}, Run{' ', "\x0D\x0A", size - tree::TextHeldBlanks + 1},
        Run{'\0', "", 0}, Run{'\x1A', "", 0}, Run{'\xA0', "x", size + 2}, Run{'x', "", size + 1}}) {
    const std::string source = std::string(size, run.byte) + run.tail;
    for (uint8_t kernel : Kernels()) {
      std::vector<size_t> cuts;
      for (size_t at = chunk; at < source.size(); at += chunk) cuts.push_back(at);
      EXPECT_EQ(Text(source, kernel, cuts).size(), run.text)
          << "byte " << static_cast<int>(run.byte) << ", " << KernelName(kernel);
    }
  }
}

// ---- kernels against the rules ---------------------------------------------

// Documents made of what the rules treat apart, with long stretches of
// words so that the kernels take part.
std::string Generated(std::mt19937& random, size_t size) {
  static const std::string pieces[] = {
      "the", "quick", "brow\xEE", "fox\x2C", "jump\xF3", "ove\xF2", "\xD4he", "lazy", "da\xAD", " ",
      " ", " ", "  ", Sp, Sp + Sp, Repeat(Sp, 5), SoftEnd, "\x8D\x8A", HardEnd, "\x0D\x8A", "\x0D",
      "\x8D", "\x0A", "\x8A", "\x1F", "\x9F", "\x1E", "\x02", "\x13", "\x04", "\x14", "\x16",
      "\x0F", "\t", "\x89", "\x0C", "-", Z(1), "\x1A", "\x7F", "\x80", "\xFF", "\x01", ".PA", "..",
      // Dot lines where lines begin, and a line too long to be looked over.
      HardEnd + ".PA", SoftEnd + ".cp 5", HardEnd + "..x", SoftEnd + "...", HardEnd + ".I ",
      HardEnd + ".p\xE1" + SoftEnd, Repeat("w", 1100)};
  constexpr size_t common = 20;  // words, blanks, soft spaces and line ends
  constexpr size_t count = sizeof pieces / sizeof pieces[0];
  std::uniform_int_distribution<size_t> anyCommon(0, common - 1), anyPiece(0, count - 1);
  std::uniform_int_distribution<int> percent(0, 99);
  std::string doc;
  while (doc.size() < size)
    doc += pieces[percent(random) < 85 ? anyCommon(random) : anyPiece(random)];
  return doc;
}

TEST(Kernels, AgreeWithTheRulesByteByByte) {
  std::mt19937 random(20240601);
  std::uniform_int_distribution<size_t> sizes(1, 6000);
  for (int round = 0; round < 1000; ++round) {
    const std::string doc = Generated(random, sizes(random));
    // Every tenth round keeps the dot lines.
    const Reading how = {tree::TextOfDocument, round % 10 == 9};
    std::vector<size_t> everyByte;
    for (size_t cut = 1; cut < doc.size(); ++cut) everyByte.push_back(cut);
    std::vector<tree::StaleRecord> expectedStale, stale;
    const std::string expected = Text(doc, tree::TextByBytes, everyByte, how, &expectedStale);
    const std::string marked = Text(doc, tree::TextByBytes, everyByte, MarkedOf(how));
    ASSERT_EQ(Shown(WithoutMarks(marked)), Shown(expected)) << "round " << round;
    for (uint8_t kernel : Kernels()) {
      ASSERT_EQ(Shown(Text(doc, kernel, {}, how, &stale)), Shown(expected))
          << KernelName(kernel) << ", round " << round << ": " << Shown(doc);
      ASSERT_EQ(Shown(Text(doc, kernel, {}, MarkedOf(how))), Shown(marked))
          << KernelName(kernel) << " marked, round " << round << ": " << Shown(doc);
      ASSERT_EQ(stale.size(), expectedStale.size()) << KernelName(kernel) << ", round " << round;
      std::vector<size_t> cuts;
      std::uniform_int_distribution<size_t> step(1, 300);
      for (size_t at = step(random); at < doc.size(); at += step(random)) cuts.push_back(at);
      ASSERT_EQ(Shown(Text(doc, kernel, cuts, how)), Shown(expected))
          << KernelName(kernel) << " in chunks, round " << round << ": " << Shown(doc);
    }
  }
}

// ---- the end of a file held whole ---------------------------------------------

TEST(TextLength, EndsAtTheFirstMarkerOfTheLastRecordOrTheFinalFill) {
  struct Case {
    std::string bytes;
    size_t length;
  };
  // Lengths count source bytes, not text. In the case of 129, "a", 0x1A and 126 b fill the first
  // record and "c" begins the last, so the marker is counted like any other byte. Zeros between
  // letters count as well; with "ab" and 300 zeros the last record starts at 256, yet the fill is
  // followed back to 2.
  const Case cases[] = {
      {"", 0},
      {"abc", 3},
      {"abc\x1A", 3},
      {"abc\x1A"
       "def",
       3},
      {"abc" + Z(5), 3},
      {"abc\x1A\x1A" + Z(2), 3},
      {"abc\x1A"
       "def" +
           Z(2),
       3},
      {"a\x1A" + Repeat("b", 126) + "c", 129},  // the 0x1A is not in the last record
      {Repeat("b", 128) + "\x1A", 128},
      {Repeat("b", 128), 128},
      {"ab" + Z(300), 2},  // fill from records before the last
      {"a" + Z(2) + "b", 4},
      {Z(3), 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tree::TextLength(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size()),
              c.length)
        << Shown(c.bytes);
  }
}

// ---- SHA-256, to pin texts that are not kept ---------------------------------

std::string Sha256Hex(const std::string& message) {
  static const uint32_t k[64] = {
      0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4,
      0xab1c5ed5, 0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe,
      0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f,
      0x4a7484aa, 0x5cb0a9dc, 0x76f988da, 0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7,
      0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967, 0x27b70a85, 0x2e1b2138, 0x4d2c6dfc,
      0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85, 0xa2bfe8a1, 0xa81a664b,
      0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070, 0x19a4c116,
      0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
      0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7,
      0xc67178f2};
  uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                   0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  // The padding is one 0x80 byte, then zeros until 8 bytes are left in the block for the length. A
  // message of 55 bytes still fits one block; one of 56 bytes needs a second.
  std::string padded = message + '\x80';
  while (padded.size() % 64 != 56) padded += '\0';
  const uint64_t bits = static_cast<uint64_t>(message.size()) * 8;
  // The length in bits goes in with its highest byte first. It is taken from the message, not from
  // the padded string: for "abc" it is 24, so the last byte is 0x18.
  for (int i = 7; i >= 0; --i) padded += static_cast<char>(bits >> (8 * i) & 0xFF);
  // n must lie between 1 and 31, since a shift of a 32-bit value by 32 is undefined.
  auto rotate = [](uint32_t x, int n) { return x >> n | x << (32 - n); };
  for (size_t block = 0; block < padded.size(); block += 64) {
    uint32_t w[64];
    for (int i = 0; i < 16; ++i) {
      w[i] = 0;
      for (int j = 0; j < 4; ++j) {
        // Words are read highest byte first, so the block for "abc" begins with 0x61626380. The
        // cast to uint8_t keeps a byte above 0x7F from being sign-extended over the bytes already
        // gathered.
        w[i] = w[i] << 8 | static_cast<uint8_t>(padded[block + static_cast<size_t>(4 * i + j)]);
      }
    }
    // Each word is built from words up to 16 places back, so they must be made in ascending order.
    // The last term of s0 and s1 is a plain shift, not a rotation.
    for (int i = 16; i < 64; ++i) {
      const uint32_t s0 = rotate(w[i - 15], 7) ^ rotate(w[i - 15], 18) ^ w[i - 15] >> 3;
      const uint32_t s1 = rotate(w[i - 2], 17) ^ rotate(w[i - 2], 19) ^ w[i - 2] >> 10;
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a[8];
    // The rounds work on a copy, because h is needed unchanged to be added to their result at the
    // end of the block.
    memcpy(a, h, sizeof a);
    for (int i = 0; i < 64; ++i) {
      const uint32_t s1 = rotate(a[4], 6) ^ rotate(a[4], 11) ^ rotate(a[4], 25);
      const uint32_t choice = (a[4] & a[5]) ^ (~a[4] & a[6]);
      const uint32_t t1 = a[7] + s1 + choice + k[i] + w[i];
      const uint32_t s0 = rotate(a[0], 2) ^ rotate(a[0], 13) ^ rotate(a[0], 22);
      const uint32_t majority = (a[0] & a[1]) ^ (a[0] & a[2]) ^ (a[1] & a[2]);
      // Moves the eight working values up one place, dropping the last; memmove because the ranges
      // overlap. t1, s0 and majority must be computed before this, from the old positions.
      // Afterwards a[4] holds the old a[3], to which t1 is added, and a[0] is replaced.
      memmove(a + 1, a, 7 * sizeof a[0]);
      a[4] += t1;
      a[0] = t1 + s0 + majority;
    }
    for (int i = 0; i < 8; ++i) h[i] += a[i];
  }
  std::string hex;
  for (uint32_t word : h) {
    char part[9];
    // The leading zeros are needed for a digest of 64 characters; part holds eight digits and the
    // terminating null.
    snprintf(part, sizeof part, "%08x", word);
    hex += part;
  }
  return hex;
}

// Checks the hash function by itself, so that a mismatch in the corpus test points to the text.
// The empty message and "abc" take one block each; 1000 bytes are padded to 1024 and run through
// 16 blocks.
TEST(Sha256, KnownDigests) {
  EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(Sha256Hex(std::string(1000, 'a')),
            "41edece42d63e8d9bf515a9ba6932e1c20cbc9f5a5d134645adb5db1b9737ea3");
}

// ---- the corpus ------------------------------------------------------------

// The texts as read once by eye: paragraphs joined, hyphens right, no
// control bytes. A document of the corpus not listed here fails.
const struct {
  // Compared whole with the names from CorpusDocuments(). An entry whose document is not in the
  // corpus is not looked at.
  const char* name;
  // In lower case, as Sha256Hex writes it; the two are compared as strings.
  const char* sha256;
} CorpusTexts[] = {
    {"doc01.bin", "cd8153351ca70cc56b51627a2f3e56aa23aeb850cc68a09c5a551f83d987e65d"},
    {"doc02.bin", "00d2ca9d622162d304f34aa2f3092c2314095f045836f1e1c2cca1ec17718150"},
    {"doc03.bin", "f06976e5b4f04899301e26fb4afdd0c75eba28cc14fed966fb203cfb1ef32013"},
    {"doc05.bin", "b688ba24298547b5a11ae8559e4450068d78b67f171f16f81002f520778b62e3"},
    {"doc06.bin", "6527c306ea7cd862495aceb758b7faebdec11d923f113be0e6dd71371d779a5d"},
    {"doc07.bin", "61b0b766d5c8672e89721032c7d206c7def417df88a52a9cdf714e8d18a84fbc"},
    {"doc08.bin", "eedf0b267f0efc62979a4a409d291703a843ce644d6244008eb5d2f67cc1cb97"},
    {"doc09.bin", "d9279e5f5d62e6cce3306ea8a775b9d590c8e97b86ee31c6dd59458422f68061"},
    {"doc11.bin", "3bf5cc90e39cfe47ca3f8d473ec375609d99c69ec2ba022d855d0603abb9239e"},
    {"doc12.bin", "3893fcfb7620ef5d6ca768aaa2295e2f44b82f39759b6f921aaadfa059b29c37"},
    {"doc13.bin", "62c309d020ada96ea45520b0a01bf440afa5806c1742e7832f6154bb6969d61f"},
    {"doc14.bin", "5aa606cbba7f3f7f7a70b0fb15089394b72820d1ddc17e0218b0fe94b84dbb96"},
    {"doc15.bin", "34d83b67bc23fc34d5bd202d61e52ba88ef18903f46502659c47efb16b7fe32c"},
    {"doc16.bin", "12dfe233445eb1ea8a33522d5bfc24b4359a3f15038a9d6c1ac0b73be4627277"},
    {"doc17.bin", "685b43c5ca6a63164210e80a4f34f1503954cc42a32f09ddf9142e8a1c05b29d"},
    {"doc18.bin", "0b1710b5bbbeebefd1f5519a15a7541d115d23917f386c0f0d01fc79e419f0cd"},
    {"doc19.bin", "9c593ca89f180e63158c1c104423724658890edbd44a8f784de884fa11d49119"},
};

TEST(Corpus, TextsAreReadableAndAsPinned) {
  const std::vector<std::string> names = CorpusDocuments();
  if (names.empty()) GTEST_SKIP() << NoCorpus();
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const std::string source = ReadFile(CorpusPath(name));
    ASSERT_FALSE(source.empty());
    const std::string text = Text(source, Kernels().back());
    for (uint8_t kernel : Kernels()) {
      std::vector<size_t> cuts;
      for (size_t at = 1000; at < source.size(); at += 1000) cuts.push_back(at);
      ASSERT_EQ(Text(source, kernel, cuts), text) << KernelName(kernel);
    }
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    for (size_t i = 0; i < text.size(); ++i) {
      const unsigned char c = static_cast<unsigned char>(text[i]);
      ASSERT_TRUE(c == '\n' || c == '\t' || c == '\f' || (c >= 0x20 && c < 0x7F))
          << "byte " << static_cast<int>(c) << " at " << i;
      if (c == '\n' && i > 0) {
        ASSERT_TRUE(text[i - 1] != ' ' && text[i - 1] != '\t') << "a blank before the LF at " << i;
      }
    }
    const char* pinned = nullptr;
    for (const auto& t : CorpusTexts) {
      if (name == t.name) pinned = t.sha256;
    }
    EXPECT_EQ(Sha256Hex(text), pinned != nullptr ? pinned : "(not pinned)");
    // No dot command is left: the lines that begin with a period are text
    // (".Z80 file ...", leader dots).
    for (size_t at = 0; at < text.size(); at = text.find('\n', at) + 1) {
      if (text[at] != '.') continue;
      const std::string line = text.substr(at, text.find('\n', at) - at);
      EXPECT_TRUE(line.compare(0, 3, "...") == 0 || line.compare(0, 4, ".Z80") == 0) << line;
    }
  }
}

// The German document's 27 fixed spaces (0x0F), all between two word bytes
// (5 0F 1/4", Bit 0F 0, IFSS 0F A): each is a blank between the same bytes
// in its text.
TEST(Corpus, TheFixedSpacesOfTheGermanDocumentAreBlanks) {
  const std::string source = ReadFile(CorpusPath("doc16.bin"));
  if (source.empty()) GTEST_SKIP() << NoCorpus();
  const std::string text = Text(source, Kernels().back());
  const auto word = [](char byte) {
    const int low = static_cast<unsigned char>(byte) & 0x7F;
    return low > 0x20 && low < 0x7F && static_cast<unsigned char>(byte) != 0xA0;
  };
  size_t fixed = 0;
  for (size_t i = 0; i < source.size(); ++i) {
    if ((static_cast<unsigned char>(source[i]) & 0x7F) != 0x0F) continue;
    ++fixed;
    std::string before, after;
    for (size_t k = i; k > 0 && word(source[k - 1]) && before.size() < 3; --k) {
      before.insert(before.begin(), static_cast<char>(source[k - 1] & 0x7F));
    }
    for (size_t k = i + 1; k < source.size() && word(source[k]) && after.size() < 3; ++k) {
      after += static_cast<char>(source[k] & 0x7F);
    }
    EXPECT_NE(text.find(before + " " + after), std::string::npos)
        << "the fixed space at " << i << ", between " << before << " and " << after;
  }
  EXPECT_EQ(fixed, 27u);
}

// Of all the corpus's records, only the German document's at offset 53,120
// holds no text: 47 of its 128 bytes are control bytes (the next of any
// document: 10, 7.8%).
TEST(Corpus, OnlyOneRecordHoldsNoText) {
  const std::vector<std::string> names = CorpusDocuments();
  if (names.empty()) GTEST_SKIP() << NoCorpus();
  for (const std::string& name : names) {
    const std::string source = ReadFile(CorpusPath(name));
    for (uint8_t kernel : Kernels()) {
      std::vector<tree::StaleRecord> stale;
      Text(source, kernel, {}, {}, &stale);
      std::vector<std::pair<uint64_t, int>> found;
      for (const tree::StaleRecord& r : stale) found.push_back({r.offset, r.controls});
      const std::vector<std::pair<uint64_t, int>> expected =
          name == "doc16.bin" ? std::vector<std::pair<uint64_t, int>>{{53120, 47}}
                              : std::vector<std::pair<uint64_t, int>>{};
      EXPECT_EQ(found, expected) << name << ", " << KernelName(kernel);
    }
  }
}

// file(1), as a catalogue's indexer would ask it, takes every corpus text
// for plain text, none for troff.
TEST(Corpus, FileTakesEveryTextForPlainText) {
  const std::vector<std::string> names = CorpusDocuments();
  if (names.empty()) GTEST_SKIP() << NoCorpus();
  if (system("file --version > /dev/null 2>&1") != 0) {
    GTEST_SKIP() << "no file(1) on this machine (Debian: apt-get install file)";
  }
  char folder[] = "/tmp/text_test_XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  for (const std::string& name : names) {
    const std::string path = std::string(folder) + "/" + name + ".txt";
    const std::string text = Text(ReadFile(CorpusPath(name)), Kernels().back());
    FILE* out = fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    fwrite(text.data(), 1, text.size(), out);
    fclose(out);
    FILE* file = popen(("file -b --mime-type '" + path + "'").c_str(), "r");
    ASSERT_NE(file, nullptr);
    char type[128] = "";
    if (fgets(type, sizeof type, file) == nullptr) type[0] = 0;
    pclose(file);
    unlink(path.c_str());
    EXPECT_STREQ(type, "text/plain\n") << name;
  }
  rmdir(folder);
}

}  // namespace
