// End-to-end tests of the built docconv on real files in a temporary
// directory: console bytes, exit status, target bytes, what happens to the
// files on every refusal, drives, names, the command tail, large sources,
// the shipped sample and the corpus of real documents.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "run/messages.h"
#include "tests/corpus.h"
#include "tests/memory_platform.h"
#include "tests/reference.h"
#include "tests/test_support.h"
#include "translate/span.h"

namespace {

namespace fs = std::filesystem;

const std::string StartAndComplete = "Starting Conversion\r\nConversion Complete\r\n";
const std::string BadIn = "\x07\r\nBad Input File Name\r\n";
const std::string BadOut = "\x07\r\nBad Output File Name\r\n";
const std::string CannotOpen = "\x07\r\nError in Opening Files\r\n";

Bytes ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path& path, const Bytes& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(content.data()),
            static_cast<std::streamsize>(content.size()));
}

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

// The drive variables a run sees: every other DOCCONV_DRIVE_X is unset.
using Drives = std::map<char, std::string>;

class HostRun : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "docconv-test-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  fs::path Path(const std::string& name) const { return dir_ / name; }
  void Put(const std::string& name, const Bytes& content) const { WriteFile(Path(name), content); }
  Bytes Get(const std::string& name) const { return ReadFile(Path(name)); }
  bool Has(const std::string& name) const { return fs::exists(fs::symlink_status(Path(name))); }

  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // How the program's standard input and output are set up: a pipe we read
  // (input from /dev/null), a pipe whose reader has gone, or both closed.
  enum class Console { Read, ReaderGone, Closed };

  // Runs docconv in the directory with these arguments.
  Outcome Run(const std::vector<std::string>& args, const Drives& drives = {},
              Console console = Console::Read) const {
    const bool closeConsole = console != Console::Read;
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
      if (chdir(dir_.c_str()) != 0) _exit(127);
      for (char d = 'A'; d <= 'Z'; ++d) unsetenv((std::string("DOCCONV_DRIVE_") + d).c_str());
      for (const auto& drive : drives) {
        setenv((std::string("DOCCONV_DRIVE_") + drive.first).c_str(), drive.second.c_str(), 1);
      }
      if (console == Console::Closed) {
        close(STDIN_FILENO);
        close(STDOUT_FILENO);
      } else {
        dup2(open("/dev/null", O_RDONLY), STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
      }
      dup2(err[1], STDERR_FILENO);
      close(out[0]);
      close(err[0]);
      std::vector<char*> argv;
      argv.push_back(const_cast<char*>(DOCCONV_BINARY));
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(DOCCONV_BINARY, argv.data());
      _exit(127);
    }
    close(out[1]);
    close(err[1]);
    if (closeConsole) close(out[0]);
    Outcome o;
    pollfd fds[2] = {{closeConsole ? -1 : out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* sinks[2] = {&o.out, &o.err};
    int open_ends = closeConsole ? 1 : 2;
    while (open_ends > 0 && poll(fds, 2, -1) > 0) {
      for (int i = 0; i < 2; ++i) {
        if (fds[i].fd < 0 || fds[i].revents == 0) continue;
        char buffer[4096];
        const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
        if (n > 0) {
          sinks[i]->append(buffer, static_cast<size_t>(n));
        } else {
          close(fds[i].fd);
          fds[i].fd = -1;
          --open_ends;
        }
      }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    o.status = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
    return o;
  }

  // A run that must print exactly console, exit 0 and write nothing to
  // standard error.
  void ExpectRun(const std::vector<std::string>& args, const std::string& console,
                 const Drives& drives = {}) const {
    const Outcome o = Run(args, drives);
    EXPECT_EQ(o.out, console);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.err, "");
  }

  fs::path dir_;
};

// A short document with a little of everything, and its target written out
// by hand.
const Bytes Small = {'.',  'p',  'a', 0x0D, 0x0A, 'H', 0xE9, 0x20, 0xA0, 0x02, 'x',
                     0x8D, 0x0A, '.', 'p',  'n',  ' ', '7',  0x0D, 0x0A, 0x1F};
Bytes SmallTarget() {
  Bytes t = {'.',  '.',  'p', 'a', 'g', 'e', 0x14, 0x0D, 0x0A, 'H',  'i',  0x20, 0x1D, 'x',
             0x0D, 0x0A, '.', '.', 'p', 'g', 'n',  'o',  '7',  0x14, 0x0D, 0x0A, 0x2D, 0x1A};
  t.resize(128, 0);
  return t;
}

TEST_F(HostRun, ConvertsAFile) {
  Put("IN.DOC", Small);
  ExpectRun({"IN.DOC", "OUT.DOC"}, StartAndComplete);
  EXPECT_EQ(Get("OUT.DOC"), SmallTarget());
  EXPECT_EQ(Get("OUT.DOC"), ReferenceConvert(Small));
  EXPECT_EQ(Get("IN.DOC"), Small);
}

TEST_F(HostRun, EmptySourceGivesAnEmptyTarget) {
  Put("IN.DOC", {});
  ExpectRun({"IN.DOC", "OUT.DOC"}, "Starting Conversion\r\n");
  ASSERT_TRUE(Has("OUT.DOC"));
  EXPECT_TRUE(Get("OUT.DOC").empty());
}

TEST_F(HostRun, RefusalsPrintTheirLineAndExitZero) {
  Put("IN.DOC", Small);
  ExpectRun({}, BadIn);
  ExpectRun({"   "}, BadIn);
  ExpectRun({"1:IN.DOC", "OUT.DOC"}, BadIn);
  ExpectRun({"IN.DOC"}, BadOut);
  ExpectRun({"IN.DOC", "9:OUT.DOC"}, BadOut);
  ExpectRun({"NONE.DOC", "OUT.DOC"}, CannotOpen);
  EXPECT_EQ(Names(), std::vector<std::string>{"IN.DOC"});
}

TEST_F(HostRun, MissingSourceLeavesAnExistingTargetIntact) {
  Put("OUT.DOC", B("keep me"));
  ExpectRun({"IN.DOC", "OUT.DOC"}, CannotOpen);
  EXPECT_EQ(Get("OUT.DOC"), B("keep me"));
}

TEST_F(HostRun, DirectoryIsNoSource) {
  fs::create_directory(Path("IN.DOC"));
  ExpectRun({"IN.DOC", "OUT.DOC"}, CannotOpen);
  EXPECT_FALSE(Has("OUT.DOC"));
}

TEST_F(HostRun, DirectoryIsNoTarget) {
  Put("IN.DOC", Small);
  fs::create_directory(Path("OUT.DOC"));
  ExpectRun({"IN.DOC", "OUT.DOC"}, CannotOpen);
  EXPECT_EQ(Get("IN.DOC"), Small);
}

// The target is the source itself, by whatever name: refused before the
// source could be emptied.
TEST_F(HostRun, SameFileIsRefusedByNameCaseAndLink) {
  Put("In.Doc", Small);
  fs::create_hard_link(Path("In.Doc"), Path("LINK.DOC"));
  fs::create_symlink("In.Doc", Path("SYM.DOC"));
  fs::create_directory(Path("sub"));
  fs::create_symlink("../In.Doc", Path("sub/OTHER.DOC"));
  const Drives drives = {{'B', Path("sub").string()}};
  const std::vector<std::vector<std::string>> commands = {
      {"IN.DOC", "IN.DOC"},     {"IN.DOC", "in.doc"},  {"in.doc", "LINK.DOC"},
      {"LINK.DOC", "IN.DOC"},   {"IN.DOC", "SYM.DOC"}, {"SYM.DOC", "IN.DOC"},
      {"IN.DOC", "B:OTHER.DOC"}};
  for (const std::vector<std::string>& command : commands) {
    SCOPED_TRACE(command[0] + " " + command[1]);
    ExpectRun(command, CannotOpen, drives);
    EXPECT_EQ(Get("In.Doc"), Small);
  }
}

TEST_F(HostRun, DriveLettersNameDirectories) {
  fs::create_directory(Path("floppy"));
  WriteFile(Path("floppy/IN.DOC"), Small);
  const std::string floppy = Path("floppy").string();
  ExpectRun({"B:IN.DOC", "b:OUT.DOC"}, StartAndComplete, {{'B', floppy}});
  EXPECT_EQ(ReadFile(Path("floppy/OUT.DOC")), SmallTarget());
  ExpectRun({"B:IN.DOC", "OUT.DOC"}, StartAndComplete, {{'B', floppy}});
  EXPECT_EQ(Get("OUT.DOC"), SmallTarget());
  // Absolute paths work as drive directories too; a drive stands alone.
  ExpectRun({"Z:IN.DOC", "Y:NEW.DOC"}, StartAndComplete, {{'Z', floppy}, {'Y', dir_.string()}});
  EXPECT_EQ(Get("NEW.DOC"), SmallTarget());
}

TEST_F(HostRun, UnsetOrEmptyDriveDoesNotExist) {
  fs::create_directory(Path("floppy"));
  WriteFile(Path("floppy/IN.DOC"), Small);
  Put("IN.DOC", Small);
  const std::string floppy = Path("floppy").string();
  ExpectRun({"B:IN.DOC", "OUT.DOC"}, CannotOpen);
  ExpectRun({"B:IN.DOC", "OUT.DOC"}, CannotOpen, {{'B', ""}});
  ExpectRun({"B:IN.DOC", "OUT.DOC"}, CannotOpen, {{'C', floppy}});
  ExpectRun({"IN.DOC", "B:OUT.DOC"}, CannotOpen);
  ExpectRun({"IN.DOC", "B:OUT.DOC"}, CannotOpen, {{'B', ""}});
  ExpectRun({"IN.DOC", "[:OUT.DOC"}, CannotOpen);
  EXPECT_FALSE(Has("OUT.DOC"));
  EXPECT_FALSE(fs::exists(Path("floppy/OUT.DOC")));
}

TEST_F(HostRun, SymbolicLinkToAFileIsASource) {
  fs::create_directory(Path("docs"));
  WriteFile(Path("docs/letter"), Small);
  fs::create_symlink("docs/letter", Path("LINK.DOC"));
  ExpectRun({"LINK.DOC", "OUT.DOC"}, StartAndComplete);
  EXPECT_EQ(Get("OUT.DOC"), SmallTarget());
  EXPECT_EQ(ReadFile(Path("docs/letter")), Small);
}

TEST_F(HostRun, DriveDirectoryThatIsMissingHasNoFiles) {
  Put("IN.DOC", Small);
  const Drives missing = {{'B', Path("missing").string()}};
  ExpectRun({"B:IN.DOC", "OUT.DOC"}, CannotOpen, missing);
  ExpectRun({"IN.DOC", "B:OUT.DOC"}, CannotOpen, missing);
  EXPECT_FALSE(Has("missing"));
  EXPECT_FALSE(Has("OUT.DOC"));
}

TEST_F(HostRun, NamesMatchWhateverTheirCase) {
  Put("in.doc", Small);
  Put("out.Doc", B("old content of the target, longer than one record? no"));
  ExpectRun({"IN.DOC", "OUT.DOC"}, StartAndComplete);
  // The existing target is reused under its own name and emptied first.
  EXPECT_EQ(Names(), (std::vector<std::string>{"in.doc", "out.Doc"}));
  EXPECT_EQ(Get("out.Doc"), SmallTarget());
  // A new target is created under the name as stored: in capitals.
  ExpectRun({"in.doc", "new.txt"}, StartAndComplete);
  EXPECT_EQ(Names(), (std::vector<std::string>{"NEW.TXT", "in.doc", "out.Doc"}));
  // A name without an extension has no period.
  ExpectRun({"in.doc", "plain"}, StartAndComplete);
  EXPECT_TRUE(Has("PLAIN"));
}

TEST_F(HostRun, ExactNameIsPreferred) {
  Put("IN.DOC", B("upper"));
  Put("in.doc", B("lower"));
  ExpectRun({"in.doc", "OUT.DOC"}, StartAndComplete);
  EXPECT_EQ(Get("OUT.DOC"), ReferenceConvert(B("upper")));
}

TEST_F(HostRun, TargetReplacesALongerFile) {
  Put("IN.DOC", Small);
  Put("OUT.DOC", Bytes(5000, 'z'));
  ExpectRun({"IN.DOC", "OUT.DOC"}, StartAndComplete);
  EXPECT_EQ(Get("OUT.DOC"), SmallTarget());
}

// The arguments are joined into one command tail, as DOS would have it; a
// single argument is the whole tail, blanks and all, and what follows the
// second name is never read, blanks or not.
TEST_F(HostRun, ArgumentsFormTheCommandTail) {
  Put("IN.DOC", Small);
  const std::vector<std::vector<std::string>> commands = {
      {"IN.DOC OUT.DOC"},       {" IN.DOC  OUT.DOC "},      {"IN.DOC,OUT.DOC"},
      {"IN.DOC,", "OUT.DOC"},   {"IN.DOC", "OUT.DOC", "x"}, {"IN.DOC", "OUT.DOC", "x y"},
      {"IN.DOC", "", "OUT.DOC"}};
  for (const std::vector<std::string>& command : commands) {
    SCOPED_TRACE(command[0]);
    fs::remove(Path("OUT.DOC"));
    ExpectRun(command, StartAndComplete);
    EXPECT_EQ(Get("OUT.DOC"), SmallTarget());
  }
  // Only the first 80 characters of the tail are read: the target name
  // is cut to "OUT" at the 80th.
  fs::remove(Path("OUT.DOC"));
  ExpectRun({"IN.DOC" + std::string(70, ' ') + "OUT.DOC"}, StartAndComplete);
  EXPECT_EQ(Get("OUT"), SmallTarget());
  ExpectRun({"IN.DOC" + std::string(73, ' ') + "OUT.DOC"}, BadOut);
  ExpectRun({std::string(200, 'x')}, BadIn);
  ExpectRun({"IN.DOC", std::string(200, ' '), "OUT.DOC"}, BadOut);
}

// A name longer than 8.3 is refused before any file is touched: cut to
// its first eight characters, and its rest read as the next name, it would
// name files the user never named.
TEST_F(HostRun, NameLongerThanEightDotThreeTouchesNoFile) {
  Put("LONGFILE.NAM", B("the first eight characters"));
  Put("E.DOC", B("what is left of the word"));
  Put("A.DOC", B("a"));
  Put("IN.DOC", Small);
  Put("AVERYLON.GNA", B("the target's first eight"));
  const std::vector<std::string> before = Names();
  ExpectRun({"longfilename.doc", "out.txt"}, BadIn);
  ExpectRun({"a.document", "a1.txt"}, BadIn);
  ExpectRun({"IN.DOC", "AVERYLONGNAME.TXT"}, BadOut);
  ExpectRun({"IN.DOC", "OUT.TEXT"}, BadOut);
  EXPECT_EQ(Names(), before);
  EXPECT_EQ(Get("LONGFILE.NAM"), B("the first eight characters"));
  EXPECT_EQ(Get("E.DOC"), B("what is left of the word"));
  EXPECT_EQ(Get("A.DOC"), B("a"));
  EXPECT_EQ(Get("IN.DOC"), Small);
  EXPECT_EQ(Get("AVERYLON.GNA"), B("the target's first eight"));
}

// With two arguments or more, each is one name, as the shell quoted it: one
// of the first two that holds a blank is a name that does not fit, and no
// file is opened or created. Joined into the tail it would read as two
// names: "OLD NOTES.DOC" NOTES.TXT would convert OLD over the user's
// NOTES.DOC, and NEWS.DOC "NEWS 2.TXT" write a file named NEWS.
TEST_F(HostRun, ArgumentHoldingABlankIsANameThatDoesNotFit) {
  Put("OLD", B("old"));
  Put("NOTES.DOC", B("the user's notes"));
  Put("OLD NOTES.DOC", Small);
  Put("NEWS.DOC", Small);
  Put("IN.DOC", Small);
  Put("OUT", B("out"));
  const std::vector<std::string> before = Names();
  const std::vector<std::pair<std::vector<std::string>, std::string>> runs = {
      {{"OLD NOTES.DOC", "NOTES.TXT"}, BadIn},
      {{"NEWS.DOC", "NEWS 2.TXT"}, BadOut},
      {{"OLD NOTES.DOC", "NEWS 2.TXT"}, BadIn},
      {{" IN.DOC", "", "OUT.DOC "}, BadIn},
      {{"IN.DOC", "OUT DOC", "x"}, BadOut},
      {{"IN.DOC", "   "}, BadOut},
      // The first name is read before the second is refused.
      {{"1:IN.DOC", "OUT DOC"}, BadIn},
      {{"LONGFILENAME", "OUT DOC"}, BadIn},
      // Even where the first argument holds both names.
      {{"IN.DOC,OUT", "X Y"}, BadOut},
      {{",OUT", "X Y"}, BadOut},
      {{"", "X Y"}, BadOut}};
  for (const auto& run : runs) {
    SCOPED_TRACE(testing::PrintToString(run.first));
    ExpectRun(run.first, run.second);
    EXPECT_EQ(Names(), before);
  }
  EXPECT_EQ(Get("OLD"), B("old"));
  EXPECT_EQ(Get("NOTES.DOC"), B("the user's notes"));
  EXPECT_EQ(Get("OUT"), B("out"));
  EXPECT_EQ(Get("OLD NOTES.DOC"), Small);
  // A tab is no blank: it stays part of the name.
  ExpectRun({"IN.DOC", "OUT\tX"}, StartAndComplete);
  EXPECT_EQ(Get("OUT\tX"), SmallTarget());
}

// A command line of only --help, -h or --version is answered before any
// conversion, and touches no file.
TEST_F(HostRun, HelpAndVersionAreAnswered) {
  Put("IN.DOC", Small);
  for (const char* word : {"--help", "-h"}) {
    SCOPED_TRACE(word);
    const Outcome o = Run({word});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(o.out.rfind("Usage: docconv SOURCE TARGET\n       docconv SOURCE,TARGET\n", 0), 0u);
    // The help lists the very texts that run control prints.
    for (const char* message : {BadInputMessage, BadOutputMessage, OpenErrorMessage, StartMessage,
                                TranslationErrorMessage, CloseErrorMessage, CompleteMessage}) {
      EXPECT_NE(o.out.find(std::string("\n  ") + message + "  "), std::string::npos) << message;
    }
    EXPECT_NE(o.out.find("\nsee docconv(1); for long names and folders see docconv-tree(1)\n"),
              std::string::npos);
    EXPECT_EQ(o.out.find('\r'), std::string::npos);
  }
  ExpectRun({"--version"}, "docconv " DOCCONV_VERSION "\n");
  EXPECT_EQ(Names(), std::vector<std::string>{"IN.DOC"});
}

TEST_F(HostRun, HelpThatCannotBeWrittenIsAFailure) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this host";
  for (const char* word : {"--help", "--version"}) {
    const int status = system((std::string(DOCCONV_BINARY) + " " + word + " > /dev/full").c_str());
    ASSERT_TRUE(WIFEXITED(status)) << word;
    EXPECT_EQ(WEXITSTATUS(status), 1) << word;
  }
}

// Only the whole command line is an option: the same words in any other
// command line are names, as in DOCCONV.COM.
TEST_F(HostRun, OptionWordsAmongOthersAreNames) {
  Put("IN.DOC", Small);
  const std::vector<std::pair<std::vector<std::string>, std::string>> runs = {
      {{"--HELP"}, BadOut},
      {{"-H"}, BadOut},
      {{"-v"}, BadOut},
      {{" --help"}, BadOut},
      {{"--help", ""}, BadOut},
      {{"--help", "OUT.DOC"}, CannotOpen},
      {{"--version", "OUT.DOC"}, BadIn},
      {{"IN.DOC", "--help"}, StartAndComplete}};
  for (const auto& run : runs) {
    SCOPED_TRACE(run.first[0]);
    ExpectRun(run.first, run.second);
  }
  EXPECT_EQ(Names(), (std::vector<std::string>{"--HELP", "IN.DOC"}));
  EXPECT_EQ(Get("--HELP"), SmallTarget());
}

TEST_F(HostRun, TabBelongsToTheName) {
  Put("IN\tX.DOC", Small);
  ExpectRun({"IN\tX.DOC", "OUT.DOC"}, StartAndComplete);
  EXPECT_EQ(Get("OUT.DOC"), SmallTarget());
}

TEST_F(HostRun, ConsoleThatGoesAwayDoesNotStopTheConversion) {
  Put("IN.DOC", Small);
  const Outcome o = Run({"IN.DOC", "OUT.DOC"}, {}, Console::ReaderGone);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(Get("OUT.DOC"), SmallTarget());
}

// With its standard streams closed the program's files would be given
// their numbers; the console lines must not end up in the target.
TEST_F(HostRun, ClosedConsoleIsNotWrittenIntoTheTarget) {
  Put("IN.DOC", Small);
  const Outcome o = Run({"IN.DOC", "OUT.DOC"}, {}, Console::Closed);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(Get("OUT.DOC"), SmallTarget());
  EXPECT_EQ(Get("IN.DOC"), Small);
}

// Only a regular file is a source, and a pipe with no reader is no target:
// neither makes the program wait.
TEST_F(HostRun, PipesAreRefusedWithoutWaiting) {
  Put("IN.DOC", Small);
  ASSERT_EQ(mkfifo(Path("FIFO.DOC").c_str(), 0600), 0);
  ExpectRun({"FIFO.DOC", "OUT.DOC"}, CannotOpen);
  ExpectRun({"IN.DOC", "FIFO.DOC"}, CannotOpen);
  EXPECT_EQ(Get("IN.DOC"), Small);
}

// A target that cannot take the data is never reported as complete.
TEST_F(HostRun, FullDeviceIsAnError) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this host";
  Put("SMALL.DOC", Small);
  fs::create_symlink("/dev/full", Path("FULL.DOC"));
  ExpectRun({"SMALL.DOC", "FULL.DOC"}, "Starting Conversion\r\n\x07\r\nError in Closing Files\r\n");
  Put("BIG.DOC", Bytes(400000, 'b'));
  ExpectRun(
      {"BIG.DOC", "FULL.DOC"},
      "Starting Conversion\r\n\x07\r\nError in Translation\r\n\x07\r\nError in Closing Files\r\n");
}

// A read that fails is told as such, never taken for the end of the file:
// reading the start of a process's own memory fails with an I/O error.
TEST_F(HostRun, FailedReadIsAnError) {
  if (!fs::exists("/proc/self/mem")) GTEST_SKIP() << "no /proc/self/mem on this host";
  fs::create_symlink("/proc/self/mem", Path("MEM.DOC"));
  ExpectRun({"MEM.DOC", "OUT.DOC"},
            "Starting Conversion\r\n\x07\r\nError in Translation\r\nConversion Complete\r\n");
  EXPECT_TRUE(Get("OUT.DOC").empty());
}

// A name holding the host's path separator designates no file: a name
// cannot reach outside its drive's directory.
TEST_F(HostRun, PathSeparatorInANameIsNoFile) {
  fs::create_directory(Path("SUB"));
  WriteFile(Path("SUB/IN.DOC"), Small);
  Put("IN.DOC", Small);
  ExpectRun({"SUB/IN.DOC", "OUT.DOC"}, CannotOpen);
  ExpectRun({"IN.DOC", "SUB/OUT"}, CannotOpen);
  ExpectRun({"IN.DOC", "X/../O"}, CannotOpen);
  EXPECT_EQ(Names(), (std::vector<std::string>{"IN.DOC", "SUB"}));
  EXPECT_FALSE(Has("SUB/OUT"));
}

// A document long enough to cross the host's read and write buffers many
// times, with every kind of line, ending in a partial record.
Bytes LongDocument(size_t size) {
  static const std::vector<std::string> lines = {"Plain text with w\xef\xf2\xe4 ends.\r\n",
                                                 "a soft\x1e hy-\x1fphen \x02"
                                                 "bold\x02\x8d\n",
                                                 ".pa\r\n",
                                                 ".pn 12\r\n",
                                                 ".pl 66\r\n",
                                                 "..comment\r\n",
                                                 ".x other\r\n",
                                                 ".cp 3\r\n",
                                                 "justified\xa0\xa0text\x8d\x8a",
                                                 "control \x04\x0f\x13\x14\x16 bytes\r\x8a",
                                                 "lone\rreturn \x80 and \x0a feed\r\n"};
  Bytes doc;
  for (size_t i = 0; doc.size() < size; ++i) {
    const std::string& line = lines[(i * 7 + i / 5) % lines.size()];
    doc.insert(doc.end(), line.begin(), line.end());
  }
  doc.resize(size);
  return doc;
}

TEST_F(HostRun, LargeSourcesMatchTheCoreAndTheReference) {
  for (const size_t size : {65536u + 77u, 131072u, 131073u, 262144u + 5000u, 1000000u}) {
    SCOPED_TRACE(size);
    const Bytes source = LongDocument(size);
    Put("BIG.DOC", source);
    ExpectRun({"BIG.DOC", "BIG.TXT"}, StartAndComplete);
    const Bytes target = Get("BIG.TXT");
    EXPECT_EQ(target, ConvertInMemory(source).target);
    EXPECT_EQ(target, ReferenceConvert(source));
    EXPECT_EQ(Get("BIG.DOC"), source);
  }
}

// Each kernel of the span path, forced as DOCCONV_KERNEL forces it, on
// sources that end around multiples of the host's 128 KiB buffers, whose
// edges are where spans end.
TEST_F(HostRun, EveryKernelWritesTheSameTarget) {
  const char* before = getenv("DOCCONV_KERNEL");
  const std::string saved = before != nullptr ? before : "";
  int kernels = 0;
  for (const char* name : {"scalar", "sse4.1", "avx2"}) {
    const uint8_t kernel = memory::KernelNamed(name);
    if (ChooseKernel(kernel) != kernel) continue;  // not on this processor
    ++kernels;
    setenv("DOCCONV_KERNEL", name, 1);
    for (const size_t size : {131071u, 131072u, 131073u, 262080u, 262271u, 400000u}) {
      SCOPED_TRACE(testing::Message() << name << ", " << size << " bytes");
      const Bytes source = LongDocument(size);
      Put("BIG.DOC", source);
      ExpectRun({"BIG.DOC", "BIG.TXT"}, StartAndComplete);
      EXPECT_EQ(Get("BIG.TXT"), ReferenceConvert(source));
    }
  }
  if (before != nullptr) {
    setenv("DOCCONV_KERNEL", saved.c_str(), 1);
  } else {
    unsetenv("DOCCONV_KERNEL");
  }
  EXPECT_GT(kernels, 0);
}

TEST_F(HostRun, SampleMatchesItsGoldenTarget) {
  const fs::path examples = fs::path(DOCCONV_SOURCE_DIR) / "examples";
  const Bytes sample = ReadFile(examples / "SAMPLE.DOC");
  ASSERT_FALSE(sample.empty());
  Put("SAMPLE.DOC", sample);
  ExpectRun({"SAMPLE.DOC", "SAMPLE.TXT"}, StartAndComplete);
  const Bytes golden = ReadFile(examples / "SAMPLE.TXT");
  EXPECT_EQ(Get("SAMPLE.TXT"), golden);
  EXPECT_EQ(golden, ReferenceConvert(sample));
}

TEST_F(HostRun, CorpusMatchesTheReference) {
  const fs::path corpus = DOCCONV_CORPUS_DIR;
  if (!fs::is_directory(corpus)) {
    GTEST_SKIP() << NoCorpus();
  }
  int converted = 0;
  for (const auto& entry : fs::directory_iterator(corpus)) {
    if (entry.path().extension() != ".bin") continue;
    SCOPED_TRACE(entry.path().filename().string());
    const Bytes source = ReadFile(entry.path());
    Put("IN.DOC", source);
    ExpectRun({"IN.DOC", "OUT.DOC"}, StartAndComplete);
    EXPECT_EQ(Get("OUT.DOC"), ReferenceConvert(source));
    ++converted;
  }
  EXPECT_GT(converted, 0) << "the corpus folder holds no documents";
}

}  // namespace
