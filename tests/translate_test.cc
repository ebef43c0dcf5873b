// Character translation: what every source byte writes in both modes, line
// ends (split across records, lone, with either line feed), the end-of-data
// byte, and the fast path for runs of ordinary bytes at every pair of record
// positions.
#include "translate/translate.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "records/records.h"
#include "run/run.h"
#include "tests/memory_platform.h"
#include "tests/test_support.h"

namespace {

using memory::Fault;
using memory::Service;

// What the target holds so far: the records written and the pending one.
Bytes Emitted() {
  Bytes b = memory::Written();
  b.insert(b.end(), OutputBuffer,
           OutputBuffer + (OutIndex < RecordSize ? OutIndex : int16_t{RecordSize}));
  return b;
}

// The table of the translation, written out row by row: for each source
// byte, what one call writes when a plain letter follows it (lone) and when
// a line feed follows it.
struct Expected {
  Bytes copy;
  Bytes drop;
  Bytes copyBeforeLineFeed;
  int consumedBeforeLineFeed;
  bool lineEnd;
};

std::map<int, Expected> TranslationTable() {
  std::map<int, Expected> table;
  auto same = [&](int b, Bytes written) { table[b] = {written, written, written, 1, false}; };
  const std::vector<std::pair<int, int>> ordinary = {
      {0x01, 0x01}, {0x03, 0x03}, {0x05, 0x0C}, {0x0E, 0x0E}, {0x10, 0x12},
      {0x15, 0x15}, {0x17, 0x1D}, {0x20, 0x81}, {0x83, 0x83}, {0x85, 0x8C},
      {0x8E, 0x8E}, {0x90, 0x92}, {0x95, 0x95}, {0x97, 0x9D}, {0xA1, 0xFF}};
  for (const auto& range : ordinary) {
    for (int b = range.first; b <= range.second; ++b) {
      const uint8_t low = static_cast<uint8_t>(b >= 0x80 ? b - 0x80 : b);
      table[b] = {{low}, {}, {low}, 1, false};
    }
  }
  same(0x00, {0x1A});
  same(0x02, {0x1D});
  same(0x82, {0x1D});
  same(0x04, {0x12});
  same(0x84, {0x12});
  same(0x0F, {0x00});
  same(0x8F, {0x00});
  same(0x13, {0x1F});
  same(0x93, {0x1F});
  same(0x14, {0x18});
  same(0x94, {0x18});
  same(0x16, {0x19});
  same(0x96, {0x19});
  same(0x1E, {});
  same(0x9E, {});
  same(0x1F, {0x2D});
  same(0x9F, {0x2D});
  same(0xA0, {});
  table[0x0D] = {{0x0D}, {0x0D}, {0x14, 0x0D, 0x0A}, 2, true};
  table[0x8D] = {{}, {}, {0x0D, 0x0A}, 2, true};
  return table;
}

// Two full records: the byte under test, then what follows it. No record
// is partial, so a zero byte does not end the input.
void TranslateFirstByte(uint8_t byte, uint8_t next, int16_t mode) {
  Bytes source = Repeat('B', 256);
  source[0] = byte;
  source[1] = next;
  ASSERT_FALSE(memory::OpenForTest(source));
  ASSERT_FALSE(NextChar());
  Translate(mode);
}

TEST(TranslationTable, EverySourceByteInBothModes) {
  const std::map<int, Expected> table = TranslationTable();
  ASSERT_EQ(table.size(), 256u);
  for (int b = 0; b < 256; ++b) {
    const Expected& e = table.at(b);
    const uint8_t byte = static_cast<uint8_t>(b);
    SCOPED_TRACE(testing::Message() << "byte 0x" << std::hex << b);

    TranslateFirstByte(byte, 'B', CopyMode);
    EXPECT_EQ(Emitted(), e.copy);
    EXPECT_EQ(InIndex, 1);
    EXPECT_FALSE(AtLineStart);
    EXPECT_FALSE(EndOfInput);

    TranslateFirstByte(byte, 'B', DropMode);
    EXPECT_EQ(Emitted(), e.drop);
    EXPECT_EQ(InIndex, 1);
    EXPECT_FALSE(AtLineStart);

    for (const uint8_t lineFeed : {uint8_t{0x0A}, uint8_t{0x8A}}) {
      for (const int16_t mode : {int16_t{CopyMode}, int16_t{DropMode}}) {
        TranslateFirstByte(byte, lineFeed, mode);
        EXPECT_EQ(Emitted(), mode == int16_t{CopyMode}
                                 ? e.copyBeforeLineFeed
                                 : (e.lineEnd ? e.copyBeforeLineFeed : e.drop));
        EXPECT_EQ(InIndex, e.consumedBeforeLineFeed);
        EXPECT_EQ(AtLineStart, e.lineEnd);
        EXPECT_FALSE(EndOfInput);
      }
    }
  }
}

TEST(TranslationTable, DropModeKeepsCodesAndLineEnds) {
  ASSERT_FALSE(memory::OpenForTest(Cat({{0x41, 0x02, 0x42, 0x0D, 0x0A}, Repeat('x', 251)})));
  ASSERT_FALSE(NextChar());
  while (!AtLineStart && !EndOfInput && !IoError) Translate(DropMode);
  EXPECT_EQ(Emitted(), (Bytes{0x1D, 0x14, 0x0D, 0x0A}));
  EXPECT_TRUE(AtLineStart);
  EXPECT_EQ(InIndex, 5);
}

// Whole runs: source bytes in, the bytes the target begins with out.
using RunCase = ConversionCase;

class Conversion : public testing::TestWithParam<RunCase> {};

TEST_P(Conversion, WritesExactlyTheseBytes) {
  ExpectConversion(GetParam());
}

const Bytes A127 = Repeat('a', 127);
const Bytes A128 = Repeat('a', 128);

INSTANTIATE_TEST_SUITE_P(
    LineEnds, Conversion,
    testing::Values(
        RunCase{"hard line end", {'a', 0x0D, 0x0A, 'b'}, {'a', 0x14, 0x0D, 0x0A, 'b', 0x1A}},
        RunCase{
            "hard line end with 8A", {'a', 0x0D, 0x8A, 'b'}, {'a', 0x14, 0x0D, 0x0A, 'b', 0x1A}},
        RunCase{"soft line end", {'a', 0x8D, 0x0A, 'b'}, {'a', 0x0D, 0x0A, 'b', 0x1A}},
        RunCase{"soft line end with 8A", {'a', 0x8D, 0x8A, 'b'}, {'a', 0x0D, 0x0A, 'b', 0x1A}},
        RunCase{"lone carriage return", {'a', 0x0D, 'b'}, {'a', 0x0D, 'b', 0x1A}},
        RunCase{"lone soft carriage return", {'a', 0x8D, 0x41}, {'a', 0x41, 0x1A}},
        RunCase{"CR CR LF", {0x0D, 0x0D, 0x0A}, {0x0D, 0x14, 0x0D, 0x0A, 0x1A}},
        RunCase{"8D 8D LF", {0x8D, 0x8D, 0x0A}, {0x0D, 0x0A, 0x1A}},
        // A lone line feed begins no line: the period after it is not doubled.
        RunCase{"lone line feed", {'a', 0x0A, '.', 'x'}, {'a', 0x0A, '.', 'x', 0x1A}},
        RunCase{"lone 8A", {'a', 0x8A, '.', 'x'}, {'a', 0x0A, '.', 'x', 0x1A}},
        RunCase{"lone CR begins no line", {'a', 0x0D, '.', 'x'}, {'a', 0x0D, '.', 'x', 0x1A}},
        RunCase{"soft line end begins a line",
                {'a', 0x8D, 0x0A, '.', 'x'},
                {'a', 0x0D, 0x0A, '.', '.', 'x', 0x1A}},
        RunCase{"hard line end split across records", Cat({A127, {0x0D, 0x0A, 'b'}}),
                Cat({A127, {0x14, 0x0D, 0x0A, 'b', 0x1A}})},
        RunCase{"soft line end split across records", Cat({A127, {0x8D, 0x8A, 'b'}}),
                Cat({A127, {0x0D, 0x0A, 'b', 0x1A}})},
        RunCase{"split line end begins a line", Cat({A127, {0x0D, 0x0A, '.', 'b'}}),
                Cat({A127, {0x14, 0x0D, 0x0A, '.', '.', 'b', 0x1A}})},
        RunCase{"lone CR at a record end", Cat({A127, {0x0D, 'b'}}),
                Cat({A127, {0x0D, 'b', 0x1A}})},
        RunCase{"lone 8D at a record end", Cat({A127, {0x8D, 'b'}}), Cat({A127, {'b', 0x1A}})},
        RunCase{"CR CR LF across records", Cat({Repeat('a', 126), {0x0D, 0x0D, 0x0A}}),
                Cat({Repeat('a', 126), {0x0D, 0x14, 0x0D, 0x0A, 0x1A}})}),
    CaseName());

INSTANTIATE_TEST_SUITE_P(
    EndOfData, Conversion,
    testing::Values(
        RunCase{"partial record: first zero of the fill ends", {'a', 'b'}, {'a', 'b', 0x1A}},
        RunCase{"partial record ending in CR", {'a', 0x0D}, {'a', 0x0D, 0x1A}},
        RunCase{"partial record ending in a line end",
                {'a', 0x0D, 0x0A},
                {'a', 0x14, 0x0D, 0x0A, 0x1A}},
        RunCase{"127 data bytes: the only zero is the last", A127, A127},
        RunCase{"127 data bytes ending in CR", Cat({Repeat('a', 126), {0x0D}}),
                Cat({Repeat('a', 126), {0x0D}})},
        RunCase{"127 data bytes ending in a mapped code", Cat({Repeat('a', 126), {0x02}}),
                Cat({Repeat('a', 126), {0x1D}})},
        RunCase{"zero among the data of the partial record",
                {'a', 'b', 0x00, 'c', 'd'},
                {'a', 'b', 0x1A}},
        RunCase{"zero ending a full record before the partial one",
                Cat({A127, {0x00, 'x', 'y', 'z'}}), Cat({A127, {0x1A}})},
        RunCase{"zero before the last byte of a full record, then a partial one",
                Cat({Repeat('a', 126), {0x00, 'b', 'c', 'd'}}),
                Cat({Repeat('a', 126), {0x1A, 'b', 'c', 'd', 0x1A}})},
        RunCase{"zero in a full record goes on", Cat({{'a', 0x00, 'b'}, Repeat('c', 125)}),
                Cat({{'a', 0x1A, 'b'}, Repeat('c', 125)})},
        RunCase{"0x80 writes zero and goes on", {'a', 0x80, 'b'}, {'a', 0x00, 'b', 0x1A}},
        RunCase{"whole records ending in an ordinary byte", A128, A128},
        RunCase{"whole records ending in a zero", Cat({A127, {0x00}}), A127},
        RunCase{"whole records ending in a mapped code", Cat({A127, {0x82}}), A127},
        RunCase{"whole records ending in a dropped code", Cat({A127, {0x1E}}), A127},
        RunCase{"whole records ending in CR", Cat({A127, {0x0D}}), A127},
        RunCase{"whole records ending in a hard line end", Cat({Repeat('a', 254), {0x0D, 0x0A}}),
                Repeat('a', 254)},
        RunCase{"whole records ending in a soft line end", Cat({Repeat('a', 126), {0x8D, 0x8A}}),
                Repeat('a', 126)}),
    CaseName());

// A run of soft spaces is one blank where it is all that separates two words,
// and nothing beside a blank, a tab, a line end, the start or the end of the
// text, a dropped code, 7F or 80, or in a dropped page line.
INSTANTIATE_TEST_SUITE_P(
    SoftSpaces, Conversion,
    testing::Values(
        RunCase{"between a word end and a word", Cat({B("lo"), {0xE1, 0xA0}, B("Next")}),
                B("loa Next\x1a")},
        RunCase{"a run of three", {'a', 0xA0, 0xA0, 0xA0, 'b'}, B("a b\x1a")},
        RunCase{"a run after a blank", {'a', ' ', 0xA0, 0xA0, 'b'}, B("a b\x1a")},
        RunCase{"a run before a blank", {'a', 0xA0, 0xA0, ' ', 'b'}, B("a b\x1a")},
        RunCase{"before a tab", {'a', 0xA0, 0x09, 'b'}, B("a\tb\x1a")},
        RunCase{"at the start of the text", {0xA0, 0xA0, 'b'}, B("b\x1a")},
        RunCase{"before a soft line end", {'a', 0xA0, 0x8D, 0x0A, 'b'}, B("a\r\nb\x1a")},
        RunCase{"after a hard line end", {'a', 0x0D, 0x0A, 0xA0, 0xA0, 'b'}, B("a\x14\r\nb\x1a")},
        RunCase{"before a mapped code",
                {'a', 0xA0, 0x02, 'b', 0x02},
                B("a \x1d"
                  "b\x1d\x1a")},
        RunCase{"after a mapped code", {0x13, 0xA0, 'b'}, B("\x1f b\x1a")},
        RunCase{"at the end of the text", {'a', 0xA0}, B("a\x1a")},
        RunCase{"at the end of whole records", Cat({Repeat('a', 127), {0xA0}}), Repeat('a', 127)},
        RunCase{"before a dropped code", {'a', 0xA0, 0x1E, 'b'}, B("ab\x1a")},
        RunCase{"after 7F",
                {0x7F, 0xA0, 'b'},
                B("\x7f"
                  "b\x1a")},
        RunCase{"before FF",
                {'a', 0xA0, 0xFF, 'b'},
                B("a\x7f"
                  "b\x1a")},
        RunCase{"before 80", {'a', 0xA0, 0x80, 'b'}, {'a', 0x00, 'b', 0x1A}},
        RunCase{"a run across records", Cat({Repeat('l', 127), Repeat(0xA0, 4), B("Z")}),
                Cat({Repeat('l', 127), B(" Z\x1a")})},
        RunCase{"a run that fills a record", Cat({B("a"), Repeat(0xA0, 300), B("b")}),
                B("a b\x1a")},
        RunCase{"in a dropped page line", {'.', 'P', 'A', 0xA0, 'x'}, B("..page\x1a")}),
    CaseName());

// A soft space between a word and each byte, on either side of it: a blank
// just where that byte belongs to a word, with nothing else changed. The
// bytes that do: the printable ones but the blank, with or without bit 7
// (0xA0 and 0xFF are no such), and the mapped codes, with or without it.
TEST(TranslationTable, SoftSpaceBesideEveryByte) {
  for (int b = 0; b < 256; ++b) {
    if (b == 0xA0) continue;  // a run
    const uint8_t byte = static_cast<uint8_t>(b);
    const int key = b > 0x80 && b != 0x8D ? b - 0x80 : b;
    const bool inWord = (key >= 0x21 && key <= 0x7E) || key == 0x02 || key == 0x04 || key == 0x0F ||
                        key == 0x13 || key == 0x14 || key == 0x16 || key == 0x1F;
    SCOPED_TRACE(testing::Message() << "byte 0x" << std::hex << b);
    // Whole records, so that a zero byte ends nothing; the first bytes of
    // the target are compared.
    for (const bool byteFirst : {true, false}) {
      const Bytes plain = byteFirst ? Bytes{'w', byte, 'x', 'y'} : Bytes{'w', 'x', byte, 'y'};
      Bytes soft = plain;
      soft.insert(soft.begin() + 2, 0xA0);
      Bytes expected = ConvertInMemory(Cat({plain, Repeat('z', 252)})).target;
      // A byte that belongs to a word writes one byte, so the blank is third.
      if (inWord) expected.insert(expected.begin() + 2, ' ');
      expected.resize(6);
      Bytes target = ConvertInMemory(Cat({soft, Repeat('z', 251)})).target;
      target.resize(6);
      EXPECT_EQ(target, expected) << (byteFirst ? "the byte before" : "the byte after");
    }
  }
}

// The fast path against one Translate per byte. A prefix of dropped codes
// and hard line ends places the start of a long run of ordinary bytes at
// every pair of positions of the two records; both ways of driving the
// translation must write the same target, make the same calls and leave
// the same state, also when a read or a write fails along the way.
struct Driven {
  Bytes emitted;
  int16_t inIndex;
  int16_t outIndex;
  bool endOfInput;
  bool ioError;
  std::vector<std::string> calls;
  bool closeFailed;
  Bytes target;
};

// How the bytes are driven: one Translate a byte, the rest-of-line loop's
// TranslateRun, or the conversion loop's TranslateLines (line starts are
// cleared as the loop clears them, so a period there is plain text on
// every path).
enum class Path { OneByte, Run, Lines };

Driven Drive(const Bytes& source, const std::vector<Fault>& faults, Path path) {
  Driven d{};
  EXPECT_FALSE(memory::OpenForTest(source, faults));
  if (!NextChar()) {
    while (!EndOfInput && !IoError) {
      AtLineStart = false;
      switch (path) {
        case Path::OneByte:
          Translate(CopyMode);
          break;
        case Path::Run:
          TranslateRun(CopyMode);
          break;
        case Path::Lines:
          TranslateLines();
          break;
      }
    }
  }
  d.emitted = Emitted();
  d.inIndex = InIndex;
  d.outIndex = OutIndex;
  d.endOfInput = EndOfInput;
  d.ioError = IoError;
  for (const memory::Call& c : memory::Calls()) {
    d.calls.push_back(std::string(memory::ServiceName(c.service)) + ":" + std::to_string(c.status));
  }
  d.closeFailed = CloseFiles();
  d.target = memory::Written();
  return d;
}

void ExpectSame(const Driven& fast, const Driven& slow) {
  EXPECT_EQ(fast.emitted, slow.emitted);
  EXPECT_EQ(fast.inIndex, slow.inIndex);
  EXPECT_EQ(fast.outIndex, slow.outIndex);
  EXPECT_EQ(fast.endOfInput, slow.endOfInput);
  EXPECT_EQ(fast.ioError, slow.ioError);
  EXPECT_EQ(fast.calls, slow.calls);
  EXPECT_EQ(fast.closeFailed, slow.closeFailed);
  EXPECT_EQ(fast.target, slow.target);
}

Bytes RunAt(int inOffset, int outOffset) {
  // A line end consumes 2 and writes 3, a dropped code consumes 1: k line
  // ends move the target 3k on, and the dropped codes set the source.
  const int k = outOffset * 43 % 128;  // 3 * 43 = 129
  const int dropped = ((inOffset - 2 * k) % 128 + 128) % 128;
  Bytes source = Repeat(0x1E, static_cast<size_t>(dropped));
  for (int i = 0; i < k; ++i) source.insert(source.end(), {0x0D, 0x0A});
  // Ordinary bytes of every kind, bit 7 set or not, 0x80 among them, with
  // soft spaces, both line ends, a lone carriage return of each kind and
  // mapped codes among them, then a partial last record.
  for (int i = 0; i < 300; ++i) {
    const uint8_t b = static_cast<uint8_t>(0x21 + (i * 37) % 0x5F);
    source.push_back(i % 3 == 0 ? static_cast<uint8_t>(b | 0x80) : b);
    if (i % 7 == 3) source.push_back(0xA0);
    if (i % 41 == 40) source.insert(source.end(), {0x8D, 0x0A});
    if (i % 53 == 52) source.insert(source.end(), {0x0D, 0x8A});
    if (i == 100) source.push_back(0x0D);
    if (i == 120) source.push_back(0x8D);
    if (i == 150) source.push_back(0x02);
    if (i == 170) source.push_back(0x9F);
    if (i == 200) source.push_back(0x80);
  }
  source.insert(source.end(), {'e', 'n', 'd'});
  return source;
}

TEST(TranslateRun, SameAsOneByteAtATimeAtEveryRecordPosition) {
  for (int in = 0; in < 128; ++in) {
    for (int out = 0; out < 128; ++out) {
      SCOPED_TRACE(testing::Message() << "source position " << in << ", target position " << out);
      const Bytes source = RunAt(in, out);
      const Driven slow = Drive(source, {}, Path::OneByte);
      ExpectSame(Drive(source, {}, Path::Run), slow);
      ExpectSame(Drive(source, {}, Path::Lines), slow);
      if (HasFailure()) return;
    }
  }
}

TEST(TranslateRun, SameAsOneByteAtATimeWhenAReadOrWriteFails) {
  const std::vector<std::vector<Fault>> schedules = {
      {{Service::Write, 1, Failed, false}},
      {{Service::Write, 2, Failed, true}},
      {{Service::Read, 3, Failed, false}},
      {{Service::Read, 4, Failed, false}, {Service::Write, 3, Failed, false}}};
  for (int in = 0; in < 128; in += 5) {
    for (int out = 0; out < 128; out += 3) {
      for (const std::vector<Fault>& faults : schedules) {
        SCOPED_TRACE(testing::Message() << "source position " << in << ", target position " << out
                                        << ", fault " << faults[0].nth);
        const Bytes source = RunAt(in, out);
        const Driven slow = Drive(source, faults, Path::OneByte);
        ExpectSame(Drive(source, faults, Path::Run), slow);
        ExpectSame(Drive(source, faults, Path::Lines), slow);
        if (HasFailure()) return;
      }
    }
  }
}

}  // namespace
