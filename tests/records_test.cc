// Record files: the source cursor over 128-byte records, the target record
// being filled, and the close that writes the last one, including every
// failure of a read, a write or a close.
#include "records/records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/memory_platform.h"
#include "tests/test_support.h"

namespace {

using memory::Fault;
using memory::Service;

// Bytes that are never zero and differ from record to record, so a stale
// or misplaced byte shows.
Bytes Pattern(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(1 + (i * 7 + i / 128) % 251);
  return b;
}

Bytes Slice(const Bytes& b, size_t from, size_t to) {
  return Bytes(b.begin() + static_cast<long>(from), b.begin() + static_cast<long>(to));
}

Bytes InputRecord() {
  return Bytes(InputBuffer, InputBuffer + RecordSize);
}
Bytes OutputRecord() {
  return Bytes(OutputBuffer, OutputBuffer + RecordSize);
}

TEST(SourceCursor, EmptySourceEndsAtTheFirstRead) {
  ASSERT_FALSE(memory::OpenForTest({}));
  EXPECT_TRUE(NextChar());
  EXPECT_TRUE(EndOfInput);
  EXPECT_FALSE(IoError);
  EXPECT_EQ(InIndex, 0);
  EXPECT_EQ(InputRecord(), Bytes(RecordSize, 0));
}

// Steps through the whole source, checking each byte where the cursor
// stands and the number of reads made to get there.
TEST(SourceCursor, ServesEveryByteOfWholeAndPartialRecords) {
  for (const size_t size : {1u, 127u, 128u, 129u, 256u, 300u}) {
    SCOPED_TRACE(size);
    const Bytes source = Pattern(size);
    ASSERT_FALSE(memory::OpenForTest(source));
    const size_t padded = (size + 127) / 128 * 128;
    for (size_t i = 0; i < padded; ++i) {
      ASSERT_FALSE(NextChar()) << i;
      ASSERT_EQ(InIndex, static_cast<int16_t>(i % 128));
      ASSERT_EQ(InputBuffer[InIndex], i < size ? source[i] : 0) << i;
      ASSERT_EQ(memory::CountOf(Service::Read), static_cast<int>(i / 128 + 1));
      ASSERT_EQ(LastRecordPartial, size % 128 != 0 && i >= size / 128 * 128) << i;
    }
    EXPECT_TRUE(NextChar());
    EXPECT_TRUE(EndOfInput);
    EXPECT_FALSE(IoError);
    EXPECT_EQ(memory::CountOf(Service::Read), static_cast<int>(padded / 128 + 1));
    EXPECT_EQ(memory::Calls().back().status, ReadEndOfFile);
    // Once the source has ended every further step stops at once.
    EXPECT_TRUE(NextChar());
  }
}

TEST(SourceCursor, PartialRecordOf300BytesIsZeroFilled) {
  const Bytes source = Pattern(300);
  ASSERT_FALSE(memory::OpenForTest(source));
  for (int i = 0; i < 257; ++i) ASSERT_FALSE(NextChar());
  Bytes expected = Slice(source, 256, 300);
  expected.resize(RecordSize, 0);
  EXPECT_EQ(InputRecord(), expected);
  EXPECT_TRUE(LastRecordPartial);
  EXPECT_EQ(memory::Calls().back().status, ReadPartialRecord);
}

TEST(SourceCursor, ReadsOnlyWhenTheRecordIsUsedUp) {
  ASSERT_FALSE(memory::OpenForTest(Pattern(300)));
  ASSERT_FALSE(NextChar());
  InIndex = 126;
  EXPECT_FALSE(NextChar());
  EXPECT_EQ(InIndex, 127);
  EXPECT_EQ(memory::CountOf(Service::Read), 1);
  EXPECT_FALSE(NextChar());
  EXPECT_EQ(InIndex, 0);
  EXPECT_EQ(memory::CountOf(Service::Read), 2);
}

TEST(SourceCursor, FailedReadSetsIoErrorAndKeepsTheBuffer) {
  const Bytes source = Pattern(300);
  ASSERT_FALSE(memory::OpenForTest(source, {{Service::Read, 2, Failed, false}}));
  ASSERT_FALSE(NextChar());
  InIndex = 127;
  EXPECT_TRUE(NextChar());
  EXPECT_TRUE(IoError);
  EXPECT_FALSE(EndOfInput);
  EXPECT_EQ(InIndex, 0);
  EXPECT_EQ(InputRecord(), Slice(source, 0, 128));
  // The error stays: a later read that succeeds does not clear it.
  InIndex = 127;
  EXPECT_TRUE(NextChar());
  EXPECT_TRUE(IoError);
}

TEST(SourceCursor, NoReadAfterTheEndSetsIoError) {
  ASSERT_FALSE(memory::OpenForTest(Pattern(10), {{Service::Read, 3, Failed, true}}));
  ASSERT_FALSE(NextChar());
  InIndex = 127;
  EXPECT_TRUE(NextChar());  // end of file
  ASSERT_TRUE(EndOfInput);
  InIndex = 127;
  EXPECT_TRUE(NextChar());  // this read fails
  EXPECT_FALSE(IoError);
}

TEST(SourceCursor, FailedWriteStopsTheConsumerToo) {
  ASSERT_FALSE(memory::OpenForTest(Pattern(300), {{Service::Write, 1, Failed, false}}));
  ASSERT_FALSE(NextChar());
  for (int i = 0; i < 128; ++i) EmitByte('x');
  ASSERT_TRUE(IoError);
  // A read that succeeds in the same step does not undo the failure.
  InIndex = 127;
  EXPECT_TRUE(NextChar());
  EXPECT_EQ(memory::Calls().back().service, Service::Read);
  EXPECT_EQ(memory::Calls().back().status, ReadFullRecord);
}

// n bytes emitted, then the close: the target holds them in whole records,
// the last one filled out with zeros.
TEST(TargetRecords, WholeRecordsWithAZeroFilledLast) {
  for (const size_t n : {0u, 1u, 5u, 127u, 128u, 129u, 130u, 256u, 300u}) {
    SCOPED_TRACE(n);
    ASSERT_FALSE(memory::OpenForTest(Pattern(1)));
    const Bytes emitted = Pattern(n);
    for (const uint8_t b : emitted) {
      EmitByte(b);
      ASSERT_LT(OutIndex, RecordSize);
    }
    EXPECT_EQ(OutIndex, static_cast<int16_t>(n % 128));
    EXPECT_EQ(memory::CountOf(Service::Write), static_cast<int>(n / 128));
    EXPECT_FALSE(CloseFiles());
    Bytes expected = emitted;
    expected.resize((n + 127) / 128 * 128, 0);
    EXPECT_EQ(memory::Written(), expected);
    EXPECT_EQ(memory::CountOf(Service::Write), static_cast<int>((n + 127) / 128));
  }
}

// Reads and writes interleave on two buffers, so the transfer area is named
// anew before every one of them.
TEST(TargetRecords, TransferAreaIsSetBeforeEveryReadAndWrite) {
  ASSERT_FALSE(memory::OpenForTest(Pattern(300)));
  for (int i = 0; i < 300; ++i) {
    ASSERT_FALSE(NextChar());
    EmitByte(InputBuffer[InIndex]);
  }
  ASSERT_FALSE(CloseFiles());
  EXPECT_EQ(memory::Written(), Padded(Pattern(300)));
  int transfers = 0;
  const std::vector<memory::Call>& calls = memory::Calls();
  for (size_t i = 0; i < calls.size(); ++i) {
    if (calls[i].service == Service::Write || calls[i].service == Service::Read) {
      ASSERT_GT(i, 0u);
      EXPECT_EQ(calls[i - 1].service, Service::SetTransferArea);
      ++transfers;
    }
  }
  EXPECT_EQ(transfers, 3 + 3);
}

// Closing the source fails: the target still gets its last record and is
// closed, and the close reports the failure.
TEST(CloseFiles, FailedSourceCloseStillFinishesTheTarget) {
  ASSERT_FALSE(memory::OpenForTest(Pattern(1), {{Service::Close, 1, Failed, false}}));
  for (const uint8_t b : Pattern(5)) EmitByte(b);
  EXPECT_TRUE(CloseFiles());
  Bytes expected = Pattern(5);
  expected.resize(RecordSize, 0);
  EXPECT_EQ(memory::Written(), expected);
  const memory::Call& last = memory::Calls().back();
  EXPECT_EQ(last.service, Service::Close);
  EXPECT_EQ(last.file, "OUT.DOC");
  EXPECT_EQ(last.status, 0);
}

TEST(CloseFiles, FailedLastWriteIsAFailure) {
  ASSERT_FALSE(memory::OpenForTest(Pattern(1), {{Service::Write, 1, Failed, false}}));
  for (const uint8_t b : Pattern(5)) EmitByte(b);
  EXPECT_TRUE(CloseFiles());
  EXPECT_TRUE(IoError);
  EXPECT_TRUE(memory::Written().empty());
  EXPECT_EQ(memory::Calls().back().file, "OUT.DOC");  // the target is still closed
}

TEST(CloseFiles, FailedTargetCloseIsAFailure) {
  ASSERT_FALSE(memory::OpenForTest(Pattern(1), {{Service::Close, 2, Failed, false}}));
  EmitByte('a');
  EXPECT_TRUE(CloseFiles());
}

TEST(CloseFiles, NothingPendingWritesNoRecord) {
  ASSERT_FALSE(memory::OpenForTest(Pattern(1)));
  EXPECT_FALSE(CloseFiles());
  EXPECT_EQ(memory::CountOf(Service::Write), 0);
  EXPECT_TRUE(memory::HasFile("OUT.DOC"));
  EXPECT_TRUE(memory::Written().empty());
}

// A failed record write leaves the record pending; later emits retry it and
// are dropped, never stored outside the buffer, however many there are.
TEST(FailedWrite, PendingRecordStaysAsItStoodThroughThousandsOfEmits) {
  ASSERT_FALSE(memory::OpenForTest(Pattern(1), {{Service::Write, 1, Failed, true}}));
  const Bytes first = Pattern(128);
  for (const uint8_t b : first) EmitByte(b);
  ASSERT_TRUE(IoError);
  for (int i = 0; i < 40000; ++i) {
    EmitByte(0xEE);
    ASSERT_GE(OutIndex, RecordSize);
    ASSERT_LE(OutIndex, RecordSize);
  }
  EXPECT_EQ(OutputRecord(), first);
  // Every emit retried the write.
  EXPECT_EQ(memory::CountOf(Service::Write), 40001);
  // The close writes the pending record once more, as it stands.
  EXPECT_TRUE(CloseFiles());
  EXPECT_EQ(OutputRecord(), first);
  EXPECT_EQ(memory::CountOf(Service::Write), 40002);
}

TEST(FailedWrite, RetryThatSucceedsWritesThePendingRecordAndGoesOn) {
  ASSERT_FALSE(memory::OpenForTest(Pattern(1), {{Service::Write, 1, Failed, false}}));
  const Bytes emitted = Pattern(300);
  for (const uint8_t b : emitted) EmitByte(b);
  EXPECT_TRUE(IoError);
  EXPECT_FALSE(CloseFiles());
  EXPECT_TRUE(IoError);  // stays set after the retry succeeded
  // The 129th byte met the pending record and was dropped; its emit wrote
  // the record, and the bytes after it fill the next records.
  Bytes expected = Slice(emitted, 0, 128);
  const Bytes rest = Slice(emitted, 129, 300);
  expected.insert(expected.end(), rest.begin(), rest.end());
  expected.resize(384, 0);
  EXPECT_EQ(memory::Written(), expected);
}

TEST(FailedWrite, CloseRetriesAPendingRecord) {
  ASSERT_FALSE(memory::OpenForTest(Pattern(1), {{Service::Write, 1, Failed, false}}));
  const Bytes emitted = Pattern(128);
  for (const uint8_t b : emitted) EmitByte(b);
  ASSERT_EQ(OutIndex, RecordSize);
  EXPECT_FALSE(CloseFiles());
  EXPECT_EQ(memory::Written(), emitted);
}

TEST(OpenFiles, FailedCreateClosesTheSourceAgain) {
  EXPECT_TRUE(memory::OpenForTest(
      Pattern(1), {{Service::Create, 1, Failed, false}, {Service::Close, 1, Failed, false}}));
  EXPECT_EQ(memory::CountOf(Service::Close), 1);
  EXPECT_EQ(memory::Calls().back().file, "IN.DOC");
}

TEST(OpenFiles, FailedOpenCreatesNoTarget) {
  EXPECT_TRUE(memory::OpenForTest(Pattern(1), {{Service::Open, 1, Failed, false}}));
  EXPECT_EQ(memory::CountOf(Service::Create), 0);
  EXPECT_FALSE(memory::HasFile("OUT.DOC"));
}

}  // namespace
