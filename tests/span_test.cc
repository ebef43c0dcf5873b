// The span path against the record path and the reference model, with every
// kernel that this build and this processor have forced in turn, and spans
// of one, a few and many records, so that the edges of spans (where the
// record path takes over) fall everywhere. A run with spans must write the
// same target, print the same lines and make the same reads and writes, in
// the same order for each service, as a run without them.
#include "translate/span.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "platform/spans.h"
#include "tests/documents.h"
#include "tests/memory_platform.h"
#include "tests/reference.h"
#include "tests/test_support.h"
#include "translate/kernel.h"

namespace {

using memory::Fault;
using memory::Service;

const char* KernelName(uint8_t kernel) {
  switch (kernel) {
    case ScalarKernel:
      return "scalar";
    case Sse41Kernel:
      return "sse4.1";
    case Avx2Kernel:
      return "avx2";
  }
  return "any";
}

// The kernels that can run here: each one that ChooseKernel grants.
std::vector<uint8_t> Kernels() {
  std::vector<uint8_t> kernels;
  for (const uint8_t k : {ScalarKernel, Sse41Kernel, Avx2Kernel}) {
    if (ChooseKernel(k) == k) kernels.push_back(k);
  }
  return kernels;
}

struct Outcome {
  RunResult run;
  std::vector<std::string> reads;
  std::vector<std::string> writes;
  int taken;
};

Outcome Convert(const Bytes& source, const std::vector<Fault>& faults, Lending lending) {
  Outcome o{ConvertInMemory(source, faults, " IN.DOC OUT.DOC", lending), {}, {}, 0};
  for (const memory::Call& c : memory::Calls()) {
    const std::string call = c.file + ":" + std::to_string(c.status);
    if (c.service == Service::Read) o.reads.push_back(call);
    if (c.service == Service::Write) o.writes.push_back(call);
  }
  o.taken = memory::RecordsTaken();
  return o;
}

// Runs source with spans of each size and each kernel against the run
// without spans; returns the records taken through spans in all.
int ExpectSameAsRecordPath(const Bytes& source, const std::vector<Fault>& faults,
                           const std::vector<int>& spanSizes) {
  const Outcome records = Convert(source, faults, {});
  EXPECT_EQ(records.taken, 0);
  int taken = 0;
  for (const uint8_t kernel : Kernels()) {
    for (const int size : spanSizes) {
      SCOPED_TRACE(testing::Message() << KernelName(kernel) << " kernel, spans of " << size);
      const Outcome spans = Convert(source, faults, {size, kernel});
      EXPECT_EQ(spans.run.console, records.run.console);
      EXPECT_EQ(spans.run.targetExists, records.run.targetExists);
      EXPECT_EQ(spans.run.target, records.run.target);
      EXPECT_EQ(spans.reads, records.reads);
      EXPECT_EQ(spans.writes, records.writes);
      taken += spans.taken;
    }
  }
  return taken;
}

TEST(SpanPath, KernelsAreChosenByWhatTheProcessorHas) {
  const std::vector<uint8_t> kernels = Kernels();
  ASSERT_FALSE(kernels.empty());
  EXPECT_EQ(kernels.front(), ScalarKernel);
  EXPECT_EQ(ChooseKernel(AnyKernel), kernels.back()) << "the fastest there is";
  EXPECT_EQ(ChooseKernel(0xEE), ScalarKernel) << "an unknown kernel";
  // A kernel forced by name, as CI runs the tests once for each.
  const char* forced = getenv("DOCCONV_KERNEL");
  if (forced != nullptr && strcmp(forced, "none") != 0) {
    const uint8_t asked = memory::KernelNamed(forced);
    ASSERT_NE(asked, AnyKernel) << "DOCCONV_KERNEL names no kernel: " << forced;
    if (ChooseKernel(asked) != asked) GTEST_SKIP() << forced << " does not run here";
    memory::Reset();
    EXPECT_EQ(KernelAskedFor(), asked);
  }
}

// The span path keeps its kernel, but not past a change of the one asked
// for: a forced kernel that stuck would leave the others untested.
TEST(SpanPath, KernelIsChosenAgainOnlyForAnotherAsked) {
  memory::Reset();
  for (const uint8_t kernel : Kernels()) {
    memory::AskKernel(kernel);
    EXPECT_EQ(ChooseSpanKernel(), KernelFor(kernel)) << KernelName(kernel);
    EXPECT_EQ(ChooseSpanKernel(), KernelFor(kernel)) << KernelName(kernel) << ", kept";
  }
  memory::AskKernel(AnyKernel);
  EXPECT_EQ(ChooseSpanKernel(), KernelFor(Kernels().back())) << "the fastest there is";
  memory::AskKernel(ScalarKernel);
  EXPECT_EQ(ChooseSpanKernel(), ScalarSpanKernel);
}

TEST(SpanPath, SameAsRecordPathAndReferenceOnSeededDocuments) {
  int taken = 0;
  for (uint32_t seed = 1; seed <= 600; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    const Bytes source = Document(seed).Make();
    taken += ExpectSameAsRecordPath(source, {}, {1, 2, 3, 8, 1000});
    ASSERT_EQ(ConvertInMemory(source, {}, " IN.DOC OUT.DOC", {3}).target, ReferenceConvert(source));
    if (HasFailure()) return;
  }
  EXPECT_GT(taken, 0) << "the span path never ran";
}

// Ordinary text that moves the bytes after it to a given offset: every
// offset relative to the kernels' blocks, to the records and to the edges
// of spans, whose last bytes the record path takes.
Bytes Filler(size_t n) {
  Bytes b;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t c = static_cast<uint8_t>('a' + i % 26);
    b.push_back(i % 7 == 6 ? static_cast<uint8_t>(c | 0x80) : c);
  }
  return b;
}

const std::vector<Bytes> Specials = {
    {0x0D, 0x0A},
    {0x0D, 0x8A},
    {0x8D, 0x0A},
    {0x8D, 0x8A},
    {0x0D},
    {0x8D},
    {0x0D, 0x0D, 0x0A},
    {0x8D, 0x8D, 0x0A},
    {0x0D, 0x8D, 0x0A},
    {0x0D, 0x0A, '.'},
    {0x8D, 0x0A, '.'},
    {0x0D, 0x0A, 0xAE},
    {0x0D, 0x0A, '.', 'P', 'A', ' ', 'x', 0x02},
    {0x8D, 0x8A, '.', 'p', 'n', ' ', '7'},
    {0x0D, 0x0A, '.', 'P'},
    {0x0D, 0x0A, 0x0D, 0x0A, 0x0D, 0x0A},
    {0x00},
    {0x80},
    {0xA0},
    {0xA0, 0xA0, 0xA0},
    {0x1E},
    {0x9E},
    {0x02},
    {0x84},
    {0x0F},
    {0x9F},
    {0x14},
    {0x0A},
    {0x8A},
    {'.'},
    {0x1A},
    {0x7F, 0xFF, 0x20},
};

// Every special byte and line-end pair at every offset, the source ending
// after a run of text in a partial record, or in whole records.
TEST(SpanPath, EverySpecialAtEveryOffset) {
  int taken = 0;
  for (size_t s = 0; s < Specials.size(); ++s) {
    for (size_t offset = 0; offset <= 300; ++offset) {
      SCOPED_TRACE(testing::Message() << "special " << s << " at " << offset);
      const Bytes text = Cat({Filler(offset), Specials[s], Filler(150 + offset % 3)});
      taken += ExpectSameAsRecordPath(text, {}, {1, 2, 3});
      const Bytes whole = Cat({text, Filler(128 - text.size() % 128)});
      taken += ExpectSameAsRecordPath(whole, {}, {2});
      if (HasFailure()) return;
    }
  }
  EXPECT_GT(taken, 0);
}

// Two line ends, zero bytes or soft spaces at every distance from each
// other, so that both fall in one block and in neighbouring ones.
TEST(SpanPath, PairsAtEveryDistance) {
  const std::vector<Bytes> firsts = {{0x0D, 0x0A}, {0x8D, 0x0A}, {0x0D}, {0x00}};
  const std::vector<Bytes> seconds = {{0x0D, 0x0A, '.'}, {0xA0}, {0x00}, {0x8D}, {0x0D, 0x8A}};
  for (const Bytes& first : firsts) {
    for (const Bytes& second : seconds) {
      for (size_t gap = 0; gap <= 33; ++gap) {
        for (const size_t offset : {0u, 31u, 62u, 95u, 126u, 127u}) {
          SCOPED_TRACE(testing::Message() << "gap " << gap << " at " << offset);
          const Bytes text = Cat({Filler(offset), first, Filler(gap), second, Filler(200)});
          ExpectSameAsRecordPath(text, {}, {1, 2});
          if (HasFailure()) return;
        }
      }
    }
  }
}

// Runs of soft spaces of every length between two words, where each is one
// blank, at every offset: both ends of a run fall everywhere relative to the
// kernels' blocks, the records and the span edges, and the long runs go on
// past what a kernel may read ahead, which the record path then takes.
TEST(SpanPath, SoftSpaceRunsOfEveryLengthAtEveryOffset) {
  std::vector<size_t> lengths;
  for (size_t n = 1; n <= 34; ++n) lengths.push_back(n);
  for (const size_t n : {63u, 64u, 65u, 129u, 300u}) lengths.push_back(n);
  int taken = 0;
  for (const size_t n : lengths) {
    for (size_t offset = 0; offset <= 160; ++offset) {
      SCOPED_TRACE(testing::Message() << n << " soft spaces at " << offset);
      const Bytes text = Cat({Filler(offset), {0xE4}, Repeat(0xA0, n), B("b"), Filler(150)});
      taken += ExpectSameAsRecordPath(text, {}, {2, 3, 8});
      if (offset % 40 == 0) {
        ASSERT_EQ(ConvertInMemory(text, {}, " IN.DOC OUT.DOC", {3}).target, ReferenceConvert(text));
      }
      if (HasFailure()) return;
    }
  }
  EXPECT_GT(taken, 0);
}

// Soft spaces between every kind of byte on either side: words, their ends,
// mapped codes (words too), blanks, tabs, dropped codes, 7F and FF, 80, zero
// bytes, both line ends, a lone carriage return, a period (a word byte) at a
// line start, and a word or a mapped code right after a step of a kernel's
// own (a hard line end, a zero byte, a run), at offsets around block and
// record edges.
TEST(SpanPath, SoftSpacesBetweenEveryKindOfByte) {
  const std::vector<Bytes> sides = {{'w'},
                                    {0xE5},
                                    {0x02},
                                    {0x93},
                                    {0x1F},
                                    {' '},
                                    {0x09},
                                    {0x1E},
                                    {0x7F},
                                    {0xFF},
                                    {0x80},
                                    {0x00},
                                    {0x0D},
                                    {0x8D, 0x0A},
                                    {0x0D, 0x0A, '.'},
                                    {0x0D, 0x0A, 0x02},
                                    {0x00, 'w'},
                                    {'w', 0xA0, 0xA0, 0x82}};
  std::vector<size_t> offsets;
  for (size_t offset = 0; offset <= 17; ++offset) offsets.push_back(offset);
  for (const size_t offset : {31u, 32u, 62u, 63u, 126u, 127u}) offsets.push_back(offset);
  for (const Bytes& before : sides) {
    for (const Bytes& after : sides) {
      for (const size_t n : {1u, 2u}) {
        for (const size_t offset : offsets) {
          SCOPED_TRACE(testing::Message() << n << " soft spaces at " << offset << " between "
                                          << testing::PrintToString(before) << " and "
                                          << testing::PrintToString(after));
          const Bytes text = Cat({Filler(offset), before, Repeat(0xA0, n), after, Filler(150)});
          ExpectSameAsRecordPath(text, {}, {2, 3});
          if (HasFailure()) return;
        }
      }
      const Bytes text = Cat({Filler(40), before, {0xA0}, after, Filler(150)});
      ASSERT_EQ(ConvertInMemory(text, {}, " IN.DOC OUT.DOC", {3}).target, ReferenceConvert(text));
    }
  }
}

TEST(SpanPath, SameAsRecordPathWhenAReadOrWriteFails) {
  const std::vector<std::vector<Fault>> schedules = {
      {{Service::Write, 1, Failed, false}},
      {{Service::Write, 3, Failed, true}},
      {{Service::Write, 2, 0, false}, {Service::Write, 2, Failed, false}},
      {{Service::Read, 2, Failed, false}},
      {{Service::Read, 5, Failed, true}},
      {{Service::Read, 4, Failed, false}, {Service::Write, 2, Failed, false}},
      {{Service::Read, 3, ReadEndOfFile, false}},
      {{Service::Read, 3, ReadPartialRecord, false}},
      {{Service::Close, 1, Failed, false}},
      {{Service::Close, 2, Failed, false}, {Service::Write, 4, Failed, true}},
  };
  int taken = 0;
  for (uint32_t seed = 1; seed <= 120; ++seed) {
    const Bytes source = Document(seed).Make();
    for (size_t f = 0; f < schedules.size(); ++f) {
      SCOPED_TRACE(testing::Message() << "seed " << seed << ", schedule " << f);
      taken += ExpectSameAsRecordPath(source, schedules[f], {1, 3, 8});
      if (HasFailure()) return;
    }
  }
  EXPECT_GT(taken, 0);
}

// Long documents, so that spans of many records and the room for them run
// out at different places, and the kernels run far.
TEST(SpanPath, LongDocumentsCrossManySpans) {
  for (uint32_t seed = 1; seed <= 4; ++seed) {
    Bytes source;
    for (uint32_t part = 0; source.size() < 70000; ++part) {
      const Bytes piece = Document(seed * 1000 + part).Make();
      source.insert(source.end(), piece.begin(), piece.end());
    }
    SCOPED_TRACE(testing::Message() << "seed " << seed << ", " << source.size() << " bytes");
    EXPECT_GT(ExpectSameAsRecordPath(source, {}, {5, 64, 300}), 0);
    EXPECT_EQ(ConvertInMemory(source, {}, " IN.DOC OUT.DOC", {64}).target,
              ReferenceConvert(source));
  }
}

}  // namespace
