// The conversions: docconv run on every document, each in a job folder of
// its own under the target, and judged by what it printed.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tools/docconv-tree/tree.h"

extern char** environ;

namespace tree {
namespace {

struct Slot {
  std::string dir, in, out;
  std::vector<std::string> envStore;
  std::vector<char*> env;
  pid_t pid = -1;  // the running docconv, -1 when none
};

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

bool ConvertAll(const Options& o, const std::string& docconv, const std::string& source,
                const std::string& target, std::vector<Entry>& entries, Console& console) {
  Runner runner(o, docconv, source, target, entries);
  return runner.Run(console);
}

}  // namespace tree
