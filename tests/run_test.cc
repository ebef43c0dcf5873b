// Run control: the ways a run ends and the file-name parse.
#include <gtest/gtest.h>

#include "tests/memory_platform.h"

TEST(RunSequence, NormalRunPrintsStartAndComplete) {
  const RunResult r = ConvertInMemory({'a', 0xE2, 0x0D, 0x0A});
  EXPECT_EQ(r.console, Starting + Complete);
  ASSERT_EQ(r.target.size(), 128u);
  EXPECT_EQ(Bytes(r.target.begin(), r.target.begin() + 6), (Bytes{'a', 'b', 0x14, 0x0D, 0x0A, 0x1A}));
}
