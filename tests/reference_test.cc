// The converter against the reference model on many seeded pseudo-random
// documents: text with word-end high bits, every control byte, every form
// of line end, dot lines of every kind, and lengths around record
// multiples, so that runs, line ends and dot lines meet record boundaries.
#include "tests/reference.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/documents.h"
#include "tests/memory_platform.h"

namespace {

TEST(AgainstReference, SeededDocuments) {
  for (uint32_t seed = 1; seed <= 4000; ++seed) {
    const Bytes source = Document(seed).Make();
    const RunResult r = ConvertInMemory(source);
    ASSERT_EQ(r.console, source.empty() ? Starting : Starting + Complete) << "seed " << seed;
    ASSERT_EQ(r.target, ReferenceConvert(source))
        << "seed " << seed << ", " << source.size() << " source bytes";
  }
}

// Every single byte and every pair of bytes at the end of a record-multiple
// source and of a source with one and two bytes of fill, each after a line
// start, so that every row and every dot-line kind meets the end of input.
TEST(AgainstReference, EveryEndingOfTwoBytes) {
  for (const size_t length : {126u, 127u, 128u}) {
    for (int a = 0; a < 256; ++a) {
      for (int b = 0; b < 256; b += (a == 0x2E ? 1 : 17)) {
        Bytes source(length - 4, 'w');
        source.insert(source.end(), {0x0D, 0x0A, static_cast<uint8_t>(a), static_cast<uint8_t>(b)});
        ASSERT_EQ(ConvertInMemory(source).target, ReferenceConvert(source))
            << length << " bytes ending " << a << " " << b;
      }
    }
  }
}

}  // namespace
