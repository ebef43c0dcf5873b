// docconv-tree against a failing system: every failure message the tool
// prints, each reached by making one system call of its table fail (the
// n-th of its kind, or the n-th for a given name, once or for good:
// tests/system_faults.h). Each
// run happens in a child process, over a small tree in a scratch folder,
// and must print its message, count it, exit as it should, lose no target
// that was there before, and leave no temporary behind.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/system_faults.h"
#include "tools/docconv-tree/program.h"

namespace {

using faults::Call;
using faults::Fault;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

struct Outcome {
  int status;
  std::string out, err;
};

// Runs docconv-tree with args in a child process, the faults in force.
Outcome RunTree(const std::string& scratch, std::vector<std::string> args,
                const std::vector<Fault>& faults) {
  fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    const int out = open((scratch + "/stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open((scratch + "/stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    close(out);
    close(err);
    faults::Install(faults);
    std::vector<char*> argv;
    args.insert(args.begin(), "docconv-tree");
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int status = tree::Main(static_cast<int>(args.size()), argv.data());
    fflush(nullptr);
    _exit(status);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status),
          ReadAll(scratch + "/stdout"), ReadAll(scratch + "/stderr")};
}

// Every file below a folder, with its bytes, by path.
void Files(const std::string& root, const std::string& rel,
           std::vector<std::pair<std::string, std::string>>* files) {
  DIR* dir = opendir((root + "/" + rel).c_str());
  if (dir == nullptr) return;
  std::vector<std::string> names;
  while (const struct dirent* e = readdir(dir)) {
    if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    // The record of conversions at the top is the run's, and so is its
    // finding aid: no targets.
    if (rel.empty() &&
        (name.compare(0, 21, "docconv-record.sqlite") == 0 || name == "index.html")) {
      continue;
    }
    const std::string path = rel.empty() ? name : rel + "/" + name;
    struct stat info;
    if (lstat((root + "/" + path).c_str(), &info) != 0) continue;
    if (S_ISDIR(info.st_mode)) {
      Files(root, path, files);
    } else {
      files->push_back({path, ReadAll(root + "/" + path)});
    }
  }
}

// A document in the source convention, different for each n.
std::string DocumentBytes(int n) {
  std::string text;
  for (int i = 0; i <= n; ++i) {
    text += "Line " + std::to_string(i) + " of documen\xf4 " + std::to_string(n) + " \x8d\n";
    text += "with a hard end\r\n";
  }
  return text;
}

constexpr int Io = EIO, Full = ENOSPC, Denied = EPERM;
const std::string Prefix = "docconv-tree: ";

// One row: the faults, the run, and what it must tell. By default the run
// is a first one (no targets there yet), with syncing, -j 1, and ends with
// exit status 1.
struct FaultCase {
  const char* what;
  std::vector<Fault> faults;
  std::string err;  // a line of standard error, SCRATCH standing for the scratch folder
  std::string out;  // a line of the summary on standard output, or ""
  std::vector<std::string> lost;  // targets whose conversion fails
  int status = 1;
  bool existing = false;   // targets of an earlier run are there, and it runs with --force
  bool noTmpfile = false;  // every temporary a named one
  bool noSync = false;
  bool report = false;          // with --report
  const char* setup = nullptr;  // a shell command run in the scratch folder first
  bool rerun = false;           // a run again, nothing failing, converts every document

  FaultCase& Existing() { return existing = true, *this; }
  FaultCase& Named() { return noTmpfile = true, *this; }
  FaultCase& NoSync() { return noSync = true, *this; }
  FaultCase& Reported() { return report = true, *this; }
  FaultCase& Setup(const char* command) { return setup = command, *this; }
  FaultCase& Rerun() { return rerun = true, *this; }
  FaultCase& Status(int s) { return status = s, *this; }
};

void PrintTo(const FaultCase& c, std::ostream* os) {
  *os << c.what;
}

class SystemFaults : public testing::TestWithParam<FaultCase> {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/docconv-tree-faults-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    scratch_ = pattern;
    source_ = scratch_ + "/src";
    target_ = scratch_ + "/dst";
    ASSERT_EQ(mkdir(source_.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((source_ + "/sub").c_str(), 0755), 0);
    WriteFile(source_ + "/a.doc", DocumentBytes(1));
    WriteFile(source_ + "/b.doc", DocumentBytes(2));
    WriteFile(source_ + "/sub/x.doc", DocumentBytes(3));
    WriteFile(source_ + "/sub/y.doc", DocumentBytes(4));
    // What every target must be: the run's own, with nothing failing.
    const Outcome golden = RunTree(scratch_, {"-q", "-j", "1", source_, scratch_ + "/golden"}, {});
    ASSERT_EQ(golden.status, 0) << golden.err;
    Files(scratch_ + "/golden", "", &golden_);
    ASSERT_EQ(golden_.size(), 4u);
  }

  void TearDown() override {
    const std::string command = "chmod -R u+rwx '" + scratch_ + "'; rm -rf '" + scratch_ + "'";
    EXPECT_EQ(system(command.c_str()), 0);
  }

  std::string scratch_, source_, target_;
  std::vector<std::pair<std::string, std::string>> golden_;
};

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (size_t at; (at = text.find(from)) != std::string::npos;) text.replace(at, from.size(), to);
  return text;
}

bool HasLine(const std::string& text, const std::string& line) {
  std::istringstream lines(text);
  for (std::string l; std::getline(lines, l);) {
    if (l == line) return true;
  }
  return false;
}

TEST_P(SystemFaults, AreToldAndLoseNothing) {
  const FaultCase& c = GetParam();
  if (c.existing) {
    ASSERT_EQ(RunTree(scratch_, {"-q", source_, target_}, {}).status, 0);
  }
  if (c.setup != nullptr) {
    ASSERT_EQ(system(("cd '" + scratch_ + "' && " + c.setup).c_str()), 0) << c.setup;
  }
  if (c.noTmpfile) setenv("DOCCONV_TREE_TEST_NO_TMPFILE", "1", 1);
  std::vector<std::string> args = {"-j", "1"};
  if (c.existing) args.push_back("--force");
  if (c.noSync) args.push_back("--no-sync");
  if (c.report) args.insert(args.end(), {"--report", scratch_ + "/report.tsv"});
  args.insert(args.end(), {source_, target_});
  const Outcome run = RunTree(scratch_, args, c.faults);
  unsetenv("DOCCONV_TREE_TEST_NO_TMPFILE");

  EXPECT_EQ(run.status, c.status) << run.err;
  EXPECT_TRUE(HasLine(run.err, Replace(c.err, "SCRATCH", scratch_))) << run.err;
  if (c.rerun) {
    const Outcome again = RunTree(scratch_, {"-j", "1", source_, target_}, {});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_TRUE(HasLine(again.out.substr(0, again.out.find(" (")), "Converted: 4")) << again.out;
  }
  if (!c.out.empty()) {
    EXPECT_TRUE(HasLine(run.out, c.out)) << run.out;
  }
  // Every target is a whole conversion, and none that was there is gone.
  std::vector<std::pair<std::string, std::string>> targets;
  Files(target_, "", &targets);
  for (const auto& [path, bytes] : golden_) {
    const bool lost = std::find(c.lost.begin(), c.lost.end(), path) != c.lost.end();
    const auto found = std::find_if(targets.begin(), targets.end(),
                                    [&](const auto& t) { return t.first == path; });
    if (lost && !c.existing) {
      EXPECT_EQ(found, targets.end()) << path << " was made, though its conversion failed";
    } else {
      ASSERT_NE(found, targets.end()) << path << " is missing";
      EXPECT_EQ(found->second, bytes) << path << " is no whole conversion";
    }
  }
  for (const auto& t : targets) {
    EXPECT_EQ(t.first.find(".docconv-tree-"), std::string::npos) << "left: " << t.first;
  }
  DIR* dir = opendir(scratch_.c_str());
  ASSERT_NE(dir, nullptr);
  while (const struct dirent* e = readdir(dir)) {
    EXPECT_NE(strncmp(e->d_name, ".docconv-tree-", 14), 0) << "left: " << e->d_name;
  }
  closedir(dir);
}

// A document that fails: its line, and its count.
FaultCase Document(const char* what, std::vector<Fault> faults, const std::string& path,
                   const std::string& message) {
  return {what,
          std::move(faults),
          Prefix + path + ": " + message,
          "Failed: 1 (" + message + ": 1)",
          {path}};
}

// A folder that fails.
FaultCase Folder(const char* what, std::vector<Fault> faults, const std::string& path,
                 const std::string& message, std::vector<std::string> lost) {
  return {what, std::move(faults), Prefix + path + ": " + message,
          "Folders failed: 1 (" + message + ": 1)", std::move(lost)};
}

const std::vector<std::string> InSub = {"sub/x.doc", "sub/y.doc"};

// The calls the rows count, with -j 1 and in walk order (a.doc, b.doc,
// sub, sub/x.doc, sub/y.doc): the record's first bytes are read where it is
// there; the probe of the target's file system makes a temporary and gives
// it a time first; each document then takes three reads (its head, the end
// of it, and the end again for its checksum) and one write, and its
// temporary a time; the folder "sub" is opened in the walk, then once on
// each side when entered.
INSTANTIATE_TEST_SUITE_P(
    Table, SystemFaults,
    testing::Values(
        // The walk. The root's listing ends after ".", "..", a.doc, b.doc
        // and sub: the seventh read of a listing is sub's first.
        Document("a document that cannot be examined", {{Call::Fstatat, 1, Io, false, "b.doc"}},
                 "b.doc", "cannot examine: Input/output error"),
        Folder("the source folder's listing", {{Call::Readdir, 1, Io}}, ".",
               "cannot read folder: Input/output error",
               {"a.doc", "b.doc", "sub/x.doc", "sub/y.doc"}),
        Folder("a folder's listing", {{Call::Readdir, 7, Io}}, "sub",
               "cannot read folder: Input/output error", InSub),
        Folder("a folder that cannot be opened in the walk", {{Call::Openat, 1, Io, false, "sub"}},
               "sub", "cannot open folder: Input/output error", InSub),
        // Folders entered.
        FaultCase{"a folder that cannot be opened again",
                  {{Call::Openat, 2, Io, false, "sub"}},
                  Prefix + "sub/x.doc: its folder could not be opened",
                  "Failed: 2 (its folder could not be opened: 2)",
                  InSub},
        FaultCase{"a target folder that cannot be made",
                  {{Call::Mkdirat, 1, Full, false, "sub"}},
                  Prefix + "sub: cannot create folder: No space left on device",
                  "Failed: 2 (its target folder could not be made: 2)",
                  InSub},
        Folder("a target folder that cannot be entered", {{Call::Openat, 3, Io, false, "sub"}},
               "sub", "cannot enter folder: Input/output error", InSub),
        // Documents converted over their earlier targets.
        Document("a document that cannot be opened", {{Call::Openat, 1, Io, false, "b.doc"}},
                 "b.doc", "Error in Opening Files (Input/output error)")
            .Existing(),
        FaultCase{"no temporary file",
                  {{Call::Openat, 3, Full, true, ".", O_TMPFILE},
                   {Call::Openat, 1, Full, true, nullptr, O_CREAT}},
                  Prefix + "b.doc: Error in Opening Files (cannot make a temporary file: No space "
                           "left on device)",
                  "",
                  {"b.doc", "sub/x.doc", "sub/y.doc"}}
            .Existing(),
        Document("a read that fails", {{Call::Read, 5, Io}}, "b.doc",
                 "Error in Translation (Input/output error)")
            .Existing(),
        Document("a write that fails", {{Call::Write, 2, Full}}, "b.doc",
                 "Error in Closing Files (No space left on device)")
            .Existing(),
        Document("a temporary that cannot take the document's times", {{Call::Futimens, 4, Denied}},
                 "b.doc", "cannot keep its dates: Operation not permitted")
            .Existing(),
        // Placing.
        Document("a sync that fails", {{Call::Fdatasync, 2, Io}}, "b.doc",
                 "not written to disk: Input/output error")
            .Existing(),
        Document("a link that fails", {{Call::Linkat, 1, Io, false, "b.doc"}}, "b.doc",
                 "not moved into place: Input/output error"),
        Document("a rename that fails", {{Call::Renameat, 1, Io, false, "b.doc"}}, "b.doc",
                 "not moved into place: Input/output error")
            .Existing(),
        Document("a target that cannot be examined", {{Call::Fstatat, 2, Io, false, "b.doc"}},
                 "b.doc", "cannot examine the target: Input/output error")
            .Existing(),
        // Named temporaries, each named at once: a time for the probe's,
        // then two for each document, the second once it has its name.
        Document("a target whose times are lost in its rename", {{Call::Futimens, 8, Denied}},
                 "b.doc", "converted, but its dates were not kept: Operation not permitted")
            .Existing()
            .Named()
            .NoSync(),
        FaultCase{"a folder sync that fails",
                  {{Call::Fsync, 1, Io, true}},
                  Prefix + "b.doc: converted, but its name was not written to disk: "
                           "Input/output error",
                  "Failed: 4 (converted, but its name was not written to disk: Input/output "
                  "error: 4)",
                  {}}
            .Existing()
            .Rerun(),
        // Folders left: sub first, the root last.
        Folder("a folder made that cannot take its times",
               {{Call::Futimens, 1, Denied, false, nullptr, 0, true}}, "sub",
               "cannot keep its dates: Operation not permitted", {}),
        FaultCase{"TARGET_DIR made that cannot take its times",
                  {{Call::Futimens, 2, Denied, false, nullptr, 0, true}},
                  Prefix + "TARGET_DIR 'SCRATCH/dst': cannot keep its dates: Operation not "
                           "permitted",
                  "",
                  {}},
        Folder("a folder made that cannot take its bits", {{Call::Fchmod, 1, Denied}}, "sub",
               "cannot keep its permissions: Operation not permitted", {})
            .Setup("chmod 555 src/sub"),
        // Folders there before the run: their times are the user's to keep.
        FaultCase{"a folder there before that cannot take its times",
                  {{Call::Futimens, 1, Denied, false, nullptr, 0, true}},
                  Prefix + "note: target folder 'sub' keeps its own dates: Operation not permitted",
                  "Failed: 0",
                  {}}
            .Existing()
            .Status(0),
        FaultCase{"TARGET_DIR there before that cannot take its times",
                  {{Call::Futimens, 2, Denied, false, nullptr, 0, true}},
                  Prefix + "note: TARGET_DIR 'SCRATCH/dst' keeps its own dates: Operation not "
                           "permitted",
                  "Failed: 0",
                  {}}
            .Existing()
            .Status(0),
        // The finding aid, written once the record is closed: every target
        // stays, and the failure is told.
        FaultCase{"a finding aid that cannot be written",
                  {{Call::Write, 5, Full}},
                  Prefix + "the finding aid: 'SCRATCH/dst/index.html': cannot write it: "
                           "No space left on device",
                  "",
                  {}},
        // The report, written last.
        FaultCase{"a report that cannot be written",
                  {{Call::Write, 6, Full}},
                  Prefix + "cannot write the report 'SCRATCH/report.tsv': No space left on device",
                  "",
                  {}}
            .Reported()),
    [](const testing::TestParamInfo<FaultCase>& param) {
      std::string name;
      for (const char* c = param.param.what; *c != 0; ++c)
        name += isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
      return name;
    });

// A copy, a readable text and an access copy, which read and write a
// document on their own rather than through the converter: a read or a
// write that fails past the first 64 KiB, the last write, or the page's
// SHA-256 written over its placeholder, is told by its own message, and
// leaves neither a target nor a temporary.
struct StreamCase {
  const char* what;
  std::vector<std::string> options;
  std::string bytes;  // the one file of the tree, f
  Fault fault;
  std::string message;
};

void PrintTo(const StreamCase& c, std::ostream* os) {
  *os << c.what;
}

class StreamFaults : public testing::TestWithParam<StreamCase> {};

const std::string Program =
    "\x7F"
    "ELF" +
    std::string(200 * 1024, '\x01');
const std::string LongDocument = [] {
  std::string text;
  while (text.size() < 200 * 1024) text += DocumentBytes(40);
  return text;
}();
// A plain DOS text in code page 437, written as UTF-8 through iconv.
const std::string LongDosText = [] {
  std::string text;
  while (text.size() < 200 * 1024)
    text +=
        "Gr\x81\xE1"
        "e aus M\x81nchen\r\n";
  return text;
}();

TEST_P(StreamFaults, AreToldAndLeaveNothing) {
  const StreamCase& c = GetParam();
  char pattern[] = "/tmp/docconv-tree-faults-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string scratch = pattern;
  ASSERT_EQ(mkdir((scratch + "/src").c_str(), 0755), 0);
  WriteFile(scratch + "/src/f", c.bytes);
  std::vector<std::string> args = {"-q", "-j", "1"};
  args.insert(args.end(), c.options.begin(), c.options.end());
  args.insert(args.end(), {scratch + "/src", scratch + "/dst"});
  const Outcome run = RunTree(scratch, args, {c.fault});
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(run.err, Prefix + "f: " + c.message + "\n");
  std::vector<std::pair<std::string, std::string>> targets;
  Files(scratch + "/dst", "", &targets);
  EXPECT_TRUE(targets.empty()) << targets.front().first;
  EXPECT_EQ(system(("rm -rf '" + scratch + "'").c_str()), 0);
}

// The first reads are the record's and the first 64 KiB's, the first write
// the first 64 KiB's; the third read is one of the rest of the file.
INSTANTIATE_TEST_SUITE_P(
    Table, StreamFaults,
    testing::Values(StreamCase{"a copy whose read fails",
                               {},
                               Program,
                               {Call::Read, 3, Io},
                               "cannot read it (Input/output error)"},
                    StreamCase{"a copy whose write fails",
                               {},
                               Program,
                               {Call::Write, 2, Full},
                               "cannot write its copy (No space left on device)"},
                    StreamCase{"a text whose read fails",
                               {"--to", "text"},
                               LongDocument,
                               {Call::Read, 2, Io},
                               "Error in Translation (Input/output error)"},
                    StreamCase{"a text whose write fails",
                               {"--to", "text"},
                               LongDocument,
                               {Call::Write, 2, Full},
                               "Error in Translation (No space left on device)"},
                    StreamCase{"a text whose last write fails",
                               {"--to", "text"},
                               "no line end",
                               {Call::Write, 2, Full},
                               "Error in Closing Files (No space left on device)"},
                    StreamCase{"a DOS text whose read fails",
                               {"--to", "text"},
                               LongDosText,
                               {Call::Read, 2, Io},
                               "Error in Translation (Input/output error)"},
                    StreamCase{"a DOS text whose write fails",
                               {"--to", "text"},
                               LongDosText,
                               {Call::Write, 2, Full},
                               "Error in Translation (No space left on device)"},
                    // Its carriage return at the end waits for a line feed.
                    StreamCase{"a DOS text whose last write fails",
                               {"--to", "text"},
                               "Gr\x81\xE1"
                               "e\r",
                               {Call::Write, 2, Full},
                               "Error in Closing Files (No space left on device)"},
                    // A page is written 64 KiB at a time, a small one at its end.
                    StreamCase{"a page whose read fails",
                               {"--to", "html"},
                               LongDocument,
                               {Call::Read, 2, Io},
                               "Error in Translation (Input/output error)"},
                    StreamCase{"a page whose write fails",
                               {"--to", "html"},
                               LongDocument,
                               {Call::Write, 2, Full},
                               "Error in Translation (No space left on device)"},
                    StreamCase{"a page whose last write fails",
                               {"--to", "html"},
                               "no line end",
                               {Call::Write, 1, Full},
                               "Error in Closing Files (No space left on device)"},
                    StreamCase{"a page whose SHA-256 cannot be written",
                               {"--to", "html"},
                               "no line end",
                               {Call::Pwrite, 1, Io},
                               "Error in Closing Files (Input/output error)"},
                    StreamCase{"a DOS text's page whose write fails",
                               {"--to", "html"},
                               LongDosText,
                               {Call::Write, 2, Full},
                               "Error in Translation (No space left on device)"}),
    [](const testing::TestParamInfo<StreamCase>& param) {
      std::string name;
      for (const char* c = param.param.what; *c != 0; ++c)
        name += isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
      return name;
    });

}  // namespace
