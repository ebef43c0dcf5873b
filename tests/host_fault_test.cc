// Real operating-system faults met by the built docconv: a full device, a
// directory that cannot be written, a source that is no readable file, a
// target that is the source under another name, a disk and a file-size limit
// that run out mid-run. Each must end with the right console lines, exit
// status 0, nothing on standard error, and the source untouched; and the
// span path must make exactly the system calls of the record path.
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DOCCONV_CLANG_ASAN
#endif
#endif

namespace {

using Bytes = std::vector<uint8_t>;

const std::string Bell = "\x07\r\n";
const std::string OpenError = Bell + "Error in Opening Files\r\n";
const std::string Starting = "Starting Conversion\r\n";
const std::string TranslationError = Bell + "Error in Translation\r\n";
const std::string CloseError = Bell + "Error in Closing Files\r\n";
const std::string Complete = "Conversion Complete\r\n";

Bytes ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// A document of about size bytes: text lines with high-bit letters and both
// line ends.
Bytes Document(size_t size) {
  Bytes doc;
  for (int line = 0; doc.size() < size; ++line) {
    const std::string text = "Line " + std::to_string(line) + " of the document ";
    doc.insert(doc.end(), text.begin(), text.end());
    doc.insert(doc.end(), {0xF4, 0xE5, 0xF8, 0xF4});
    doc.insert(doc.end(), {static_cast<uint8_t>(line % 2 ? 0x8D : 0x0D), 0x0A});
  }
  doc.resize(size);
  return doc;
}

struct Options {
  std::vector<std::string> environment;  // NAME=value
  bool unprivileged = false;             // as root: run as nobody
  rlim_t fileSizeLimit = RLIM_INFINITY;
  bool closedStreams = false;  // started with standard input and output closed
};

struct Result {
  std::string console;
  std::string errors;
  int exitStatus = -1;  // -1 when ended by a signal
  int signal = 0;
};

std::string Slurp(int fd) {
  std::string s;
  char buffer[4096];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
    if (n > 0) s.append(buffer, static_cast<size_t>(n));
  }
  return s;
}

// Gives up its privileges, or says on standard error why it cannot.
bool DropPrivileges() {
  const struct passwd* nobody = getpwnam("nobody");
  const uid_t uid = nobody ? nobody->pw_uid : 65534;
  const gid_t gid = nobody ? nobody->pw_gid : 65534;
  return setgroups(0, nullptr) == 0 && setgid(gid) == 0 && setuid(uid) == 0;
}

constexpr int CannotDropPrivileges = 126;

class HostFaults : public ::testing::Test {
 protected:
  // A copy of the program that an unprivileged user can run, whatever the
  // permissions of the build tree.
  static void SetUpTestSuite() {
    char pattern[] = "/tmp/docconv-bin-XXXXXX";
    BinaryDir = mkdtemp(pattern);
    chmod(BinaryDir.c_str(), 0755);
    fs::copy_file(DOCCONV_BINARY, BinaryDir / "docconv");
    chmod((BinaryDir / "docconv").c_str(), 0755);
  }
  static void TearDownTestSuite() { fs::remove_all(BinaryDir); }

  void SetUp() override {
    char pattern[] = "/tmp/docconv-faults-XXXXXX";
    Dir = mkdtemp(pattern);
    chmod(Dir.c_str(), 0755);
  }
  void TearDown() override {
    if (!MountPoint.empty()) umount2(MountPoint.c_str(), MNT_DETACH);
    // Give write permission back so every entry can be removed.
    std::error_code ignored;
    for (const auto& entry : fs::recursive_directory_iterator(Dir, ignored)) {
      if (!entry.is_symlink()) chmod(entry.path().c_str(), 0755);
    }
    fs::remove_all(Dir, ignored);
  }

  // With trace, under strace, which writes its log there.
  Result Run(const std::vector<std::string>& args, const Options& options = {},
             const std::string& trace = "") {
    int out[2], err[2];
    EXPECT_EQ(pipe(out), 0);
    EXPECT_EQ(pipe(err), 0);
    const pid_t pid = fork();
    if (pid == 0) {
      dup2(out[1], STDOUT_FILENO);
      dup2(err[1], STDERR_FILENO);
      close(out[0]);
      close(err[0]);
      if (options.closedStreams) {
        close(STDIN_FILENO);
        close(STDOUT_FILENO);
      }
      for (const std::string& e : options.environment) putenv(strdup(e.c_str()));
      if (options.unprivileged && geteuid() == 0 && !DropPrivileges()) _exit(CannotDropPrivileges);
      const struct rlimit limit = {options.fileSizeLimit, options.fileSizeLimit};
      setrlimit(RLIMIT_FSIZE, &limit);
      if (chdir(Dir.c_str()) != 0) _exit(127);
      const std::string binary = (BinaryDir / "docconv").string();
      std::vector<std::string> words;
      if (!trace.empty()) {
        // Every read and write with its size and result, the data left out.
        words = {"strace", "-qq", "-o", trace, "-e", "trace=read,write", "-s0", "-esignal=none"};
      }
      words.push_back(binary);
      words.insert(words.end(), args.begin(), args.end());
      std::vector<char*> argv;
      for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
      argv.push_back(nullptr);
      execvp(argv[0], argv.data());
      _exit(127);
    }
    close(out[1]);
    close(err[1]);
    Result r;
    r.console = Slurp(out[0]);
    r.errors = Slurp(err[0]);
    close(out[0]);
    close(err[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) r.exitStatus = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
    return r;
  }

  // Mounts a 64 KiB tmpfs at MountPoint; on failure, says why.
  std::string MountDisk() {
    MountPoint = Dir / "disk";
    fs::create_directory(MountPoint);
    if (mount("tmpfs", MountPoint.c_str(), "tmpfs", 0, "size=64k") == 0) return "";
    const std::string why = strerror(errno);
    MountPoint.clear();
    return "cannot mount a small tmpfs here (" + why + "); it needs root";
  }

  // The permission checks that the case relies on are in force: as root
  // only once it runs as nobody, otherwise as the user itself.
  bool CanRunUnprivileged() {
    const Result probe = Run({}, {{}, true});
    return probe.exitStatus != CannotDropPrivileges;
  }

  // An ordinary end: exit status 0, no signal, nothing on standard error.
  static void ExpectCleanExit(const Result& r) {
    EXPECT_EQ(r.exitStatus, 0) << "signal " << r.signal;
    EXPECT_EQ(r.errors, "");
  }

  static fs::path BinaryDir;
  fs::path Dir;
  fs::path MountPoint;
};

fs::path HostFaults::BinaryDir;

TEST_F(HostFaults, TargetOnAFullDeviceIsNeverReportedComplete) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "this system has no /dev/full";
  // Small enough to wait in the host's write buffer until the close, and
  // large enough to be flushed while converting.
  const struct {
    size_t size;
    std::string console;
  } cases[] = {
      {1000, Starting + CloseError},
      {600 * 1024, Starting + TranslationError + CloseError},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    const Bytes source = Document(c.size);
    WriteFile(Dir / "IN.DOC", source);
    fs::remove(Dir / "OUT.DOC");
    fs::create_symlink("/dev/full", Dir / "OUT.DOC");
    const Result r = Run({"IN.DOC", "OUT.DOC"});
    ExpectCleanExit(r);
    EXPECT_EQ(r.console, c.console);
    EXPECT_EQ(ReadFile(Dir / "IN.DOC"), source);
  }
}

TEST_F(HostFaults, TargetThatCannotBeCreatedLeavesEverythingAsItWas) {
  const Bytes source = Document(5000);
  WriteFile(Dir / "IN.DOC", source);
  chmod((Dir / "IN.DOC").c_str(), 0644);

  // A target that is a directory.
  fs::create_directory(Dir / "OUT.DOC");
  Result r = Run({"IN.DOC", "OUT.DOC"});
  ExpectCleanExit(r);
  EXPECT_EQ(r.console, OpenError);
  EXPECT_TRUE(fs::is_directory(Dir / "OUT.DOC"));
  EXPECT_TRUE(fs::is_empty(Dir / "OUT.DOC"));

  // A target that is a FIFO nobody reads: no waiting for a reader.
  ASSERT_EQ(mkfifo((Dir / "FIFO.DOC").c_str(), 0644), 0);
  r = Run({"IN.DOC", "FIFO.DOC"});
  ExpectCleanExit(r);
  EXPECT_EQ(r.console, OpenError);

  // A target in a directory that cannot be written.
  if (!CanRunUnprivileged())
    GTEST_SKIP() << "cannot give up root here, and root may write anywhere";
  if (geteuid() != 0) chmod(Dir.c_str(), 0555);
  r = Run({"IN.DOC", "NEW.DOC"}, {{}, true});
  ExpectCleanExit(r);
  EXPECT_EQ(r.console, OpenError);
  EXPECT_FALSE(fs::exists(Dir / "NEW.DOC"));
  EXPECT_EQ(ReadFile(Dir / "IN.DOC"), source);
}

TEST_F(HostFaults, SourceThatIsNoReadableFileLeavesTheTargetUntouched) {
  const Bytes old = {'o', 'l', 'd'};
  const struct {
    const char* what;
    void (*make)(const fs::path& source);
  } cases[] = {
      {"a directory", [](const fs::path& source) { fs::create_directory(source); }},
      {"a FIFO", [](const fs::path& source) { ASSERT_EQ(mkfifo(source.c_str(), 0644), 0); }},
      {"a device without end",
       [](const fs::path& source) { fs::create_symlink("/dev/zero", source); }},
      {"a dangling link", [](const fs::path& source) { fs::create_symlink("GONE.DOC", source); }},
      {"missing", [](const fs::path&) {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(Dir / "IN.DOC");
    c.make(Dir / "IN.DOC");
    WriteFile(Dir / "OUT.DOC", old);
    const Result r = Run({"IN.DOC", "OUT.DOC"});
    ExpectCleanExit(r);
    EXPECT_EQ(r.console, OpenError);
    EXPECT_EQ(ReadFile(Dir / "OUT.DOC"), old);
  }

  if (!CanRunUnprivileged()) GTEST_SKIP() << "cannot give up root here, and root may read anything";
  fs::remove_all(Dir / "IN.DOC");
  chmod((Dir / "OUT.DOC").c_str(), 0666);
  const Bytes source = Document(300);
  WriteFile(Dir / "IN.DOC", source);
  chmod((Dir / "IN.DOC").c_str(), 0);
  const Result r = Run({"IN.DOC", "OUT.DOC"}, {{}, true});
  ExpectCleanExit(r);
  EXPECT_EQ(r.console, OpenError);
  EXPECT_EQ(ReadFile(Dir / "OUT.DOC"), old);
  chmod((Dir / "IN.DOC").c_str(), 0644);
  EXPECT_EQ(ReadFile(Dir / "IN.DOC"), source);
}

// /proc/self/mem is a regular file whose first page cannot be read: a real
// read error on the first record, which must not pass for an empty source.
TEST_F(HostFaults, ReadErrorIsToldNotTakenForTheEnd) {
  if (!fs::exists("/proc/self/mem")) GTEST_SKIP() << "this system has no /proc/self/mem";
  fs::create_symlink("/proc/self/mem", Dir / "IN.DOC");
  const Result r = Run({"IN.DOC", "OUT.DOC"});
  ExpectCleanExit(r);
  EXPECT_EQ(r.console, Starting + TranslationError + Complete);
  EXPECT_EQ(fs::file_size(Dir / "OUT.DOC"), 0u);
}

TEST_F(HostFaults, TargetThatIsTheSourceIsRefused) {
  const Bytes source = Document(3000);
  const struct {
    const char* how;
    std::string onDisk;  // the source's name on disk
    std::vector<std::string> args;
    void (*link)(const fs::path& dir);
  } cases[] = {
      {"by case", "in.doc", {"in.doc", "IN.DOC"}, nullptr},
      {"by case, other spelling", "In.Doc", {"IN.DOC,in.doc"}, nullptr},
      {"by hard link",
       "IN.DOC",
       {"IN.DOC", "OUT.DOC"},
       [](const fs::path& dir) { fs::create_hard_link(dir / "IN.DOC", dir / "OUT.DOC"); }},
      {"by symbolic link",
       "IN.DOC",
       {"IN.DOC", "OUT.DOC"},
       [](const fs::path& dir) { fs::create_symlink("IN.DOC", dir / "out.doc"); }},
      {"by drive", "IN.DOC", {"IN.DOC", "B:IN.DOC"}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    for (const auto& entry : fs::directory_iterator(Dir)) fs::remove(entry.path());
    WriteFile(Dir / c.onDisk, source);
    if (c.link) c.link(Dir);
    const Result r = Run(c.args, {{"DOCCONV_DRIVE_B=" + Dir.string()}});
    ExpectCleanExit(r);
    EXPECT_EQ(r.console, OpenError);
    EXPECT_EQ(ReadFile(Dir / c.onDisk), source);
  }
}

TEST_F(HostFaults, DiskThatFillsMidRunIsToldAndTheSourceKept) {
  const std::string why = MountDisk();
  if (!why.empty()) GTEST_SKIP() << why;
  const Bytes source = Document(1024 * 1024);
  WriteFile(Dir / "IN.DOC", source);
  const Result r = Run({"IN.DOC", "B:OUT.DOC"}, {{"DOCCONV_DRIVE_B=" + MountPoint.string()}});
  ExpectCleanExit(r);
  EXPECT_EQ(r.console, Starting + TranslationError + CloseError);
  EXPECT_EQ(ReadFile(Dir / "IN.DOC"), source);
  EXPECT_LE(fs::file_size(MountPoint / "OUT.DOC"), 64u * 1024);
}

TEST_F(HostFaults, TargetOnAReadOnlyDiskIsLeftAsItWas) {
  const std::string why = MountDisk();
  if (!why.empty()) GTEST_SKIP() << why;
  const Bytes old = {'o', 'l', 'd'};
  WriteFile(MountPoint / "OUT.DOC", old);
  ASSERT_EQ(mount("tmpfs", MountPoint.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=64k"), 0);
  WriteFile(Dir / "IN.DOC", Document(1000));
  const std::vector<std::string> environment = {"DOCCONV_DRIVE_B=" + MountPoint.string()};
  for (const char* target : {"B:OUT.DOC", "B:NEW.DOC"}) {
    SCOPED_TRACE(target);
    const Result r = Run({"IN.DOC", target}, {environment});
    ExpectCleanExit(r);
    EXPECT_EQ(r.console, OpenError);
  }
  EXPECT_EQ(ReadFile(MountPoint / "OUT.DOC"), old);
  EXPECT_FALSE(fs::exists(MountPoint / "NEW.DOC"));
}

// Started with standard input and output closed, the program must not let
// its files take those descriptors: the console lines would be written
// into the target.
TEST_F(HostFaults, ClosedStandardStreamsNeverReachTheTarget) {
  const Bytes source = {'h', 'e', 'l', 'l', 'o', 0x0D, 0x0A};
  WriteFile(Dir / "IN.DOC", source);
  Options options;
  options.closedStreams = true;
  const Result r = Run({"IN.DOC", "OUT.DOC"}, options);
  ExpectCleanExit(r);
  Bytes expected = {'h', 'e', 'l', 'l', 'o', 0x14, 0x0D, 0x0A, 0x1A};
  expected.resize(128);
  EXPECT_EQ(ReadFile(Dir / "OUT.DOC"), expected);
  EXPECT_EQ(ReadFile(Dir / "IN.DOC"), source);
}

TEST_F(HostFaults, FileSizeLimitIsAnErrorNotASignal) {
  const Bytes source = Document(1024 * 1024);
  WriteFile(Dir / "IN.DOC", source);
  Options options;
  options.fileSizeLimit = 64 * 1024;
  const Result r = Run({"IN.DOC", "OUT.DOC"}, options);
  ExpectCleanExit(r);
  EXPECT_EQ(r.console, Starting + TranslationError + CloseError);
  EXPECT_EQ(ReadFile(Dir / "IN.DOC"), source);
}

// The span path does no I/O of its own: with it (each kernel) and without
// it (DOCCONV_KERNEL=none, record by record) a run makes the same reads and
// writes, of the same sizes and with the same results, in the same order,
// and prints the same lines, also when the disk fills up midway.
TEST_F(HostFaults, SpanPathMakesTheSameSystemCalls) {
#if defined(__SANITIZE_ADDRESS__) || defined(DOCCONV_CLANG_ASAN)
  GTEST_SKIP() << "a sanitized program reads its memory map, which differs from run to run";
#endif
  if (system("strace -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace is not installed";
  const Bytes source = Document(700 * 1024 + 77);
  WriteFile(Dir / "IN.DOC", source);
  const fs::path trace = Dir / "trace";
  auto traced = [&](const std::string& kernel, rlim_t limit) {
    Options options;
    options.environment = {"DOCCONV_KERNEL=" + kernel};
    options.fileSizeLimit = limit;
    fs::remove(Dir / "OUT.DOC");
    const Result r = Run({"IN.DOC", "OUT.DOC"}, options, trace.string());
    ExpectCleanExit(r);
    // One blank wherever strace pads its columns.
    std::string log;
    for (const uint8_t c : ReadFile(trace)) {
      if (c != ' ' || log.empty() || log.back() != ' ') log += static_cast<char>(c);
    }
    return std::make_pair(r.console, log);
  };
  for (const rlim_t limit : {RLIM_INFINITY, rlim_t{300 * 1024}}) {
    const auto records = traced("none", limit);
    ASSERT_NE(records.second.find(", 131072) = 131072\nwrite("), std::string::npos)
        << "the trace shows no whole buffer read and written: " << records.second.substr(0, 300);
    for (const char* kernel : {"scalar", "sse4.1", "avx2"}) {
      SCOPED_TRACE(testing::Message() << kernel << ", file size limit " << limit);
      const auto spans = traced(kernel, limit);
      EXPECT_EQ(spans.first, records.first);
      EXPECT_EQ(spans.second, records.second);
    }
  }
}

}  // namespace
