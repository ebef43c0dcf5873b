// The conversions: worker threads take the folders and documents in walk
// order, each document, unless its target is up to date, converted by the
// core on the worker's own thread (its state is thread-local) and judged
// by the console lines it printed, as docconv's own would be; its target
// keeps its times, and each target folder, once done with, its source
// folder's. Folders of both trees are opened from their parent's
// descriptor without following links, and checked to be what the walk
// found (a source folder) or no folder of the source tree (a target
// folder), so that a link or a mount swapped in is refused, never followed.
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "tools/docconv-tree/tree.h"

namespace tree {

std::atomic<int> Interrupted{0};

namespace {

struct FolderState {
  std::atomic<bool> ready{false};  // entered: the fields below are set
  bool failed = false;
  std::string why;    // why it failed
  std::string below;  // what everything inside a failed folder is told
  int sourceFd = -1;
  int targetFd = -1;
  Device device{false, false, 0};  // what the target folder's file system can do
  bool keepTimes = false;          // it takes its source folder's times when done with
  bool made = false;               // this run made it: no target there is up to date
  std::atomic<size_t> uses{0};     // documents and folders right inside it still to be done with it
};

class Run;

struct Worker {
  Run* run;
  std::unique_ptr<uint8_t[]> buffers;
  pthread_t thread;
};

class Run {
 public:
  Run(const Options& o, const Plan& plan, Tree& tree, int targetFd, Console& console)
      : options_(o), plan_(plan), tree_(tree), console_(console), folders_(tree.folders.size()) {
    FolderState& root = folders_[0];
    root.sourceFd = plan.sourceFd;
    root.targetFd = targetFd;
  }

  bool Go(std::string* refused);

 private:
  static void* Main(void* self);
  void Work(Worker& worker);
  bool Enter(size_t f);
  bool EnterLocked(size_t f);
  void Release(size_t f);
  void Leave(size_t f);
  void ConvertDocument(Entry& e, Worker& worker);
  void Placed(Placement& p);
  void Fail(Entry& e, const std::string& why);

  const Options& options_;
  const Plan& plan_;
  Tree& tree_;
  Console& console_;
  std::mutex mutex_;  // guards entering and leaving folders_, and finished_
  std::vector<FolderState> folders_;
  std::vector<size_t> tasks_;  // the folders and documents to be done, in walk order
  std::mutex dispatch_;        // guards next_
  size_t next_ = 0;
  size_t finished_ = 0;
  std::condition_variable wake_;
  Placer placer_;
};

// Opens a folder from its parent's descriptor, never through a link: -1,
// with errno ELOOP for a link and ENOTDIR for anything else but a folder,
// when it cannot.
int OpenFolder(int parentFd, const std::string& name) {
  const int fd = openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0 || errno != ENOTDIR) return fd;
  struct stat info;
  if (fstatat(parentFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode)) {
    errno = ELOOP;
  } else {
    errno = ENOTDIR;
  }
  return -1;
}

// Opens the target folder and readies it: made where missing, entered only
// when it is a real folder and none of the source tree. -1, with why, when
// not.
int OpenTargetFolder(int parentFd, const std::string& name, const Tree& tree, Placer& placer,
                     Device* device, bool* made, std::string* why) {
  *made = mkdirat(parentFd, name.c_str(), 0777) == 0;
  if (*made) placer.NoteNewEntry(parentFd);
  if (!*made && errno != EEXIST) {
    *why = std::string("cannot create folder: ") + strerror(errno);
    return -1;
  }
  const int fd = OpenFolder(parentFd, name);
  if (fd < 0) {
    *why = errno == ELOOP     ? "target folder is a symbolic link"
           : errno == ENOTDIR ? "cannot create folder: a file of that name exists"
                              : std::string("cannot enter folder: ") + strerror(errno);
    return -1;
  }
  struct stat info;
  if (fstat(fd, &info) != 0 || tree.sourceFolders.count({info.st_dev, info.st_ino}) > 0) {
    *why = "target folder is a folder of the source tree";
    close(fd);
    return -1;
  }
  *device = PrepareTargetFolder(fd, !*made);
  return fd;
}

// Enters folder f of the source tree and its counterpart in the target,
// and the folders above them first.
bool Run::Enter(size_t f) {
  const FolderState& s = folders_[f];
  if (s.ready.load(std::memory_order_acquire)) return !s.failed;
  std::lock_guard<std::mutex> lock(mutex_);
  return EnterLocked(f);
}

bool Run::EnterLocked(size_t f) {
  FolderState& s = folders_[f];
  if (s.ready.load(std::memory_order_relaxed)) return !s.failed;
  const Folder& folder = tree_.folders[f];
  EnterLocked(folder.parent);
  FolderState& p = folders_[folder.parent];
  if (p.failed) {
    s.failed = true;
    s.why = p.below;
    s.below = p.below;
  } else {
    const int fd = OpenFolder(p.sourceFd, folder.name);
    struct stat info;
    if (fd < 0 || fstat(fd, &info) != 0 || info.st_dev != folder.device ||
        info.st_ino != folder.inode) {
      s.failed = true;
      s.why = fd >= 0 || errno == ENOTDIR ? "folder replaced since the tree was read"
              : errno == ELOOP ? "folder replaced by a symbolic link since the tree was read"
                               : std::string("cannot open folder: ") + strerror(errno);
      s.below = "its folder could not be opened";
      if (fd >= 0) close(fd);
    } else {
      s.sourceFd = fd;
      s.targetFd =
          OpenTargetFolder(p.targetFd, folder.name, tree_, placer_, &s.device, &s.made, &s.why);
      if (s.targetFd < 0) {
        s.failed = true;
        s.below = "its target folder could not be made";
        close(s.sourceFd);
        s.sourceFd = -1;
      } else {
        s.keepTimes = !folder.fileSystemRoot && !IsFileSystemRoot(s.targetFd, p.targetFd);
      }
    }
  }
  s.ready.store(true, std::memory_order_release);
  Release(folder.parent);
  return !s.failed;
}

// One use of folder f is over; the last leaves it.
void Run::Release(size_t f) {
  FolderState& s = folders_[f];
  if (s.uses.fetch_sub(1, std::memory_order_acq_rel) != 1 || f == 0) return;
  Leave(f);
}

// Done with folder f: nothing more is made in its target folder, which
// now takes its source folder's times (unless either is the root of a file
// system, whose times are the file system's: a FAT root has none), and its
// descriptors are closed.
void Run::Leave(size_t f) {
  FolderState& s = folders_[f];
  Folder& folder = tree_.folders[f];
  if (s.targetFd >= 0 && s.keepTimes) {
    const int error = KeepTimes(s.targetFd, folder.atime, folder.mtime);
    const std::string why = std::string("cannot keep its dates: ") + strerror(error);
    if (error == 0) {
      folder.timesKept = true;
    } else if (f == 0) {
      tree_.rootFailure = why;
    } else {
      Entry& e = tree_.entries[folder.entry];
      Fail(e, why);
      console_.Done(e);
    }
  }
  if (f == 0) return;  // the caller's
  if (s.sourceFd >= 0) close(s.sourceFd);
  if (s.targetFd >= 0) close(s.targetFd);
  s.sourceFd = s.targetFd = -1;
}

void Run::Fail(Entry& e, const std::string& why) {
  e.outcome = Outcome::Failed;
  e.message = why;
}

void Run::ConvertDocument(Entry& e, Worker& worker) {
  const size_t f = e.folder;
  const FolderState& folder = folders_[f];  // open while this document uses it
  const std::string below = Enter(f) ? "" : folder.below;
  if (!below.empty() || IsTemporaryName(e.target.c_str())) {
    Fail(e, below.empty() ? "its name is kept for the temporary files of docconv-tree" : below);
    Release(f);
    console_.Done(e);
    return;
  }
  if (!options_.force && !folder.made && IsUpToDate(folder.targetFd, e, folder.device.timeUnit)) {
    e.outcome = Outcome::UpToDate;
    e.message = "up to date";
    Release(f);
    console_.Done(e);
    return;
  }
  TestPause("open", e.rel);
  Job job;
  job.sourceFolder = folder.sourceFd;
  job.sourceName = e.name.c_str();
  job.device = e.device;
  job.inode = e.inode;
  job.targetFolder = folder.targetFd;
  job.tmpfile = folder.device.tmpfile;
  // A private document gets a private target.
  job.mode = e.mode & 0666;
  job.readBuffer = worker.buffers.get();
  job.writeBuffer = worker.buffers.get() + HostBufferBytes;
  RunJob(job);
  std::string message;
  bool converted = Judge(job, &message);
  if (converted) {
    // Set last: nothing is written to the temporary after it.
    const int error = KeepTimes(job.temp.fd, job.atime, job.mtime);
    if (error != 0) {
      converted = false;
      message = std::string("cannot keep its dates: ") + strerror(error);
    }
  }
  if (!converted) {
    DiscardTemporary(folder.targetFd, &job.temp);
    // A conversion a stop abandoned stays as it was: not converted.
    if (!job.interrupted) Fail(e, message);
    Release(f);
    if (!job.interrupted) console_.Done(e);
    return;
  }
  e.message = message;
  Placement p;
  p.entry = static_cast<size_t>(&e - tree_.entries.data());
  p.sourceRel = e.rel;
  p.folderFd = folder.targetFd;
  p.name = e.target;
  p.targetRel = e.targetRel;
  p.temp = job.temp;
  p.atime = job.atime;
  p.mtime = job.mtime;
  placer_.Hand(std::move(p));
}

void Run::Placed(Placement& p) {
  Entry& e = tree_.entries[p.entry];
  if (p.placed) {
    e.outcome = Outcome::Converted;
  } else {
    DiscardTemporary(p.folderFd, &p.temp);
    Fail(e, p.why);
  }
  Release(e.folder);
  console_.Done(e);
}

void Run::Work(Worker& worker) {
  for (;;) {
    size_t task;
    std::string taken;
    {
      // Tasks are taken, and targets claimed, in walk order.
      std::lock_guard<std::mutex> lock(dispatch_);
      task = Interrupted ? tasks_.size() : next_++;
      if (task >= tasks_.size()) break;
      const Entry& e = tree_.entries[tasks_[task]];
      if (e.kind == Kind::Document && Enter(e.folder)) {
        ClaimTarget(e.targetRel, folders_[e.folder].device.foldsCase, e.rel, &taken);
      }
    }
    Entry& e = tree_.entries[tasks_[task]];
    if (e.kind != Kind::Document) {
      if (!Enter(e.self)) {
        Fail(e, folders_[e.self].why);
        console_.Done(e);
      }
    } else if (!taken.empty()) {
      Fail(e, taken);
      Release(e.folder);
      console_.Done(e);
    } else {
      ConvertDocument(e, worker);
    }
  }
  std::lock_guard<std::mutex> lock(mutex_);
  ++finished_;
  wake_.notify_all();
}

void* Run::Main(void* self) {
  Worker& worker = *static_cast<Worker*>(self);
  worker.run->Work(worker);
  return nullptr;
}

// How many descriptors the run may hold: the workers' (a document, a
// temporary, and the folders each may open), the batch waiting for its
// sync (a temporary each), and the folders above the one being converted.
struct Budget {
  size_t workers;
  size_t pending;
};

Budget PlanDescriptors(size_t jobs, size_t depth) {
  struct rlimit limit;
  size_t open = 1024;
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    open = static_cast<size_t>(limit.rlim_cur);
  }
  const size_t reserved = 16 + 2 * depth;
  const size_t free = open > reserved ? open - reserved : 0;
  Budget b;
  b.workers = std::max<size_t>(1, std::min(jobs, free / 8));
  const size_t rest = free > 4 * b.workers ? free - 4 * b.workers : 0;
  b.pending = std::max<size_t>(1, std::min<size_t>(rest, 1024));
  return b;
}

bool Run::Go(std::string* refused) {
  // What the walk settled is told first.
  for (const Entry& e : tree_.entries) {
    if (e.outcome != Outcome::Pending) console_.Done(e);
  }
  size_t documents = 0, depth = 0;
  for (size_t i = 0; i < tree_.entries.size(); ++i) {
    const Entry& e = tree_.entries[i];
    if (e.outcome != Outcome::Pending) continue;
    if (e.kind == Kind::Document) ++documents;
    tasks_.push_back(i);
    ++folders_[e.folder].uses;
    depth =
        std::max<size_t>(depth, static_cast<size_t>(std::count(e.rel.begin(), e.rel.end(), '/')));
  }
  folders_[0].device = PrepareTargetFolder(folders_[0].targetFd, plan_.targetExists);
  folders_[0].made = !plan_.targetExists;
  // One document's target folder is no counterpart of its folder.
  folders_[0].keepTimes = !plan_.single && !tree_.folders[0].fileSystemRoot &&
                          !IsFileSystemRoot(folders_[0].targetFd, -1);
  folders_[0].ready.store(true);
  if (tasks_.empty()) {
    Leave(0);
    return !Interrupted;
  }

  const Budget budget = PlanDescriptors(
      std::min(static_cast<size_t>(options_.jobs), std::max<size_t>(documents, 1)), depth);
  if (!placer_.Start(options_.sync, budget.pending, [this](Placement& p) { Placed(p); })) {
    *refused = std::string("cannot start a thread: ") + strerror(errno);
    return false;
  }
  // Signals reach the main thread only: the workers go on until they see
  // the flag its handler sets.
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &old);
  std::vector<std::unique_ptr<Worker>> workers;
  int error = 0;
  for (size_t i = 0; i < budget.workers; ++i) {
    auto worker = std::make_unique<Worker>();
    worker->run = this;
    worker->buffers.reset(new (std::nothrow) uint8_t[2 * HostBufferBytes]);
    if (!worker->buffers) {
      error = ENOMEM;
      break;
    }
    error = pthread_create(&worker->thread, nullptr, Main, worker.get());
    if (error != 0) break;
    workers.push_back(std::move(worker));
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (workers.empty()) {
    placer_.Finish();
    *refused = std::string("cannot start a thread: ") + strerror(error);
    return false;
  }
  if (workers.size() < std::min(static_cast<size_t>(options_.jobs), documents)) {
    fprintf(stderr, "%s: only %zu conversions at once, not %d: %s\n", Program, workers.size(),
            options_.jobs, error != 0 ? strerror(error) : "too few file descriptors allowed");
  }
  {
    std::unique_lock<std::mutex> lock(mutex_);
    while (finished_ < workers.size()) {
      wake_.wait_for(lock, std::chrono::milliseconds(100));
      console_.Draw(false);
    }
  }
  for (const auto& worker : workers) pthread_join(worker->thread, nullptr);
  placer_.Finish();
  // Folders still open were not done with (a stop), or had nothing inside
  // to do; the root is left last.
  for (size_t f = folders_.size(); f-- > 0;) {
    if (f == 0 || folders_[f].targetFd >= 0) Leave(f);
  }
  console_.Draw(true);
  console_.Clear();
  return !Interrupted;
}

}  // namespace

bool ConvertAll(const Options& o, const Plan& plan, Tree& tree, int targetFd, Console& console,
                std::string* refused) {
  Run run(o, plan, tree, targetFd, console);
  return run.Go(refused);
}

}  // namespace tree
