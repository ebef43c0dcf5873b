// docconv-tree's readable text: a table of cases for each rule of the text
// conversion, each case fed whole, in every split into two chunks and byte
// by byte, with every block kernel of this processor; the kernels against
// the byte-by-byte rules on generated documents; the bounds of what is
// held back; and the corpus documents' texts, pinned by SHA-256.
#include "tools/docconv-tree/text.h"

#include <gtest/gtest.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <random>
#include <string>
#include <vector>

#include "tests/corpus.h"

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

// The text of a document fed in chunks that end at the cuts given.
std::string Text(const std::string& source, uint8_t kernel, const std::vector<size_t>& cuts = {}) {
  TextState state;
  tree::BeginText(state);
  // Set after BeginText, so that nothing BeginText puts into the state can replace the kernel
  // asked for.
  state.kernel = kernel;
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(source.data());
  std::string text;
  size_t at = 0;
  // Cuts are offsets into the source, in ascending order and no greater than its size: cut - at is
  // unsigned and would wrap round otherwise. With 8 bytes and cuts {2, 5} the chunks are 2, 3 and
  // 3 bytes. A cut of 0 or a repeated cut feeds an empty chunk.
  for (size_t cut : cuts) {
    Feed(state, bytes + at, cut - at, text);
    at = cut;
  }
  // The rest after the last cut: the whole document when there are no cuts, and an empty chunk
  // when the last cut is the size of the source.
  Feed(state, bytes + at, source.size() - at, text);
  Finish(state, text);
  return text;
}

// Makes byte strings readable in failure messages. The backslash is escaped too, so each backslash
// in the result begins a four-character escape and two different byte strings cannot look the
// same; comparing the shown forms is as strict as comparing the bytes. A line feed after "a" shows
// as a\x0A.
std::string Shown(const std::string& bytes) {
  std::string shown;
  for (char byte : bytes) {
    // Where char is signed, a byte such as 0xA0 is negative; without the cast it would fail the
    // range test for the wrong reason and print as a sign-extended number.
    const unsigned char c = static_cast<unsigned char>(byte);
    char hex[8];
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      shown += static_cast<char>(c);
    } else {
      snprintf(hex, sizeof hex, "\\x%02X", c);
      shown += hex;
    }
  }
  return shown;
}

// The source holds raw document bytes and the text is the exact output expected, including the
// line feed that ends a text which is not empty.
struct TextCase {
  const char* what;
  std::string source;
  std::string text;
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
    ASSERT_EQ(Shown(Text(c.source, kernel)), Shown(c.text)) << "whole";
    // Both ends are included, so the first or the last chunk is empty once. That covers a state
    // that is fed nothing before or after the real bytes.
    for (size_t cut = 0; cut <= c.source.size(); ++cut) {
      ASSERT_EQ(Shown(Text(c.source, kernel, {cut})), Shown(c.text)) << "split at " << cut;
    }
    // Cuts from 1 to size - 1 give chunks of one byte each. A source of no bytes or one byte has
    // no cuts and is simply fed whole again.
    std::vector<size_t> everyByte;
    for (size_t cut = 1; cut < c.source.size(); ++cut) everyByte.push_back(cut);
    ASSERT_EQ(Shown(Text(c.source, kernel, everyByte)), Shown(c.text)) << "byte by byte";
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

// A 0x1A ends the text only in the last 128-byte record. Ten A, a 0x1A and 117 B fill offsets 0 to
// 127, so the C begins another record and the marker is merely dropped. A final run of 0x1A and
// zeros is cut back across records: in "word", 130 markers and 20 zeros, the last record starts at
// 128 but the text still ends at 4. Literals are broken after an escape where a hex digit follows,
// because \x takes in all the hex digits it finds.
INSTANTIATE_TEST_SUITE_P(
    T0EndOfText, Rule,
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
        TextCase{"0x9A is no end marker",
                 "a\x9A"
                 "b",
                 "ab\n"}));

// Bit 7 is removed before a byte is judged: 0xE5 becomes 0x65, "e", and 0x9F acts as 0x1F and
// gives a hyphen. 0x8D and 0xA0 are the exceptions, since their high bit is what tells a soft
// carriage return or soft space from the plain one.
INSTANTIATE_TEST_SUITE_P(
    T1HighBit, Rule,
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

// The line feed makes the line end, and a hard carriage return before it adds nothing: 0D 0D 0A is
// one line end, not two. In the case that ends with a carriage return, the line feed in the
// expected text comes from the end of the text, not from the 0x0D.
INSTANTIATE_TEST_SUITE_P(T2HardLineEnd, Rule,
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

// A soft line end joins lines: it takes back a 0x1F hyphen just written, or else adds a blank when
// the line ends in a word. In "ent", 0x1F and two soft line ends, the first removes the hyphen and
// the second finds the bare word "ent", so the result is "ent wickeln". The added blank is an
// ordinary trailing blank afterwards: a second soft line end adds no other, and a hard line end
// removes it.
INSTANTIATE_TEST_SUITE_P(
    T3SoftLineEnd, Rule,
    testing::Values(
        TextCase{"a hyphen of 0x1F is removed", "ent\x1F" + SoftEnd + "wickeln", "entwickeln\n"},
        TextCase{"a typed hyphen stays, nothing added", "Software-" + SoftEnd + "Entwicklung",
                 "Software-Entwicklung\n"},
        TextCase{"one blank between words", "one" + SoftEnd + "two", "one two\n"},
        TextCase{"no second blank after a blank", "one " + SoftEnd + "two", "one two\n"},
        TextCase{"nothing added after a tab", "one\t" + SoftEnd + "two", "one\ttwo\n"},
        TextCase{"blanks and soft spaces that begin the continuation are skipped",
                 "one" + SoftEnd + "  " + Sp + Sp + " two", "one two\n"},
        TextCase{"a tab that begins the continuation stays", "one" + SoftEnd + "\ttwo",
                 "one \ttwo\n"},
        TextCase{"0x8D and 0x8A",
                 "one\x8D\x8A"
                 "two",
                 "one two\n"},
        TextCase{"after an empty line nothing is added", "a" + HardEnd + SoftEnd + "two",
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
        TextCase{"a word after the removed hyphen is joined on",
                 "ent\x1F" + SoftEnd + SoftEnd + "wickeln", "ent wickeln\n"},
        TextCase{"blanks between a hyphen of 0x1F and the line end go with it",
                 "An\x1F \t" + SoftEnd + "  fangsadresse", "Anfangsadresse\n"},
        TextCase{"a soft space between a hyphen of 0x1F and the line end",
                 "An\x1F" + Sp + SoftEnd + "fang", "Anfang\n"},
        TextCase{"a code that writes nothing ends no word", "one\x02" + SoftEnd + "two",
                 "one two\n"},
        TextCase{"a join across a record boundary", Letters127 + SoftEnd + "b",
                 Letters127 + " b\n"},
        TextCase{"0x1F at the end of a record, 8D 0A in the next",
                 Repeat("a", 127) + "\x1F" + SoftEnd + "wickeln", Repeat("a", 127) + "wickeln\n"}));

// A run of soft spaces gives one blank if both neighbours belong to words, and otherwise nothing.
// Codes such as 0x02 and 0x13 count as word bytes though they write nothing, which is why a line
// of 0x13, a soft space and "b" comes out as a blank and "b". 0x1E, 0x7F, 0x80 and a lone carriage
// return do not count, so the soft space beside them vanishes.
INSTANTIATE_TEST_SUITE_P(
    T4SoftSpaces, Rule,
    testing::Values(
        TextCase{"between two word bytes, one blank", "lo\xE1" + Sp + "Next", "loa Next\n"},
        TextCase{"a run is one blank", "a" + Sp + Sp + Sp + "b", "a b\n"},
        TextCase{"beside a blank, nothing", "a " + Sp + Sp + "b" + HardEnd + "a" + Sp + Sp + " b",
                 "a b\na b\n"},
        TextCase{"beside a tab, nothing", "a" + Sp + "\tb", "a\tb\n"},
        TextCase{"at the start, nothing", Sp + Sp + "b", "b\n"},
        TextCase{"before a soft line end, nothing", "a" + Sp + SoftEnd + "b", "a b\n"},
        TextCase{"after a hard line end, nothing", "a" + HardEnd + Sp + Sp + "b", "a\nb\n"},
        TextCase{"mapped codes belong to words",
                 "a" + Sp +
                     "\x02"
                     "b\x02" +
                     HardEnd + "\x13" + Sp + "b",
                 "a b\n b\n"},
        TextCase{"a 0x1F belongs to words",
                 "a" + Sp +
                     "\x1F"
                     "b",
                 "a -b\n"},
        TextCase{"at the end, nothing", "a" + Sp, "a\n"},
        TextCase{"beside a dropped code, nothing",
                 "a" + Sp +
                     "\x1E"
                     "b",
                 "ab\n"},
        TextCase{"beside key 0x7F or 0x80, nothing",
                 "\x7F" + Sp + "b" + HardEnd + "a" + Sp +
                     "\xFF"
                     "b" +
                     HardEnd + "a" + Sp +
                     "\x80"
                     "b",
                 "b\nab\nab\n"},
        TextCase{"beside a lone carriage return, nothing",
                 "a" + Sp +
                     "\x0D"
                     "b",
                 "ab\n"},
        TextCase{"a run across a record boundary", Letters127 + Sp + Sp + Sp + Sp + "Z",
                 Letters127 + " Z\n"},
        TextCase{"a blank of soft spaces before a code, at a line end, goes",
                 "a" + Sp + "\x02" + HardEnd, "a\n"}));

// The hyphen of 0x1F is taken back by a soft line end alone. Before a hard line end or the end of
// the text, the blanks after it are trimmed as usual and the hyphen stays.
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
                    TextCase{"0x1F and blanks before a hard line end", "a\x1F  " + HardEnd,
                             "a-\n"}));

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

// A form feed is text, not a blank, so it survives before a line end where a tab would be trimmed.
// The print-control codes and the other controls look alike here; they differ only beside soft
// spaces, as the soft-space table shows.
INSTANTIATE_TEST_SUITE_P(
    T6WhatStays, Rule,
    testing::Values(TextCase{"0x20 to 0x7E", Printable(), Printable() + "\n"},
                    TextCase{"tab and form feed",
                             "a\tb\x0C"
                             "c",
                             "a\tb\fc\n"},
                    TextCase{"a form feed before a line end stays", "a\x0C" + HardEnd, "a\f\n"},
                    TextCase{"print-control codes give nothing",
                             "a\x02"
                             "b\x04\x0F\x13\x14\x16"
                             "c\x82\x84\x8F\x93\x94\x96"
                             "d",
                             "abcd\n"},
                    TextCase{"other controls give nothing", "a" + OtherControls() + "b", "ab\n"}));

// Lines that begin with a period get no treatment of their own. They are copied like other text,
// and a soft line end joins the next line to them: ".cp 5" and "x" become ".cp 5 x".
INSTANTIATE_TEST_SUITE_P(
    T7DotLines, Rule,
    testing::Values(TextCase{"a page command", ".PA" + HardEnd + "text", ".PA\ntext\n"},
                    TextCase{"a page-number command", ".pn 12" + HardEnd, ".pn 12\n"},
                    TextCase{"a comment", "..comment" + HardEnd, "..comment\n"},
                    TextCase{"a period with bit 7 set", "\xAEPA" + HardEnd, ".PA\n"},
                    TextCase{"ended by a soft line end", ".cp 5" + SoftEnd + "x", ".cp 5 x\n"}));

// Blanks wait until it is known what follows, and a code that writes nothing does not release
// them: blank, 0x1E, 0x02, blank, 0x80 before a line end all disappear. The final line feed is
// added if the text is not empty and does not already end in one, so three blanks alone give no
// text while two blanks and a hard line end give one empty line.
INSTANTIATE_TEST_SUITE_P(
    T8LineEnds, Rule,
    testing::Values(TextCase{"blanks before a line end go", "a  " + HardEnd + "b", "a\nb\n"},
                    TextCase{"tabs and blanks before a line end go", "a\t \t" + HardEnd, "a\n"},
                    TextCase{"before a line feed on its own too",
                             "a \x0A"
                             "b",
                             "a\nb\n"},
                    TextCase{"blanks before codes that give nothing go",
                             "a \x1E\x02 \x80" + HardEnd, "a\n"},
                    TextCase{"a missing last line end is added", "a", "a\n"},
                    TextCase{"no second line end", "a" + HardEnd, "a\n"},
                    TextCase{"blanks at the end go", "a  ", "a\n"},
                    TextCase{"blanks alone are no text", "   ", ""},
                    TextCase{"a line of blanks is an empty line", "  " + HardEnd, "\n"},
                    TextCase{"empty last lines stay", "a" + HardEnd + HardEnd, "a\n\n"},
                    TextCase{"blanks inside a line stay", "a  b\t c", "a  b\t c\n"}));

// ---- what is held back ------------------------------------------------------

TEST(HeldBack, OnlyTheLastBlanksOfALongRunBeforeALineEndGo) {
  // The number of trailing blanks that can still be taken back. A longer run has to be written
  // from its front, so with held + 10 blanks before a hard line end the first 10 are already out
  // and the last held are dropped.
  const size_t held = tree::TextHeldBlanks;
  for (uint8_t kernel : Kernels()) {
    SCOPED_TRACE(KernelName(kernel));
    EXPECT_EQ(Text("a" + std::string(held, ' ') + HardEnd + "b", kernel), "a\nb\n");
    EXPECT_EQ(Text("a" + std::string(held + 10, ' ') + HardEnd + "b", kernel),
              "a" + std::string(10, ' ') + "\nb\n");
    // A run of 2 * held bytes inside a line must come out complete and in order, tabs and blanks
    // still alternating, although part of it was held for a while.
    EXPECT_EQ(Text("a" + Repeat(" \t", held) + "b", kernel), "a" + Repeat(" \t", held) + "b\n");
    // With held + 3 blanks after it, the 0x1F has already been written as a hyphen and can no
    // longer be removed. The blanks stay as well, and because the line then ends in a blank, the
    // soft line end adds none.
    EXPECT_EQ(Text("a\x1F" + std::string(held + 3, ' ') + SoftEnd + "b", kernel),
              "a-" + std::string(held + 3, ' ') + "b\n");
  }
}

// A long document of one byte, in chunks of 64 KiB: its text is made in
// the room given, and what cannot be text is not held.
TEST(HeldBack, LongRunsOfOneByte) {
  const size_t size = 16 << 20;
  const size_t chunk = 64 << 10;
  // The field text is the expected length of the output, not the output itself; comparing lengths
  // keeps a failure from printing 16 MiB.
  struct Run {
    char byte;
    const char* tail;
    size_t text;
  };
  // Blanks and "x" give all the blanks, the x and the added line feed: size + 2. Before CR LF the
  // last TextHeldBlanks blanks go and one line feed is written. Zeros and 0x1A are all final fill.
  // Soft spaces at the start of a document give nothing, which leaves "x" and a line feed: 2.
  for (const Run& run :
       {Run{' ', "x", size + 2}, Run{' ', "\x0D\x0A", size - tree::TextHeldBlanks + 1},
        Run{'\0', "", 0}, Run{'\x1A', "", 0}, Run{'\xA0', "x", 2}, Run{'x', "", size + 1}}) {
    const std::string source = std::string(size, run.byte) + run.tail;
    for (uint8_t kernel : Kernels()) {
      std::vector<size_t> cuts;
      // The size is a multiple of the chunk, so where there is a tail the last cut falls exactly
      // before it and the tail arrives as a chunk of its own. With an empty tail that cut is not
      // made.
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
  // The order matters: the first entries, up to 0x0D 0x8A, are the common ones, and entries that
  // occur more than once, such as the single blank, are drawn more often. No piece is longer than
  // 5 bytes, so a document passes the size asked for by at most 4.
  static const std::string pieces[] = {
      "the",    "quick",    "brow\xEE", "fox\x2C",  "jump\xF3", "ove\xF2", "\xD4he", "lazy",
      "da\xAD", " ",        " ",        " ",        "  ",       Sp,        Sp + Sp,  Repeat(Sp, 5),
      SoftEnd,  "\x8D\x8A", HardEnd,    "\x0D\x8A", "\x0D",     "\x8D",    "\x0A",   "\x8A",
      "\x1F",   "\x9F",     "\x1E",     "\x02",     "\x13",     "\x04",    "\x14",   "\x16",
      "\x0F",   "\t",       "\x89",     "\x0C",     "-",        Z(1),      "\x1A",   "\x7F",
      "\x80",   "\xFF",     "\x01",     ".PA",      ".."};
  // Must match the number of entries at the front of the table that are meant to be common; a
  // piece inserted among them needs this raised as well.
  constexpr size_t common = 20;  // words, blanks, soft spaces and line ends
  constexpr size_t count = sizeof pieces / sizeof pieces[0];
  // anyPiece covers the whole table, the common entries too. Of the 15 in 100 draws that use it,
  // 25 in 45 hit a rare piece, so roughly one piece in twelve is rare and stretches of plain words
  // remain.
  std::uniform_int_distribution<size_t> anyCommon(0, common - 1), anyPiece(0, count - 1);
  std::uniform_int_distribution<int> percent(0, 99);
  std::string doc;
  while (doc.size() < size)
    doc += pieces[percent(random) < 85 ? anyCommon(random) : anyPiece(random)];
  return doc;
}

TEST(Kernels, AgreeWithTheRulesByteByByte) {
  // The fixed seed makes a failing round repeatable with the same standard library and the same
  // kernels. The distributions may give other numbers in another library.
  std::mt19937 random(20240601);
  std::uniform_int_distribution<size_t> sizes(1, 6000);
  for (int round = 0; round < 1000; ++round) {
    const std::string doc = Generated(random, sizes(random));
    std::vector<size_t> everyByte;
    for (size_t cut = 1; cut < doc.size(); ++cut) everyByte.push_back(cut);
    // The reference is the by-bytes kernel fed one byte at a time. The loop below includes that
    // kernel too, so it is also checked against itself with larger chunks.
    const std::string expected = Text(doc, tree::TextByBytes, everyByte);
    for (uint8_t kernel : Kernels()) {
      ASSERT_EQ(Shown(Text(doc, kernel)), Shown(expected))
          << KernelName(kernel) << ", round " << round << ": " << Shown(doc);
      std::vector<size_t> cuts;
      // Steps are at least 1, so the cuts rise and no chunk is empty. They are drawn from the same
      // generator as the documents, once for each kernel, so the documents of later rounds depend
      // on how many kernels this processor has.
      std::uniform_int_distribution<size_t> step(1, 300);
      for (size_t at = step(random); at < doc.size(); at += step(random)) cuts.push_back(at);
      ASSERT_EQ(Shown(Text(doc, kernel, cuts)), Shown(expected))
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
    {"doc03.bin", "6cd83cebd75634d78bd378eca53e43586285e1c89e0369081b1aee19f09b82de"},
    {"doc05.bin", "95434d977eb65cb4c559cb22d06e2cedd55bee01fe65d9f509d1ac39548288e5"},
    {"doc06.bin", "6b8bd6a4e8c12733538f9a0f2c848bb1646fe6b12098a1ae9f007497ee2b9924"},
    {"doc07.bin", "9a5c70b9ae1970f501008003143b6736b15927d9f4ebd1ecbd1f70ed4f08b3ad"},
    {"doc08.bin", "8d2cfd411834ee14b20486168854f49e7482b6b9f7cfcac4a2a2002e385c65de"},
    {"doc09.bin", "205ba788c3e4f5395a43bf93f6b50b9b0d44b1c4c7d2228be8148ae3174f6033"},
    {"doc11.bin", "7e1b790799b4d36ecd8c0575c8b9e988ab56f1b00bff0d4e492da91d31c2d373"},
    {"doc12.bin", "68d9d31c37809b473ea7a6dd77e1d06b6906be6b1f684222038a43291bf3f8a9"},
    {"doc13.bin", "e845166dba8cbc342ea17c419f127dbacfcbf5cbbfac8067f59b61571423be42"},
    {"doc14.bin", "02a2c5f6041fab5c37b8cf386c7ef3ffacc74d69f24cded36d5c02ceaa9a527e"},
    {"doc15.bin", "a969c13e37edefdedc89c5f3c6667b671765c639d289416331b13a6ee021c35f"},
    {"doc16.bin", "082c29e5542768aa328c3fce13ce5880b1e26e8a92dde4e04496ca70aca7b55f"},
    {"doc17.bin", "0c99685c3dbbcf357f9be1ca209cd7c6b437f5ab214a6571f56a5e8a3ce3be3f"},
    {"doc18.bin", "b7e66a5cefec72657b41d074f9e2545d1289be00affd2d8cc8a43ebf273cf11c"},
    {"doc19.bin", "ecaa83619012fd3075e1353b8d432e04d0c3133b117fcf4381d1b0544226db7a"},
};

TEST(Corpus, TextsAreReadableAndAsPinned) {
  const std::vector<std::string> names = CorpusDocuments();
  if (names.empty()) GTEST_SKIP() << NoCorpus();
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const std::string source = ReadFile(CorpusPath(name));
    ASSERT_FALSE(source.empty());
    // The last kernel, fed the whole document, gives the text that is checked and hashed below.
    // The loop then requires every kernel to give the same text in chunks, so one hash stands for
    // them all.
    const std::string text = Text(source, Kernels().back());
    for (uint8_t kernel : Kernels()) {
      std::vector<size_t> cuts;
      // 1000 is not a multiple of 128, so the cuts fall at different places within the records.
      for (size_t at = 1000; at < source.size(); at += 1000) cuts.push_back(at);
      ASSERT_EQ(Text(source, kernel, cuts), text) << KernelName(kernel);
    }
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    for (size_t i = 0; i < text.size(); ++i) {
      const unsigned char c = static_cast<unsigned char>(text[i]);
      // The bytes are checked before the hash, so a stray control byte is reported with its value
      // and position and not merely as a different digest.
      ASSERT_TRUE(c == '\n' || c == '\t' || c == '\f' || (c >= 0x20 && c < 0x7F))
          << "byte " << static_cast<int>(c) << " at " << i;
      // A text may begin with an empty line, and its first line feed has no byte before it to look
      // at.
      if (c == '\n' && i > 0) {
        ASSERT_TRUE(text[i - 1] != ' ' && text[i - 1] != '\t') << "a blank before the LF at " << i;
      }
    }
    // Stays null for a document that is not in the table. The comparison is then with "(not
    // pinned)", which no digest equals, so the test fails and its message shows the digest of the
    // text. As an EXPECT it lets the remaining documents be checked.
    const char* pinned = nullptr;
    for (const auto& t : CorpusTexts) {
      if (name == t.name) pinned = t.sha256;
    }
    EXPECT_EQ(Sha256Hex(text), pinned != nullptr ? pinned : "(not pinned)");
  }
}

}  // namespace
