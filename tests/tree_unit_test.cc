// docconv-tree's judging of a conversion by the console lines the core
// printed, as docconv's own would be judged, and the names of its
// temporary files.
#include <ctype.h>
#include <errno.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "tools/docconv-tree/tree.h"

namespace {

struct JudgeCase {
  const char* what;
  std::string console;
  off_t sourceSize;
  const char* failure;
  int error;
  bool converted;
  std::string message;
};

void PrintTo(const JudgeCase& c, std::ostream* os) {
  *os << c.what;
}

class Judging : public testing::TestWithParam<JudgeCase> {};

TEST_P(Judging, TellsCompleteFromEverythingElse) {
  const JudgeCase& c = GetParam();
  tree::Job job;
  ASSERT_LE(c.console.size(), sizeof job.console);
  memcpy(job.console, c.console.data(), c.console.size());
  job.consoleLength = c.console.size();
  job.sourceSize = c.sourceSize;
  job.failure = c.failure;
  job.error = c.error;
  FILE* empty = tmpfile();
  ASSERT_NE(empty, nullptr);
  job.temp.fd = fileno(empty);
  std::string message;
  EXPECT_EQ(tree::Judge(job, &message), c.converted);
  EXPECT_EQ(message, c.message);
  fclose(empty);
}

const std::string Start = "Starting Conversion\r\n";
const std::string Done = "Conversion Complete\r\n";
const std::string Bell = "\a\r\n";

INSTANTIATE_TEST_SUITE_P(
    Table, Judging,
    testing::Values(
        JudgeCase{"complete", Start + Done, 300, nullptr, 0, true, "Conversion Complete"},
        JudgeCase{"empty document", Start, 0, nullptr, 0, true, "Starting Conversion"},
        JudgeCase{"start alone for a document that is not empty", Start, 300, nullptr, 0, false,
                  "Starting Conversion"},
        JudgeCase{"an error, then complete", Start + Bell + "Error in Translation\r\n" + Done, 300,
                  nullptr, EIO, false, "Error in Translation (Input/output error)"},
        JudgeCase{"source that would not open", Bell + "Error in Opening Files\r\n", 300,
                  "replaced since the tree was read", 0, false,
                  "Error in Opening Files (replaced since the tree was read)"},
        JudgeCase{"temporary that could not be made", Bell + "Error in Opening Files\r\n", 300,
                  "cannot make a temporary file", ENOSPC, false,
                  "Error in Opening Files (cannot make a temporary file: No space left on device)"},
        JudgeCase{"close that failed", Start + Bell + "Error in Closing Files\r\n", 300, nullptr,
                  EFBIG, false, "Error in Closing Files (File too large)"},
        JudgeCase{"a line without its end", Start + "Conversion Complete", 300, nullptr, 0, false,
                  "the conversion ended mid-line"},
        JudgeCase{"nothing printed", "", 300, nullptr, 0, false, "the conversion printed nothing"}),
    [](const testing::TestParamInfo<JudgeCase>& param) {
      std::string name;
      for (const char* c = param.param.what; *c != 0; ++c)
        name += isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
      return name;
    });

TEST(Judging, AConsoleThatOverflowedIsNoCompleteRun) {
  tree::Job job;
  const std::string lines = Start + Done;
  memcpy(job.console, lines.data(), lines.size());
  job.consoleLength = lines.size();
  job.consoleFull = true;
  std::string message;
  EXPECT_FALSE(tree::Judge(job, &message));
}

TEST(TemporaryNames, AreTheRunsOwnAndNoOthers) {
  EXPECT_TRUE(tree::IsTemporaryName(".docconv-tree-0123456789abcdef.tmp"));
  for (const char* name :
       {".docconv-tree-0123456789ABCDEF.tmp", ".docconv-tree-0123456789abcde.tmp",
        ".docconv-tree-0123456789abcdef.TMP", "docconv-tree-0123456789abcdef.tmp",
        ".docconv-tree-0123456789abcdeg.tmp", ".docconv-tree-XXXXXX", "report.tsv"}) {
    EXPECT_FALSE(tree::IsTemporaryName(name)) << name;
  }
}

}  // namespace
