// Run control: every way a run ends, with its exact console bytes and what
// becomes of the files, and the parse of the command tail into the two file
// specifications.
#include "run/run.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "records/records.h"
#include "tests/memory_platform.h"
#include "tests/test_support.h"

namespace {

using memory::Fault;
using memory::Service;

// One row of the run-control table: the command tail, source and injected faults that go in, and
// the console, target and close count that must come out.
struct EndCase {
  const char* what;
  std::string tail;
  Bytes source;
  // Each fault names a service, which call to it is hit and the status that call gives.
  // {Service::Close, 2, Failed, false} lets the source close and fails the target's close, as the
  // source is closed first.
  std::vector<Fault> faults;
  std::string console;
  // Kept apart from targetSize because a target that was never created and one created but left
  // empty both have size 0. The rows "source missing" and "empty source" differ in this field.
  bool targetExists;
  size_t targetSize;
  // Counts the close calls made, not those that succeed: the row in which the close after a failed
  // create fails too still expects 1.
  int closes;
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// EndCase. Without it a failure would show the row as raw bytes instead of its description.
void PrintTo(const EndCase& c, std::ostream* os) {
  *os << c.what;
}

class RunEnds : public testing::TestWithParam<EndCase> {};

// Runs one row through the in-memory platform, then checks both the returned result and the call
// log, which still holds that run when ConvertInMemory returns.
TEST_P(RunEnds, PrintsItsLinesAndLeavesTheFiles) {
  const EndCase& c = GetParam();
  const RunResult r = ConvertInMemory(c.source, c.faults, c.tail);
  EXPECT_EQ(r.console, c.console);
  EXPECT_EQ(r.targetExists, c.targetExists);
  EXPECT_EQ(r.target.size(), c.targetSize);
  EXPECT_EQ(memory::CountOf(Service::Close), c.closes);
  // Every way out ends the process once, as the very last call, and the
  // source is never written.
  ASSERT_FALSE(memory::Calls().empty());
  // The log must not be empty here, since back() on an empty vector is undefined; that is why the
  // check before it is an ASSERT and not an EXPECT.
  EXPECT_EQ(memory::Calls().back().service, Service::Exit);
  EXPECT_EQ(memory::CountOf(Service::Exit), 1);
  // The source is stored as IN.DOC whatever the tail says, so this holds even for the row that
  // asks for NONE.DOC.
  EXPECT_EQ(memory::File("IN.DOC"), c.source);
}

// 300 bytes fill two 128-byte records and 44 bytes of a third. So there is a second read that can
// fail after one record has been converted, and a full run writes 3 * 128 = 384 bytes.
const Bytes Text300 = Repeat('a', 300);

// The close count shows how far a run got: 0 when a name or the open fails, 1 when only the source
// was open, 2 once translation has begun, and 0 again for an empty source, which ends after the
// start line. A failed read or write during translation prints its error but still goes on to the
// closes, and a failed close replaces the completion line. With 300 bytes, write 1 fails during
// translation and the close writes that record again, giving 128; with 5 bytes no record fills up
// earlier, so the only write belongs to the close and gives CloseError.
INSTANTIATE_TEST_SUITE_P(
    Table, RunEnds,
    testing::Values(
        EndCase{"empty tail", "", Text300, {}, BadInput, false, 0, 0},
        EndCase{"blank tail", "      ", Text300, {}, BadInput, false, 0, 0},
        EndCase{"one name only", " IN.DOC", Text300, {}, BadOutput, false, 0, 0},
        EndCase{"one name and a comma", " IN.DOC, ", Text300, {}, BadOutput, false, 0, 0},
        EndCase{"source missing", " NONE.DOC OUT.DOC", Text300, {}, OpenError, false, 0, 0},
        EndCase{"create fails: the source is closed again",
                " IN.DOC OUT.DOC",
                Text300,
                {{Service::Create, 1, Failed, false}},
                OpenError,
                false,
                0,
                1},
        EndCase{"create fails and so does the close after it",
                " IN.DOC OUT.DOC",
                Text300,
                {{Service::Create, 1, Failed, false}, {Service::Close, 1, Failed, false}},
                OpenError,
                false,
                0,
                1},
        EndCase{"empty source", " IN.DOC OUT.DOC", {}, {}, Starting, true, 0, 0},
        EndCase{"first record unreadable",
                " IN.DOC OUT.DOC",
                Text300,
                {{Service::Read, 1, Failed, false}},
                Starting + TranslationError + Complete,
                true,
                0,
                2},
        EndCase{"read fails later, close succeeds",
                " IN.DOC OUT.DOC",
                Text300,
                {{Service::Read, 2, Failed, false}},
                Starting + TranslationError + Complete,
                true,
                128,
                2},
        EndCase{"read fails with status 2",
                " IN.DOC OUT.DOC",
                Text300,
                {{Service::Read, 2, ReadNoRoom, false}},
                Starting + TranslationError + Complete,
                true,
                128,
                2},
        EndCase{"write fails, the close writes it again",
                " IN.DOC OUT.DOC",
                Text300,
                {{Service::Write, 1, Failed, false}},
                Starting + TranslationError + Complete,
                true,
                128,
                2},
        EndCase{"read fails and the close fails",
                " IN.DOC OUT.DOC",
                Text300,
                {{Service::Read, 2, Failed, false}, {Service::Close, 2, Failed, false}},
                Starting + TranslationError + CloseError,
                true,
                128,
                2},
        EndCase{"closing the source fails",
                " IN.DOC OUT.DOC",
                Text300,
                {{Service::Close, 1, Failed, false}},
                Starting + CloseError,
                true,
                384,
                2},
        EndCase{"closing the target fails",
                " IN.DOC OUT.DOC",
                Text300,
                {{Service::Close, 2, Failed, false}},
                Starting + CloseError,
                true,
                384,
                2},
        EndCase{"writing the last record fails",
                " IN.DOC OUT.DOC",
                Repeat('a', 5),
                {{Service::Write, 1, Failed, false}},
                Starting + CloseError,
                true,
                0,
                2},
        EndCase{"normal end", " IN.DOC OUT.DOC", Text300, {}, Starting + Complete, true, 384, 2},
        EndCase{"record-multiple source ending in a period and P at a line start",
                " IN.DOC OUT.DOC",
                Cat({Repeat('a', 124), B("\r\n.P")}),
                {},
                Starting + Complete,
                true,
                256,
                2}),
    CaseName());

// Checks the raw bytes of an object, so padding between members would count as well. A size of 0
// gives true.
bool AllZero(const void* bytes, size_t size) {
  const uint8_t* byte = static_cast<const uint8_t*>(bytes);
  for (size_t i = 0; i < size; ++i) {
    if (byte[i] != 0) return false;
  }
  return true;
}

// A program that converts one document after another calls ResetState
// before each: whatever the run before left, every variable is then as a
// new process has it.
TEST(RunState, ResetStateZeroesEveryVariable) {
  // Every byte gets a nonzero pattern first, so that a byte ResetState skips shows up below. A
  // variable added to the run state needs a line here and one among the checks, or a forgotten
  // reset goes unnoticed.
  memset(&CommandLine, 0xA5, sizeof CommandLine);
  memset(&InputSpec, 0xA5, sizeof InputSpec);
  memset(&OutputSpec, 0xA5, sizeof OutputSpec);
  // The flags are dirtied with true, since false is the state the reset must bring back.
  AtLineStart = true;
  // sizeof covers the whole buffer only while InputBuffer is an array; if it became a pointer,
  // both this fill and the check below would shrink to the size of the pointer.
  memset(InputBuffer, 0xA5, sizeof InputBuffer);
  memset(OutputBuffer, 0xA5, sizeof OutputBuffer);
  InIndex = -1;
  OutIndex = -1;
  DosStatus = 0xFFFF;
  EndOfInput = true;
  IoError = true;
  LastRecordPartial = true;
  ResetState();
  // From here on each variable dirtied above is checked, the structures and buffers byte by byte
  // and the scalars by value.
  EXPECT_TRUE(AllZero(&CommandLine, sizeof CommandLine));
  EXPECT_TRUE(AllZero(&InputSpec, sizeof InputSpec));
  EXPECT_TRUE(AllZero(&OutputSpec, sizeof OutputSpec));
  EXPECT_FALSE(AtLineStart);
  EXPECT_TRUE(AllZero(InputBuffer, sizeof InputBuffer));
  EXPECT_TRUE(AllZero(OutputBuffer, sizeof OutputBuffer));
  EXPECT_EQ(InIndex, 0);
  EXPECT_EQ(OutIndex, 0);
  EXPECT_EQ(DosStatus, 0);
  EXPECT_FALSE(EndOfInput);
  EXPECT_FALSE(IoError);
  EXPECT_FALSE(LastRecordPartial);
}

// A small document traced to exact bytes, with the console text spelled out so that a change to
// the shared Starting or Complete strings is noticed too.
TEST(RunSequence, NormalRunPrintsStartAndComplete) {
  const RunResult r = ConvertInMemory({'a', 0xE2, 0x0D, 0x0A});
  EXPECT_EQ(r.console, std::string("Starting Conversion\r\nConversion Complete\r\n"));
  // 0xE2 without its high bit is 0x62, 'b', and a 0x14 stands before the line end, so four source
  // bytes become five, followed by 0x1A. Only these six are compared; the rest of the record is
  // fill.
  EXPECT_EQ(Bytes(r.target.begin(), r.target.begin() + 6),
            (Bytes{'a', 'b', 0x14, 0x0D, 0x0A, 0x1A}));
}

// Covers an error before the start line and one after it. In both, the bell and its own line end
// come directly before the message, and the second run still prints the completion line.
TEST(RunConsole, ErrorLinesArePrecededByTheBellLine) {
  EXPECT_EQ(ConvertInMemory({}, {}, "").console, std::string("\x07\r\nBad Input File Name\r\n"));
  EXPECT_EQ(ConvertInMemory({'a'}, {{Service::Read, 1, Failed, false}}).console,
            std::string("Starting Conversion\r\n\x07\r\nError in Translation\r\n"
                        "Conversion Complete\r\n"));
}

// Keeps only the print and read calls from the log, so opens and creates in between do not matter.
// Exactly one print must come before the first read; a start line printed in two calls would fail
// here.
TEST(RunConsole, StartIsPrintedBeforeTheFirstRead) {
  ConvertInMemory({'a'});
  std::vector<Service> order;
  for (const memory::Call& call : memory::Calls()) {
    if (call.service == Service::Print || call.service == Service::Read) {
      order.push_back(call.service);
    }
  }
  // Stops the test before order[0] and order[1] are used on a list that is too short.
  ASSERT_GE(order.size(), 2u);
  EXPECT_EQ(order[0], Service::Print);
  EXPECT_EQ(order[1], Service::Read);
}

// The first record cannot be read: the failure is told, and both files are
// closed with an empty target.
TEST(RunConsole, UnreadableFirstRecordClosesBothFiles) {
  ConvertInMemory({'a'}, {{Service::Read, 1, Failed, false}});
  std::vector<std::string> closed;
  for (const memory::Call& call : memory::Calls()) {
    // Only closes with status 0 are collected, and in call order, so the comparison below proves
    // that both succeeded and that the source was closed before the target.
    if (call.service == Service::Close && call.status == 0) closed.push_back(call.file);
  }
  EXPECT_EQ(closed, (std::vector<std::string>{"IN.DOC", "OUT.DOC"}));
  // Nothing was converted before the failed read, so the close has no pending record to write.
  EXPECT_EQ(memory::CountOf(Service::Write), 0);
}

// An existing target keeps its content when the source cannot be opened.
TEST(RunConsole, MissingSourceLeavesAnExistingTargetAlone) {
  // Sets the platform up by hand, because the target has to exist before the run starts.
  memory::Reset();
  memory::SetTail(" NONE.DOC OUT.DOC");
  memory::PutFile("OUT.DOC", {1, 2, 3});
  // On the memory platform this call comes back even though a run ends by calling Exit, which lets
  // the checks below look at what it left.
  RunConversion();
  EXPECT_EQ(memory::Console(), OpenError);
  EXPECT_EQ(memory::File("OUT.DOC"), (Bytes{1, 2, 3}));
  // Creating the target comes only after the source has been opened, so a failed open cannot cost
  // the old content.
  EXPECT_EQ(memory::CountOf(Service::Create), 0);
}

// The file-name parse, as a run sees it. An FCB holds drive, 8 name bytes and
// 3 extension bytes; every other byte of the 39 must be zero.
struct ExpectedFcb {
  // 0 is the default drive, otherwise the upper-cased drive character minus 0x40: 'a' gives 1, 'Z'
  // 0x5A - 0x40 = 26, '[' 27, and 0xE1, which is not upper-cased, 0xA1. '@' gives 0, while '1',
  // '9' and '?' lie below 0x40 and are refused.
  uint8_t drive;
  // Must be written with its blanks to the full eight characters, and the extension to three:
  // FcbBytes reads them with at(), which throws on a shorter string.
  std::string name;
  std::string extension;
};

// Builds the expected image: drive at offset 0, name at 1 to 8, extension at 9 to 11, and zero in
// all the rest.
Bytes FcbBytes(const ExpectedFcb& s) {
  Bytes b(sizeof(FileSpec), 0);
  b[0] = s.drive;
  for (size_t i = 0; i < 8; ++i) b[1 + i] = static_cast<uint8_t>(s.name.at(i));
  for (size_t i = 0; i < 3; ++i) b[9 + i] = static_cast<uint8_t>(s.extension.at(i));
  return b;
}

// Copies the object's bytes into a vector, so that EXPECT_EQ compares the whole structure and
// prints the bytes when they differ.
Bytes FcbBytes(const FileSpec& fcb) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(&fcb);
  return Bytes(p, p + sizeof fcb);
}

// The source name is parsed first, so BadSource says nothing about the target, while BadTarget
// means the source was accepted and its specification is filled.
enum Outcome { BothParsed, BadSource, BadTarget };

struct ParseCase {
  const char* what;
  std::string tail;
  Outcome outcome;
  // Compared unless the outcome is BadSource; target is compared only for BothParsed. Rows put
  // None in the fields that are not compared.
  ExpectedFcb source;
  ExpectedFcb target;
};

void PrintTo(const ParseCase& c, std::ostream* os) {
  *os << c.what;
}

class FileNameParse : public testing::TestWithParam<ParseCase> {};

// The specifications are compared after the whole run, so neither the parse nor the file calls
// that follow may leave a nonzero byte outside drive, name and extension.
TEST_P(FileNameParse, FillsBothSpecifications) {
  const ParseCase& c = GetParam();
  const RunResult r = ConvertInMemory({'a'}, {}, c.tail);
  switch (c.outcome) {
    case BadSource:
      EXPECT_EQ(r.console, BadInput);
      // A bad name is found before any file is touched. The same check under BadTarget shows that
      // a good source name alone does not open the source.
      EXPECT_EQ(memory::CountOf(Service::Open) + memory::CountOf(Service::Create), 0);
      return;
    case BadTarget:
      EXPECT_EQ(r.console, BadOutput);
      EXPECT_EQ(FcbBytes(InputSpec), FcbBytes(c.source));
      EXPECT_EQ(memory::CountOf(Service::Open) + memory::CountOf(Service::Create), 0);
      return;
    case BothParsed:
      // The rest of the console is left open on purpose of the table: only IN.DOC exists, so a row
      // with another valid source name parses well and then fails to open.
      EXPECT_NE(r.console, BadInput);
      EXPECT_NE(r.console, BadOutput);
      EXPECT_EQ(FcbBytes(InputSpec), FcbBytes(c.source));
      EXPECT_EQ(FcbBytes(OutputSpec), FcbBytes(c.target));
      return;
  }
}

const ExpectedFcb In{0, "IN      ", "DOC"};
const ExpectedFcb Out{0, "OUT     ", "DOC"};
// What an empty name parses to. It counts as parsed, so the run does not report a bad name for it.
const ExpectedFcb Blank{0, "        ", "   "};
// Placeholder for a specification that is not compared; its empty strings would make FcbBytes
// throw.
const ExpectedFcb None{0, "", ""};

// Places a word at a chosen column around the 80-character limit. " IN.DOC" takes 7 characters, so
// with 70 blanks the target starts at the 78th and only "OUT" is left; with 65, "ABCDEFGH" ends
// exactly at the 80th; with 73 the target starts at the 81st and is not seen at all.
std::string Blanks(size_t n) {
  return std::string(n, ' ');
}

// One comma directly after a name separates, along with the blanks after it. After a blank has
// already ended the name, a comma ends an empty target instead, as in " IN.DOC ,OUT.DOC". A colon
// marks a drive only as the second character, so "XY:" is a name. The first period starts the
// extension and a second one belongs to it: ".TX" fits in three characters, ".TXT" does not. A tab
// is a name character, which makes "IN.DOC\tOUT.DOC" one word with too long an extension. When
// adding rows with \x escapes, keep hex digits from following directly, as they would join the
// escape.
INSTANTIATE_TEST_SUITE_P(
    Table, FileNameParse,
    testing::Values(
        ParseCase{"blank separated", " IN.DOC OUT.DOC", BothParsed, In, Out},
        ParseCase{"no leading blank", "IN.DOC OUT.DOC", BothParsed, In, Out},
        ParseCase{"many blanks", "    IN.DOC      OUT.DOC   ", BothParsed, In, Out},
        ParseCase{"comma", " IN.DOC,OUT.DOC", BothParsed, In, Out},
        ParseCase{"comma and blanks", " IN.DOC,   OUT.DOC", BothParsed, In, Out},
        ParseCase{"blank before the comma: empty target", " IN.DOC ,OUT.DOC", BothParsed, In,
                  Blank},
        ParseCase{"two commas: empty target", " IN.DOC,,OUT.DOC", BothParsed, In, Blank},
        ParseCase{"comma first: empty source", " ,OUT.DOC", BothParsed, Blank, Out},
        ParseCase{"comma and colon first", " ,:X OUT.DOC", BadSource, None, None},
        ParseCase{"lower case", " in.doc out.doc", BothParsed, In, Out},
        ParseCase{"drive letters",
                  " a:in.txt B:OUT",
                  BothParsed,
                  {1, "IN      ", "TXT"},
                  {2, "OUT     ", "   "}},
        ParseCase{"at sign is the default drive", " @:IN.DOC @:OUT.DOC", BothParsed, In, Out},
        ParseCase{"drive Z and bracket",
                  " z:IN.DOC [:OUT.DOC",
                  BothParsed,
                  {26, "IN      ", "DOC"},
                  {27, "OUT     ", "DOC"}},
        ParseCase{"drive byte with bit 7",
                  " \xE1:IN.DOC OUT.DOC",
                  BothParsed,
                  {0xA1, "IN      ", "DOC"},
                  Out},
        ParseCase{"digit drive in the source", " 1:IN.DOC OUT.DOC", BadSource, None, None},
        ParseCase{"digit drive in the target", " IN.DOC 9:OUT.DOC", BadTarget, In, None},
        ParseCase{"question mark drive", " ?:IN.DOC OUT.DOC", BadSource, None, None},
        ParseCase{"drive only", " A: OUT.DOC", BothParsed, {1, "        ", "   "}, Out},
        ParseCase{"colon after the second character",
                  " XY: OUT.DOC",
                  BothParsed,
                  {0, "XY:     ", "   "},
                  Out},
        // A name longer than 8.3 is refused: its rest must not become the
        // next name.
        ParseCase{"ten-character name", " ABCDEFGHIJ.TXT OUT.TXT", BadSource, None, None},
        ParseCase{"nine-character name", " ABCDEFGHI.TXT OUT", BadSource, None, None},
        ParseCase{"long name without an extension", " longfilename OUT.TXT", BadSource, None, None},
        ParseCase{"four-character extension", " IN.TEXT OUT.TXT", BadSource, None, None},
        ParseCase{"long extension", " a.document a1.txt", BadSource, None, None},
        ParseCase{"two periods and three characters", " IN..TXT OUT", BadSource, None, None},
        ParseCase{"long target name", " IN.DOC AVERYLONGNAME.TXT", BadTarget, In, None},
        ParseCase{"long target extension", " IN.DOC OUT.TEXT", BadTarget, In, None},
        ParseCase{"long target name without an extension", " IN.DOC ABCDEFGHIJK", BadTarget, In,
                  None},
        ParseCase{"eight characters, period, extension",
                  " ABCDEFGH.TXT OUT",
                  BothParsed,
                  {0, "ABCDEFGH", "TXT"},
                  {0, "OUT     ", "   "}},
        ParseCase{"eight characters and a comma",
                  " ABCDEFGH,OUT",
                  BothParsed,
                  {0, "ABCDEFGH", "   "},
                  {0, "OUT     ", "   "}},
        ParseCase{"eight characters and a blank",
                  " ABCDEFGH OUT.DOC",
                  BothParsed,
                  {0, "ABCDEFGH", "   "},
                  Out},
        ParseCase{"three extension characters and a comma",
                  " IN.DOC OUT.TXT,X",
                  BothParsed,
                  In,
                  {0, "OUT     ", "TXT"}},
        ParseCase{"two periods",
                  " IN..TX OUT",
                  BothParsed,
                  {0, "IN      ", ".TX"},
                  {0, "OUT     ", "   "}},
        ParseCase{"drive and eight characters",
                  " b:ABCDEFGH.DOC OUT.DOC",
                  BothParsed,
                  {2, "ABCDEFGH", "DOC"},
                  Out},
        ParseCase{"leading period", " .TXT OUT.DOC", BothParsed, {0, "        ", "TXT"}, Out},
        ParseCase{"tab in a name", " IN\tX.DOC OUT.DOC", BothParsed, {0, "IN\tX    ", "DOC"}, Out},
        ParseCase{"tab between the names: one word, too long", " IN.DOC\tOUT.DOC", BadSource, None,
                  None},
        ParseCase{"tab at the start of the target",
                  " IN.DOC \tOUT.DOC",
                  BothParsed,
                  In,
                  {0, "\tOUT    ", "DOC"}},
        ParseCase{"high bytes are not upper-cased",
                  " \xE9t\xE9.\xE0 OUT.DOC",
                  BothParsed,
                  {0, "\xE9T\xE9     ", "\xE0  "},
                  Out},
        ParseCase{"an option word is a name", " --help", BadTarget, {0, "--HELP  ", "   "}, None},
        ParseCase{"third word ignored", " IN.DOC OUT.DOC THIRD.DOC", BothParsed, In, Out},
        ParseCase{"target cut at the 80th character",
                  " IN.DOC" + Blanks(70) + "OUT.DOC",
                  BothParsed,
                  In,
                  {0, "OUT     ", "   "}},
        // The 80th character ends the text, so a word cut there is not too
        // long.
        ParseCase{"target name cut after eight characters at the 80th",
                  " IN.DOC" + Blanks(65) + "ABCDEFGHIJ",
                  BothParsed,
                  In,
                  {0, "ABCDEFGH", "   "}},
        ParseCase{"target extension cut after three characters at the 80th",
                  " IN.DOC" + Blanks(66) + "OUT.TXTX",
                  BothParsed,
                  In,
                  {0, "OUT     ", "TXT"}},
        ParseCase{"target beyond the 80th character", " IN.DOC" + Blanks(73) + "OUT.DOC", BadTarget,
                  In, None},
        ParseCase{"source beyond the 80th character", Blanks(80) + "IN.DOC OUT.DOC", BadSource,
                  None, None}),
    CaseName());

}  // namespace
