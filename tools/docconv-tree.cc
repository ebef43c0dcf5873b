// docconv-tree: converts every document of a folder tree with the docconv
// program, in parallel, into the same relative paths under a target folder.
// Each document is reached through a fixed 8.3 name (a symbolic link in a
// private job folder), so any host name works; a target reaches its final
// name by rename only after docconv said "Conversion Complete".
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <getopt.h>
#include <limits.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

constexpr const char* Program = "docconv-tree";
constexpr int ExitConverted = 0;
constexpr int ExitFailed = 1;
constexpr int ExitRefused = 2;

const std::string Complete = "Conversion Complete";
const std::string Starting = "Starting Conversion";

enum class Kind { Folder, Document, Link, Special, Unreadable };
enum class Outcome { Pending, Converted, Failed, Skipped };

struct Entry {
  std::string rel;  // path relative to both roots
  Kind kind;
  off_t size;
  Outcome outcome;
  std::string message;  // the console message or reason that ended it
};

struct Options {
  int jobs = 0;
  bool quiet = false;
  bool dryRun = false;
  std::string report;
  std::string source;
  std::string target;
};

struct Slot {
  std::string dir, in, out;
  std::vector<std::string> envStore;
  std::vector<char*> env;
  pid_t pid = -1;  // the running docconv, -1 when none
};

// Set by the handler of SIGINT, SIGTERM and SIGHUP; read by every thread.
std::atomic<int> Interrupted{0};

void OnSignal(int signal) {
  Interrupted = signal;
}

[[noreturn]] void Refuse(const std::string& text) {
  fprintf(stderr, "%s: %s\n", Program, text.c_str());
  exit(ExitRefused);
}

[[noreturn]] void Usage(const std::string& text) {
  Refuse(text +
         "\nUsage: docconv-tree [-j N] [-q] [-n] [--report FILE] SOURCE_DIR TARGET_DIR\n"
         "Try 'docconv-tree --help' for more information.");
}

void ShowHelp() {
  printf(
      "Usage: docconv-tree [OPTION]... SOURCE_DIR TARGET_DIR\n"
      "Convert every document under SOURCE_DIR with docconv into the same relative\n"
      "path under TARGET_DIR. SOURCE_DIR is only read.\n"
      "\n"
      "  -j, --jobs=N      run N conversions at once (default: the number of processors)\n"
      "  -q, --quiet       print nothing but the failed documents\n"
      "  -n, --dry-run     list what would be done, change nothing\n"
      "      --report=FILE write a tab-separated report: path, size, outcome\n"
      "  -h, --help        show this help and exit\n"
      "      --version     show the version and exit\n"
      "\n"
      "The docconv program is $DOCCONV, else the one next to docconv-tree, else the\n"
      "one on PATH. Exit status: 0 every document converted, 1 some failed,\n"
      "2 refused (bad usage, missing SOURCE_DIR, TARGET_DIR inside SOURCE_DIR).\n");
}

// A path as one printable line: backslash, tab, newline and other control
// bytes are written as C escapes; every other byte as it is.
std::string Escape(const std::string& text) {
  std::string out;
  for (const char byte : text) {
    const auto c = static_cast<unsigned char>(byte);
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c < 0x20 || c == 0x7F) {
      char hex[8];
      snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string Join(const std::string& root, const std::string& rel) {
  if (rel.empty()) return root;
  return root == "/" ? root + rel : root + "/" + rel;
}

std::string Parent(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The canonical form of a path that need not exist yet, taken one
// component at a time as mkdir -p would: an existing component is resolved
// by realpath (links and all), a missing one is appended as it stands, and
// ".." steps up from what has been resolved so far.
bool Canonical(const std::string& path, std::string* out) {
  std::string current;
  if (path.empty() || path[0] != '/') {
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) == nullptr) return false;
    current = cwd;
  } else {
    current = "/";
  }
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      current = Parent(current);
      continue;
    }
    current = Join(current, part);
    struct stat info;
    if (lstat(current.c_str(), &info) == 0) {
      char resolved[PATH_MAX];
      if (realpath(current.c_str(), resolved) == nullptr) return false;
      current = resolved;
    } else if (errno != ENOENT) {
      return false;
    }
  }
  *out = current;
  return true;
}

// True when path, or any existing folder above it, is the folder inside
// (compared by device and inode, so bind mounts and links count too).
bool IsWithin(const std::string& path, const struct stat& inside) {
  std::string p = path;
  for (;;) {
    struct stat info;
    if (stat(p.c_str(), &info) == 0 && info.st_dev == inside.st_dev &&
        info.st_ino == inside.st_ino) {
      return true;
    }
    if (p == "/") return false;
    p = Parent(p);
  }
}

// The docconv to run: $DOCCONV, else the one beside this program, else the
// first executable docconv on PATH.
std::string FindDocconv() {
  const char* given = getenv("DOCCONV");
  if (given != nullptr && given[0] != 0) {
    if (access(given, X_OK) != 0) Refuse(std::string("DOCCONV=") + given + " is not executable");
    return given;
  }
  char self[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n > 0) {
    self[n] = 0;
    const std::string beside = Join(Parent(self), "docconv");
    if (access(beside.c_str(), X_OK) == 0) return beside;
  }
  const char* path = getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string dir = end > start ? dirs.substr(start, end - start) : ".";
    const std::string candidate = Join(dir, "docconv");
    struct stat info;
    if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    start = end + 1;
  }
  Refuse("cannot find the docconv program (set DOCCONV, or put docconv on PATH)");
}

// Lists the tree below dirFd (which it closes) in name order, depth first,
// without following symbolic links.
void Walk(int dirFd, const std::string& prefix, std::vector<Entry>& out) {
  DIR* dir = fdopendir(dirFd);
  if (dir == nullptr) {
    close(dirFd);
    return;
  }
  std::vector<std::string> names;
  while (const struct dirent* e = readdir(dir)) {
    if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
  }
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    if (Interrupted) break;
    const std::string rel = prefix.empty() ? name : prefix + "/" + name;
    struct stat info;
    if (fstatat(dirfd(dir), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      const std::string why = std::string("cannot examine: ") + strerror(errno);
      out.push_back({rel, Kind::Unreadable, 0, Outcome::Failed, why});
    } else if (S_ISDIR(info.st_mode)) {
      out.push_back({rel, Kind::Folder, 0, Outcome::Pending, ""});
      const int fd =
          openat(dirfd(dir), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (fd < 0) {
        const bool denied = errno == EACCES || errno == EPERM;
        const std::string why =
            std::string(denied ? "cannot read folder: " : "cannot open folder: ") + strerror(errno);
        out.push_back({rel, Kind::Unreadable, 0, Outcome::Failed, why});
      } else {
        Walk(fd, rel, out);
      }
    } else if (S_ISREG(info.st_mode)) {
      out.push_back({rel, Kind::Document, info.st_size, Outcome::Pending, ""});
    } else if (S_ISLNK(info.st_mode)) {
      out.push_back({rel, Kind::Link, 0, Outcome::Skipped, "symbolic link"});
    } else {
      out.push_back({rel, Kind::Special, 0, Outcome::Skipped, "not a regular file"});
    }
  }
  closedir(dir);
}

// What one docconv run said: converted only when it ended with "Conversion
// Complete" and printed no error line, or, for an empty document, with
// "Starting Conversion" alone and an empty target. Anything else failed,
// named by the first error message, else by the last line printed.
bool Judge(const std::string& output, int status, const Entry& entry, const std::string& target,
           std::string* message) {
  if (WIFSIGNALED(status)) {
    *message = "docconv ended by signal " + std::to_string(WTERMSIG(status));
    return false;
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    *message = "docconv ended with status " + std::to_string(WEXITSTATUS(status));
    return false;
  }
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = output.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(output.substr(start, end - start));
  }
  const bool whole = start == output.size();
  if (!whole) lines.push_back(output.substr(start));
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    if (lines[i] == "\a") {
      *message = Escape(lines[i + 1]);
      return false;
    }
  }
  if (lines.empty()) {
    *message = "docconv printed nothing";
    return false;
  }
  if (!whole) {
    *message = "docconv ended mid-line";
    return false;
  }
  *message = Escape(lines.back());
  if (lines.size() == 2 && lines[0] == Starting && lines[1] == Complete) {
    return true;
  }
  if (lines.size() == 1 && lines[0] == Starting && entry.size == 0) {
    struct stat info;
    return lstat(target.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size == 0;
  }
  return false;
}

double Now() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

std::string Bytes(double n) {
  const char* units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
  int u = 0;
  while (n >= 1024 && u < 4) {
    n /= 1024;
    ++u;
  }
  char text[32];
  snprintf(text, sizeof text, u == 0 ? "%.0f %s" : "%.1f %s", n, units[u]);
  return text;
}

std::string Duration(double seconds) {
  const long s = static_cast<long>(seconds + 0.5);
  char text[32];
  if (s >= 3600) {
    snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  } else {
    snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
  }
  return text;
}

// Console output: on a terminal one progress line, redrawn in place;
// otherwise one plain line per document. Failures go to standard error.
class Console {
 public:
  Console(bool quiet, size_t total, double totalBytes)
      : quiet_(quiet),
        live_(!quiet && isatty(STDOUT_FILENO)),
        total_(total),
        totalBytes_(totalBytes),
        start_(Now()) {}

  void Done(const Entry& e) {
    if (e.kind == Kind::Document) {
      ++done_;
      doneBytes_ += static_cast<double>(e.size);
    }
    if (e.outcome == Outcome::Failed) {
      Clear();
      fflush(stdout);
      fprintf(stderr, "%s: %s: %s\n", Program, Escape(e.rel).c_str(), e.message.c_str());
      fflush(stderr);
      drawn_ = 0;
    } else if (!quiet_ && !live_) {
      printf("%-9s %s%s\n", e.outcome == Outcome::Converted ? "converted" : "skipped",
             Escape(e.rel).c_str(),
             e.outcome == Outcome::Skipped ? (" (" + e.message + ")").c_str() : "");
    }
    Draw(false);
  }

  void Draw(bool force) {
    if (!live_) return;
    const double now = Now();
    if (!force && now - drawn_ < 0.1) return;
    drawn_ = now;
    const double elapsed = std::max(now - start_, 1e-6);
    const double rate = doneBytes_ / elapsed;
    std::string left = "--:--";
    if (doneBytes_ > 0) left = Duration((totalBytes_ - doneBytes_) / rate);
    printf("\r\033[K%zu/%zu files  %s of %s  %s/s  %s left", done_, total_,
           Bytes(doneBytes_).c_str(), Bytes(totalBytes_).c_str(), Bytes(rate).c_str(),
           left.c_str());
    fflush(stdout);
  }

  void Clear() {
    if (!live_) return;
    printf("\r\033[K");
    fflush(stdout);
  }

  double Elapsed() const { return Now() - start_; }

 private:
  bool quiet_, live_;
  size_t total_, done_ = 0;
  double totalBytes_, doneBytes_ = 0, start_, drawn_ = 0;
};

// Writes the report beside its final name and renames it there, so a
// symbolic link at that name is replaced, never written through.
bool WriteReport(const std::string& path, const std::vector<Entry>& entries) {
  std::string temp = Join(Parent(path), ".docconv-tree-report-XXXXXX");
  std::vector<char> name(temp.begin(), temp.end());
  name.push_back(0);
  const int fd = mkstemp(name.data());
  if (fd < 0) return false;
  FILE* f = fdopen(fd, "w");
  if (f == nullptr) {
    close(fd);
    unlink(name.data());
    return false;
  }
  fprintf(f, "path\tsize\toutcome\n");
  for (const Entry& e : entries) {
    if (e.kind == Kind::Folder && e.outcome != Outcome::Failed) continue;
    std::string outcome = e.message;
    if (e.outcome == Outcome::Skipped) outcome = "skipped: " + e.message;
    if (e.outcome == Outcome::Pending && outcome.empty()) outcome = "not converted";
    fprintf(f, "%s\t%lld\t%s\n", Escape(e.rel).c_str(), static_cast<long long>(e.size),
            outcome.c_str());
  }
  bool ok = fflush(f) == 0 && fsync(fd) == 0;
  ok = fclose(f) == 0 && ok;
  if (ok) ok = rename(name.data(), path.c_str()) == 0;
  if (!ok) unlink(name.data());
  return ok;
}

// "Failed: 3 (Error in Opening Files: 2, Error in Translation: 1)"
void PrintCounts(const char* title, const std::vector<Entry>& entries, Outcome outcome) {
  std::map<std::string, size_t> by;
  size_t n = 0;
  for (const Entry& e : entries) {
    if (e.outcome != outcome) continue;
    ++by[e.message];
    ++n;
  }
  printf("%s: %zu", title, n);
  const char* sep = " (";
  for (const auto& [message, count] : by) {
    printf("%s%s: %zu", sep, message.c_str(), count);
    sep = ", ";
  }
  printf("%s\n", n > 0 ? ")" : "");
}

Options ParseOptions(int argc, char** argv) {
  enum { ReportOption = 256, VersionOption };
  static const struct option longOptions[] = {{"jobs", required_argument, nullptr, 'j'},
                                              {"quiet", no_argument, nullptr, 'q'},
                                              {"dry-run", no_argument, nullptr, 'n'},
                                              {"report", required_argument, nullptr, ReportOption},
                                              {"help", no_argument, nullptr, 'h'},
                                              {"version", no_argument, nullptr, VersionOption},
                                              {nullptr, 0, nullptr, 0}};
  Options o;
  opterr = 0;
  for (int c; (c = getopt_long(argc, argv, ":j:qnh", longOptions, nullptr)) != -1;) {
    switch (c) {
      case 'j': {
        char* end = nullptr;
        errno = 0;
        const long n = strtol(optarg, &end, 10);
        if (errno != 0 || end == optarg || *end != 0 || n < 1 || n > 1024) {
          Usage(std::string("-j needs a number of jobs from 1 to 1024, not '") + optarg + "'");
        }
        o.jobs = static_cast<int>(n);
        break;
      }
      case 'q':
        o.quiet = true;
        break;
      case 'n':
        o.dryRun = true;
        break;
      case ReportOption:
        if (optarg[0] == 0) Usage("--report needs a file name");
        o.report = optarg;
        break;
      case 'h':
        ShowHelp();
        exit(0);
      case VersionOption:
        printf("docconv-tree (docconv) %s\n", DOCCONV_VERSION);
        exit(0);
      case ':':
        Usage(std::string("option '") + argv[optind - 1] + "' needs an argument");
      default:
        Usage(std::string("unknown option '") + argv[optind - 1] + "'");
    }
  }
  if (argc - optind != 2) Usage("need exactly two folders, SOURCE_DIR and TARGET_DIR");
  o.source = argv[optind];
  o.target = argv[optind + 1];
  if (o.jobs == 0) {
    cpu_set_t set;
    o.jobs = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
    o.jobs = std::clamp(o.jobs, 1, 1024);
  }
  return o;
}

void CatchSignals() {
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;  // the handler only sets a flag
  for (const int s : {SIGINT, SIGTERM, SIGHUP}) sigaction(s, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);
}

// Creates one folder of the target tree. One that exists must be a real
// folder: a symbolic link could lead anywhere, the source tree included.
bool MakeFolder(const std::string& path, std::string* why) {
  if (mkdir(path.c_str(), 0777) == 0) return true;
  const int error = errno;
  struct stat info;
  if (error == EEXIST && lstat(path.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return true;
    *why = S_ISLNK(info.st_mode) ? "target folder is a symbolic link"
                                 : "cannot create folder: a file of that name exists";
    return false;
  }
  *why = std::string("cannot create folder: ") + strerror(error);
  return false;
}

// Creates path and the folders above it, as mkdir -p.
bool MakeFolders(const std::string& path, std::string* why) {
  struct stat info;
  if (lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return true;
  if (path != "/" && !MakeFolders(Parent(path), why)) return false;
  return MakeFolder(path, why);
}

void RemoveIfThere(const std::string& path) {
  unlink(path.c_str());
}

// Runs the conversions: one worker thread a slot, each converting one
// document after another in its own job folder. Threads, not one event
// loop, because starting a process holds its caller until the new
// program is loaded: one caller would start them one at a time.
class Runner {
 public:
  Runner(const Options& o, const std::string& docconv, const std::string& source,
         const std::string& target, std::vector<Entry>& entries)
      : options_(o), docconv_(docconv), source_(source), target_(target), entries_(entries) {}

  // Converts every pending document; false when interrupted.
  bool Run(Console& console) {
    if (Interrupted) return false;
    // Folders whose target could not be made: nothing below them is
    // converted, nor renamed through whatever stands at their name.
    std::set<std::string> failedFolders;
    const auto underFailed = [&failedFolders](const std::string& rel) {
      const size_t slash = rel.find_last_of('/');
      return slash != std::string::npos && failedFolders.count(rel.substr(0, slash)) > 0;
    };
    for (size_t i = 0; i < entries_.size(); ++i) {
      Entry& e = entries_[i];
      if ((e.kind == Kind::Folder || e.kind == Kind::Document) && underFailed(e.rel)) {
        e.outcome = Outcome::Failed;
        e.message = "its target folder could not be made";
        if (e.kind == Kind::Folder) failedFolders.insert(e.rel);
        console.Done(e);
      } else if (e.kind == Kind::Folder) {
        if (!MakeFolder(Join(target_, e.rel), &e.message)) {
          e.outcome = Outcome::Failed;
          failedFolders.insert(e.rel);
          console.Done(e);
        }
      } else if (e.kind == Kind::Document) {
        documents_.push_back(i);
      } else {
        console.Done(e);
      }
    }
    const size_t count = std::min(static_cast<size_t>(options_.jobs), documents_.size());
    if (count == 0) return !Interrupted;
    std::string work = Join(target_, ".docconv-tree-XXXXXX");
    std::vector<char> name(work.begin(), work.end());
    name.push_back(0);
    if (mkdtemp(name.data()) == nullptr) {
      const std::string why = std::string("cannot make a work folder: ") + strerror(errno);
      for (const size_t i : documents_) {
        entries_[i].outcome = Outcome::Failed;
        entries_[i].message = why;
        console.Done(entries_[i]);
      }
      return true;
    }
    work_ = name.data();
    slots_.resize(count);
    for (size_t i = 0; i < count; ++i) SetUpSlot(slots_[i], i);

    // Signals reach the main thread only; it stops the conversions.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &old);
    std::vector<std::thread> workers;
    for (Slot& s : slots_) workers.emplace_back([this, &s, &console] { Work(s, console); });
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    {
      std::unique_lock<std::mutex> lock(mutex_);
      bool stopping = false;
      while (finished_ < count) {
        if (Interrupted && !stopping) {
          stopping = true;
          for (const Slot& s : slots_) {
            if (s.pid > 0) kill(s.pid, SIGTERM);
          }
        }
        wake_.wait_for(lock, std::chrono::milliseconds(100));
        console.Draw(false);
      }
    }
    for (std::thread& w : workers) w.join();
    for (Slot& s : slots_) {
      RemoveIfThere(s.in);
      RemoveIfThere(s.out);
      rmdir(s.dir.c_str());
    }
    rmdir(work_.c_str());
    console.Draw(true);
    console.Clear();
    return !Interrupted;
  }

 private:
  void SetUpSlot(Slot& s, size_t index) {
    s.dir = Join(work_, std::to_string(index));
    mkdir(s.dir.c_str(), 0700);
    s.in = Join(s.dir, "IN.DOC");
    s.out = Join(s.dir, "OUT.TXT");
    for (char** e = environ; *e != nullptr; ++e) {
      if (strncmp(*e, "DOCCONV_DRIVE_X=", 16) != 0) s.envStore.push_back(*e);
    }
    s.envStore.push_back("DOCCONV_DRIVE_X=" + s.dir);
    for (std::string& e : s.envStore) s.env.push_back(e.data());
    s.env.push_back(nullptr);
  }

  void Work(Slot& s, Console& console) {
    for (;;) {
      size_t index;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (Interrupted || next_ >= documents_.size()) {
          ++finished_;
          wake_.notify_all();
          return;
        }
        index = documents_[next_++];
      }
      Convert(s, entries_[index]);
      std::lock_guard<std::mutex> lock(mutex_);
      if (entries_[index].outcome != Outcome::Pending) console.Done(entries_[index]);
    }
  }

  void Fail(Entry& e, const std::string& why) {
    e.outcome = Outcome::Failed;
    e.message = why;
  }

  // Converts one document in the slot: links it in as IN.DOC, runs
  // docconv, and renames OUT.TXT into place when docconv said it was
  // complete. A document whose run a stop ended stays pending.
  void Convert(Slot& s, Entry& e) {
    RemoveIfThere(s.in);
    RemoveIfThere(s.out);
    if (symlink(Join(source_, e.rel).c_str(), s.in.c_str()) != 0) {
      return Fail(e, std::string("cannot link the document: ") + strerror(errno));
    }
    // Close-on-exec, so that no other conversion holds this pipe open.
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
      return Fail(e, std::string("cannot start docconv: ") + strerror(errno));
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    // The conversion starts with every signal unblocked and at its default,
    // so that it can be stopped even if this program ignores them.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&defaults, sig);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    char arg0[] = "docconv", arg1[] = "X:IN.DOC", arg2[] = "X:OUT.TXT";
    char* args[] = {arg0, arg1, arg2, nullptr};
    pid_t pid;
    const int error =
        posix_spawn(&pid, docconv_.c_str(), &actions, &attributes, args, s.env.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(pipeFds[1]);
    if (error != 0) {
      close(pipeFds[0]);
      return Fail(e, std::string("cannot start docconv: ") + strerror(error));
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      s.pid = pid;
    }
    std::string output;
    char buffer[512];
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) != 0;) {
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) break;
      if (output.size() < 4096) output.append(buffer, static_cast<size_t>(n));
    }
    close(pipeFds[0]);
    // Wait for the end without reaping, so that a stop can still signal
    // this pid and never another process that was given it later.
    siginfo_t info;
    while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      s.pid = -1;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (Interrupted) return;
    if (!Judge(output, status, e, s.out, &e.message)) {
      e.outcome = Outcome::Failed;
      return;
    }
    if (rename(s.out.c_str(), Join(target_, e.rel).c_str()) != 0) {
      return Fail(e, std::string("not moved into place: ") + strerror(errno));
    }
    e.outcome = Outcome::Converted;
  }

  const Options& options_;
  std::string docconv_, source_, target_, work_;
  std::vector<Entry>& entries_;
  std::vector<size_t> documents_;
  std::vector<Slot> slots_;
  std::mutex mutex_;  // guards next_, finished_, every Slot's pid and the console
  std::condition_variable wake_;
  size_t next_ = 0, finished_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  const Options options = ParseOptions(argc, argv);
  const std::string docconv = FindDocconv();

  char resolved[PATH_MAX];
  if (realpath(options.source.c_str(), resolved) == nullptr) {
    Refuse("cannot find SOURCE_DIR '" + Escape(options.source) + "': " + strerror(errno));
  }
  const std::string source = resolved;
  struct stat sourceInfo;
  if (stat(source.c_str(), &sourceInfo) != 0 || !S_ISDIR(sourceInfo.st_mode)) {
    Refuse("SOURCE_DIR '" + Escape(options.source) + "' is not a folder");
  }
  std::string target;
  if (!Canonical(options.target, &target)) {
    Refuse("cannot resolve TARGET_DIR '" + Escape(options.target) + "': " + strerror(errno));
  }
  struct stat targetInfo;
  const bool targetExists = stat(target.c_str(), &targetInfo) == 0;
  if (targetExists && !S_ISDIR(targetInfo.st_mode)) {
    Refuse("TARGET_DIR '" + Escape(options.target) + "' is not a folder");
  }
  if (IsWithin(target, sourceInfo)) {
    Refuse("TARGET_DIR '" + Escape(options.target) +
           "' is SOURCE_DIR or inside it; choose a "
           "folder outside the source tree");
  }
  // The source inside the target would let a converted document land on a
  // path of the source tree.
  if (targetExists && IsWithin(source, targetInfo)) {
    Refuse("SOURCE_DIR '" + Escape(options.source) +
           "' is inside TARGET_DIR; choose a folder "
           "outside the source tree");
  }
  std::string report;
  if (!options.report.empty()) {
    const size_t slash = options.report.find_last_of('/');
    const std::string base =
        slash == std::string::npos ? options.report : options.report.substr(slash + 1);
    if (base.empty() || base == "." || base == "..") {
      Usage("--report needs a file name, not '" + Escape(options.report) + "'");
    }
    struct stat folder;
    if (!Canonical(Parent(options.report), &report) || stat(report.c_str(), &folder) != 0 ||
        !S_ISDIR(folder.st_mode)) {
      Refuse("cannot write the report '" + Escape(options.report) + "': no such folder");
    }
    if (IsWithin(report, sourceInfo)) {
      Refuse("the report '" + Escape(options.report) + "' would be inside SOURCE_DIR");
    }
    report = Join(report, base);
  }

  CatchSignals();
  std::vector<Entry> entries;
  const int rootFd = open(source.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (rootFd < 0)
    Refuse("cannot read SOURCE_DIR '" + Escape(options.source) + "': " + strerror(errno));
  Walk(rootFd, "", entries);

  size_t documents = 0;
  double bytes = 0;
  for (const Entry& e : entries) {
    if (e.kind == Kind::Document) {
      ++documents;
      bytes += static_cast<double>(e.size);
    }
  }

  int status = ExitConverted;
  if (options.dryRun) {
    size_t skipped = 0, failed = 0;
    for (Entry& e : entries) {
      if (e.kind == Kind::Document) {
        if (!options.quiet)
          printf("would convert %s (%lld bytes)\n", Escape(e.rel).c_str(),
                 static_cast<long long>(e.size));
        e.message = "would convert";
      } else if (e.outcome == Outcome::Skipped) {
        ++skipped;
        if (!options.quiet)
          printf("would skip %s (%s)\n", Escape(e.rel).c_str(), e.message.c_str());
      } else if (e.outcome == Outcome::Failed) {
        ++failed;
        fprintf(stderr, "%s: %s: %s\n", Program, Escape(e.rel).c_str(), e.message.c_str());
      }
    }
    if (!options.quiet) {
      printf("Would convert: %zu (%s); skipped: %zu; unreadable: %zu\n", documents,
             Bytes(bytes).c_str(), skipped, failed);
    }
    if (failed > 0) status = ExitFailed;
  } else {
    std::string why;
    if (!MakeFolders(target, &why)) Refuse("TARGET_DIR '" + Escape(options.target) + "': " + why);
    Console console(options.quiet, documents, bytes);
    Runner runner(options, docconv, source, target, entries);
    const bool complete = runner.Run(console);
    for (const Entry& e : entries) {
      if (e.outcome == Outcome::Failed) status = ExitFailed;
    }
    if (!complete) {
      size_t converted = 0;
      for (const Entry& e : entries) converted += e.outcome == Outcome::Converted;
      fprintf(stderr,
              "%s: interrupted after converting %zu of %zu documents; no partial target was "
              "left; run it again to finish\n",
              Program, converted, documents);
    } else if (!options.quiet) {
      size_t converted = 0;
      for (const Entry& e : entries) converted += e.outcome == Outcome::Converted;
      const double seconds = console.Elapsed();
      printf("Converted: %zu of %zu (%s in %.1f s, %.0f files/s)\n", converted, documents,
             Bytes(bytes).c_str(), seconds,
             seconds > 0 ? static_cast<double>(converted) / seconds : 0.0);
      PrintCounts("Failed", entries, Outcome::Failed);
      PrintCounts("Skipped", entries, Outcome::Skipped);
    }
  }
  fflush(stdout);
  if (!report.empty() && !WriteReport(report, entries)) {
    fprintf(stderr, "%s: cannot write the report '%s': %s\n", Program,
            Escape(options.report).c_str(), strerror(errno));
    if (status == ExitConverted) status = ExitFailed;
  }
  if (Interrupted) {
    // End as the signal would have ended us, so callers see why.
    signal(Interrupted, SIG_DFL);
    raise(Interrupted);
  }
  return status;
}
