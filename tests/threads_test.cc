// The core built with its state thread-local, as docconv-tree runs it: two
// threads converting different documents at once, one conversion after
// another, write what one thread alone writes for each document.
#include <gtest/gtest.h>
#include <stdint.h>

#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "records/records.h"
#include "run/run.h"
#include "tests/memory_platform.h"
#include "tests/reference.h"
#include "tests/test_support.h"

namespace {

using memory::Fault;
using memory::Service;

// Text in the source convention, every special byte likely: line ends of
// both kinds, dot lines, soft spaces, control bytes and the odd zero.
Bytes MakeDocument(uint32_t seed) {
  std::mt19937 random(seed);
  static const std::vector<Bytes> pieces = {
      B("word "),         B("Th\xe5 "),       {0xA0}, {0x0D, 0x0A}, {0x8D, 0x0A}, B("\r\n.pa\r\n"),
      B("\r\n.pn 7\r\n"), B("\r\n.cp 3\r\n"), {0x02}, {0x1F},       {0x00},       {0x0D},
      B("ordinary text")};
  Bytes doc;
  const size_t length = random() % 3000;
  while (doc.size() < length) {
    const Bytes& piece = pieces[random() % pieces.size()];
    doc.insert(doc.end(), piece.begin(), piece.end());
  }
  return doc;
}

struct Case {
  Bytes source;
  std::vector<Fault> faults;
  RunResult alone;  // the run on one thread, nothing else running
};

std::vector<Case> MakeCases(uint32_t firstSeed, bool withFaults) {
  std::vector<Case> cases;
  for (uint32_t seed = firstSeed; seed < firstSeed + 150; ++seed) {
    Case c{MakeDocument(seed), {}, {}};
    // Some runs fail midway, so a run after them starts from a state that a
    // failed write or read left.
    const int nth = static_cast<int>(1 + seed % 5);
    if (withFaults && seed % 3 == 0) c.faults.push_back({Service::Write, nth, Failed, true});
    if (withFaults && seed % 3 == 1) c.faults.push_back({Service::Read, nth + 1, Failed, false});
    c.alone = ConvertInMemory(c.source, c.faults);
    cases.push_back(c);
  }
  return cases;
}

TEST(Threads, TwoConversionsAtOnceWriteWhatOneWrites) {
  const std::vector<Case> first = MakeCases(1, false);
  const std::vector<Case> second = MakeCases(1000, true);
  for (const Case& c : first) ASSERT_EQ(c.alone.target, ReferenceConvert(c.source));

  std::atomic<int> ready{0};
  std::atomic<int> differences{0};
  const auto work = [&](const std::vector<Case>& cases) {
    ++ready;
    while (ready < 2) {
    }
    for (int round = 0; round < 4; ++round) {
      for (const Case& c : cases) {
        const RunResult r = ConvertInMemory(c.source, c.faults);
        if (r.console != c.alone.console || r.target != c.alone.target ||
            r.targetExists != c.alone.targetExists) {
          ++differences;
        }
      }
    }
  };
  std::thread a(work, std::cref(first));
  std::thread b(work, std::cref(second));
  a.join();
  b.join();
  EXPECT_EQ(differences, 0);
}

// Each thread sees a state of its own, which starts at zero.
TEST(Threads, EachThreadHasAStateOfItsOwn) {
  memory::Reset();
  InIndex = 77;
  IoError = true;
  int16_t seenIndex = -1;
  bool seenError = true;
  const void* seenBuffer = nullptr;
  std::thread other([&] {
    seenIndex = InIndex;
    seenError = IoError;
    seenBuffer = InputBuffer;
  });
  other.join();
  EXPECT_EQ(seenIndex, 0);
  EXPECT_FALSE(seenError);
  EXPECT_NE(seenBuffer, static_cast<const void*>(InputBuffer));
  EXPECT_EQ(InIndex, 77);
}

}  // namespace
