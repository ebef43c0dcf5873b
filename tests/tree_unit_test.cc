// docconv-tree's judging of a conversion by the console lines the core
// printed, as docconv's own would be judged, the names of its temporary
// files and of targets, the selection of documents, the comparing of
// times at a file system's precision, and the record's table of what a run
// again decides.
#include <ctype.h>
#include <errno.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "tools/docconv-tree/dates.h"
#include "tools/docconv-tree/document.h"
#include "tools/docconv-tree/options.h"
#include "tools/docconv-tree/run_record.h"
#include "tools/docconv-tree/select.h"
#include "tools/docconv-tree/temporary.h"

namespace {

// One row: the state a conversion leaves in its Job, and the verdict and message that Judge must
// give for it. The message is compared whole, for conversions that succeed as well as for those
// that fail.
struct JudgeCase {
  const char* what;
  // The console exactly as printed, with carriage returns and bells, so that a row can also end in
  // the middle of a line.
  std::string console;
  off_t sourceSize;
  // A reason in words, or null where there is none. It is independent of error: a row may set
  // either, both or neither.
  const char* failure;
  // An errno value whose system text ends up in the message; 0 adds nothing.
  int error;
  bool converted;
  std::string message;
};

// googletest finds this by the argument's type and prints the row's description when a test fails,
// rather than the raw bytes of the struct.
void PrintTo(const JudgeCase& c, std::ostream* os) {
  *os << c.what;
}

class Judging : public testing::TestWithParam<JudgeCase> {};

// Fills a Job by hand and judges it, with no conversion run, so each row controls precisely what
// Judge sees.
TEST_P(Judging, TellsCompleteFromEverythingElse) {
  const JudgeCase& c = GetParam();
  tree::Job job;
  // The console is an array of fixed size inside the Job, so a row too long for it must stop here,
  // before the memcpy writes past its end.
  ASSERT_LE(c.console.size(), sizeof job.console);
  memcpy(job.console, c.console.data(), c.console.size());
  job.consoleLength = c.console.size();
  job.sourceSize = c.sourceSize;
  job.failure = c.failure;
  job.error = c.error;
  // Gives the Job a real, open descriptor on an empty file. The descriptor still belongs to the
  // FILE, so fclose has to wait until Judge has returned.
  FILE* empty = tmpfile();
  ASSERT_NE(empty, nullptr);
  job.temp.fd = fileno(empty);
  std::string message;
  EXPECT_EQ(tree::Judge(job, &message), c.converted);
  EXPECT_EQ(message, c.message);
  fclose(empty);
}

// Console lines end in CR LF, while the expected messages carry no line end. The bell is a line of
// its own before an error and never appears in a message.
const std::string Start = "Starting Conversion\r\n";
const std::string Done = "Conversion Complete\r\n";
const std::string Bell = "\a\r\n";

// A start line alone is a success only for a source of 0 bytes; with 300 bytes it is a failure. An
// error line outweighs a completion line after it. The reason in brackets is the failure text, the
// errno text, or both joined by a colon, as in "cannot make a temporary file: No space left on
// device".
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
      // googletest takes only letters, digits and underscores in a test name, and each name in a
      // suite must differ. "an error, then complete" becomes "an_error__then_complete", so two
      // descriptions must not differ in punctuation alone.
      std::string name;
      // isalnum is undefined for negative values other than EOF, hence the cast to unsigned char.
      for (const char* c = param.param.what; *c != 0; ++c)
        name += isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
      return name;
    });

// The lines kept are those of a complete run, yet the verdict must be no: what did not fit could
// have been an error line.
TEST(Judging, AConsoleThatOverflowedIsNoCompleteRun) {
  tree::Job job;
  const std::string lines = Start + Done;
  memcpy(job.console, lines.data(), lines.size());
  job.consoleLength = lines.size();
  job.consoleFull = true;
  std::string message;
  EXPECT_FALSE(tree::Judge(job, &message));
}

// The accepted form is the prefix, sixteen lowercase hexadecimal digits and ".tmp". Most refused
// names miss it by one detail: capital digits, fifteen digits, a capital ending, no leading
// period, or a "g" among the digits.
TEST(TemporaryNames, AreTheRunsOwnAndNoOthers) {
  EXPECT_TRUE(tree::IsTemporaryName(".docconv-tree-0123456789abcdef.tmp"));
  for (const char* name :
       {".docconv-tree-0123456789ABCDEF.tmp", ".docconv-tree-0123456789abcde.tmp",
        ".docconv-tree-0123456789abcdef.TMP", "docconv-tree-0123456789abcdef.tmp",
        ".docconv-tree-0123456789abcdeg.tmp", ".docconv-tree-XXXXXX", "report.tsv"}) {
    EXPECT_FALSE(tree::IsTemporaryName(name)) << name;
  }
}

// The suffix replaces everything from the last period, so "a.b.c" gives "a.b.txt" and "..x" gives
// "..txt". A period at the very start begins no extension, which keeps ".profile" whole, and an
// empty suffix leaves the name alone.
TEST(TargetNames, TakeTheSuffixInPlaceOfTheExtension) {
  const struct {
    const char *name, *suffix, *target;
  } cases[] = {
      {"LETTER.DOC", ".txt", "LETTER.txt"},         {"README", ".txt", "README.txt"},
      {".profile", ".txt", ".profile.txt"},         {"a.b.c", ".txt", "a.b.txt"},
      {"trailing.", ".txt", "trailing.txt"},        {"..x", ".txt", "..txt"},
      {"LETTER.DOC", "-new.txt", "LETTER-new.txt"}, {"LETTER.DOC", "", "LETTER.DOC"},
  };
  for (const auto& c : cases) EXPECT_EQ(tree::TargetName(c.name, c.suffix), c.target) << c.name;
}

// Selected takes the document's name and then its path from the top of the tree. A pattern without
// a slash is tried on names, one with a slash on the path.
TEST(Selection, IgnoresCaseAndMatchesPathsWhenThePatternHasASlash) {
  tree::Options o;
  o.include = {"*.doc"};
  EXPECT_TRUE(tree::Selected(o, "LETTER.DOC", "LETTER.DOC"));
  EXPECT_TRUE(tree::Selected(o, "x.Doc", "a/b/x.Doc"));
  EXPECT_FALSE(tree::Selected(o, "photo.gif", "photo.gif"));
  // The include pattern stays in force, so "old/x.doc" matches both lists and is refused: an
  // exclusion wins.
  o.exclude = {"old/*", "Draft*"};
  EXPECT_FALSE(tree::Selected(o, "x.doc", "old/x.doc"));
  EXPECT_FALSE(tree::Selected(o, "x.doc", "old/deeper/x.doc"));  // * matches a slash too
  EXPECT_FALSE(tree::Selected(o, "DRAFT1.DOC", "new/DRAFT1.DOC"));
  EXPECT_TRUE(tree::Selected(o, "x.doc", "new/old/x.doc"));  // a path matches from the top
  tree::Options anchored;
  // A leading "/" or "./" ties a pattern to the top of the tree and is not itself part of the path
  // compared.
  anchored.include = {"/new/*", "./top.doc"};
  EXPECT_TRUE(tree::Selected(anchored, "x.doc", "new/x.doc"));
  EXPECT_TRUE(tree::Selected(anchored, "top.doc", "top.doc"));
  EXPECT_FALSE(tree::Selected(anchored, "x.doc", "x.doc"));
  // With no patterns at all, everything is selected.
  EXPECT_TRUE(tree::Selected(tree::Options{}, "anything", "at/all"));
}

// A pattern must match a whole folder name: "Programs" shuts out what lies below "a/programs", but
// not "ProgramsOld/x.doc" or a document called "Programs.doc".
TEST(Selection, ANameMatchesTheFoldersOnThePathAsTarAndRsyncHaveIt) {
  tree::Options o;
  o.exclude = {"Programs", "old/sub"};
  EXPECT_FALSE(tree::Selected(o, "x.doc", "Programs/x.doc"));
  EXPECT_FALSE(tree::Selected(o, "x.doc", "a/programs/b/x.doc"));
  EXPECT_TRUE(tree::Selected(o, "x.doc", "ProgramsOld/x.doc"));
  EXPECT_TRUE(tree::Selected(o, "Programs.doc", "Programs.doc"));
  EXPECT_FALSE(tree::Selected(o, "x.doc", "old/sub/deeper/x.doc"));  // a path names a folder too
  EXPECT_TRUE(tree::Selected(o, "x.doc", "old/subtle/x.doc"));
  tree::Options letters;
  // Including a folder's name selects the documents at any depth below it, again whatever the
  // case.
  letters.include = {"letters"};
  EXPECT_TRUE(tree::Selected(letters, "a.doc", "Letters/1987/a.doc"));
  EXPECT_FALSE(tree::Selected(letters, "a.doc", "notes/a.doc"));
}

// A suffix that already has a period somewhere, such as "-new.txt", is left as it is.
TEST(TargetNames, ASuffixWithoutAPeriodGetsOne) {
  EXPECT_EQ(tree::Extension("txt"), ".txt");
  EXPECT_EQ(tree::Extension(".txt"), ".txt");
  EXPECT_EQ(tree::Extension("-new.txt"), "-new.txt");
  EXPECT_EQ(tree::TargetName("there.doc", tree::Extension("txt")), "there.txt");
}

// Both checks return null when there is no objection. A document's path never ends in a slash, so
// "old/" could match none. A suffix of 255 bytes would fill the usual limit for a file name by
// itself.
TEST(Selection, RefusesWhatCanMatchNoDocumentAndSuffixesThatAreNoName) {
  EXPECT_NE(tree::PatternProblem(""), nullptr);
  EXPECT_NE(tree::PatternProblem("old/"), nullptr);
  EXPECT_EQ(tree::PatternProblem("old/*"), nullptr);
  EXPECT_NE(tree::SuffixProblem(""), nullptr);
  EXPECT_NE(tree::SuffixProblem(".t/xt"), nullptr);
  EXPECT_NE(tree::SuffixProblem(std::string(255, 'x')), nullptr);
  EXPECT_EQ(tree::SuffixProblem(".txt"), nullptr);
}

// The unit is the step, in nanoseconds, at which the target's file system keeps times; 0 means
// that it is not known.
struct TimeCase {
  const char* what;
  struct timespec document, target;
  int64_t unit;
  bool same;
};

void PrintTo(const TimeCase& c, std::ostream* os) {
  *os << c.what;
}

class Times : public testing::TestWithParam<TimeCase> {};

// The order of arguments matters: the document's time is the one rounded to the unit, and the
// target's is what was kept of it.
TEST_P(Times, AreComparedAtThePrecisionKept) {
  const TimeCase& c = GetParam();
  EXPECT_EQ(tree::SameTime(c.document, c.target, c.unit), c.same);
}

constexpr int64_t Nanosecond = 1, Second = 1000000000, Fat = 2 * Second;

// Rounding goes down, before 1970 too: at 2 s, 544010403.5 is kept as 544010402 and -3 as -4,
// where plain integer division would give -2. With the unit unknown, a match at some known
// precision is enough: .123456789 against .12 fits 10 ms. A target later than its document fits
// none.
INSTANTIATE_TEST_SUITE_P(
    Table, Times,
    testing::Values(
        TimeCase{"the same to the nanosecond",
                 {544010403, 250000000},
                 {544010403, 250000000},
                 Nanosecond,
                 true},
        TimeCase{"a nanosecond apart",
                 {544010403, 250000001},
                 {544010403, 250000000},
                 Nanosecond,
                 false},
        TimeCase{
            "a second apart where seconds are kept", {544010404, 0}, {544010403, 0}, Second, false},
        TimeCase{"FAT: an odd second, kept as the even one below",
                 {544010403, 500000000},
                 {544010402, 0},
                 Fat,
                 true},
        TimeCase{"FAT: the next two seconds", {544010404, 0}, {544010402, 0}, Fat, false},
        TimeCase{"FAT: before 1970, down as after", {-3, 0}, {-4, 0}, Fat, true},
        TimeCase{"FAT: before 1970, the next two seconds", {-2, 0}, {-4, 0}, Fat, false},
        TimeCase{"unknown: kept at 2 s", {544010403, 500000000}, {544010402, 0}, 0, true},
        TimeCase{"unknown: kept at 10 ms", {544010403, 123456789}, {544010403, 120000000}, 0, true},
        TimeCase{
            "unknown: no precision keeps it so", {544010403, 0}, {544010403, 500000000}, 0, false},
        TimeCase{"unknown: an earlier time", {544010405, 0}, {544010402, 0}, 0, false}),
    [](const testing::TestParamInfo<TimeCase>& param) {
      std::string name;
      for (const char* c = param.param.what; *c != 0; ++c)
        name += isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
      return name;
    });

TEST(Times, ThePrecisionOfAFileSystemIsLearntFromAFile) {
  FILE* file = tmpfile();
  ASSERT_NE(file, nullptr);
  // The descriptor is the FILE's, so the probe must come before fclose.
  const int64_t unit = tree::ProbeTimeUnit(fileno(file));
  fclose(file);
  // Whatever the file system under the tests, it keeps times at one of the
  // units known.
  EXPECT_TRUE(unit == 1 || unit == 100 || unit == 1000 || unit == 1000000 || unit == 10000000 ||
              unit == Second || unit == Fat)
      << unit;
}

// Every cell of the record's table: the document and its target each as
// recorded, changed or missing. tests/tree_record_test.sh runs each row
// through the tool; this is the table alone.
TEST(RecordTable, DecidesEveryPairAsTheTableSays) {
  using tree::Outcome;
  using tree::Seen;
  // Three states on each side make nine rows; nothing here notices a missing one, so a new state
  // needs its rows added by hand. No row with a changed target is Pending, which keeps an edited
  // target from being converted over as a matter of course.
  const struct {
    Seen document, target;
    Outcome outcome;
  } table[] = {
      {Seen::Same, Seen::Same, Outcome::UpToDate},
      {Seen::Same, Seen::Changed, Outcome::Edited},
      {Seen::Same, Seen::Missing, Outcome::Pending},  // written again
      {Seen::Changed, Seen::Same, Outcome::Pending},  // converted again
      {Seen::Changed, Seen::Changed, Outcome::Conflict},
      {Seen::Changed, Seen::Missing, Outcome::Pending},
      {Seen::Missing, Seen::Same, Outcome::Gone},
      {Seen::Missing, Seen::Changed, Outcome::GoneEdited},
      {Seen::Missing, Seen::Missing, Outcome::Gone},  // nothing left to keep: --delete forgets it
  };
  // The states are printed as numbers, in the order of their enumeration, to tell which row
  // failed.
  for (const auto& row : table) {
    EXPECT_EQ(tree::Decide(row.document, row.target), row.outcome)
        << "document " << static_cast<int>(row.document) << ", target "
        << static_cast<int>(row.target);
  }
}

}  // namespace
