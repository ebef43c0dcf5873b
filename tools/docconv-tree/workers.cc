// The workers: threads that take the folders and documents in walk order,
// each document, unless its target is up to date, converted by the core on
// the worker's own thread (its state is thread-local), then handed to the
// placer. The descriptors the run holds are planned from the limit on open
// files: a few for each worker, the batch waiting for its sync, and a
// fixed number of folders; so any tree converts within any limit, more
// slowly where it is low. Signals reach the main thread only.
#include "tools/docconv-tree/workers.h"

#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "tools/docconv-tree/claims.h"
#include "tools/docconv-tree/console.h"
#include "tools/docconv-tree/dates.h"
#include "tools/docconv-tree/document.h"
#include "tools/docconv-tree/folder_path.h"
#include "tools/docconv-tree/folders.h"
#include "tools/docconv-tree/hooks.h"
#include "tools/docconv-tree/placer.h"
#include "tools/docconv-tree/stop.h"

namespace tree {
namespace {

void Fail(Entry& e, const std::string& why) {
  e.outcome = Outcome::Failed;
  e.message = why;
}

class Pool;

struct Worker {
  Pool* pool;
  std::unique_ptr<uint8_t[]> buffers;
  pthread_t thread;
};

// How many descriptors each part of the run may hold.
struct Budget {
  size_t workers;  // each: a document, its temporary, and its folder on both sides
  size_t pending;  // converted documents waiting for their sync: a temporary each
  size_t folders;  // descriptors of folders held open at most
};

Budget PlanDescriptors(size_t jobs) {
  // Kept free: the probe's file, a listing of a folder being cleaned, the
  // placer's folder, and what the C library may open.
  constexpr size_t Spare = 12;
  constexpr size_t MostPending = 128;
  constexpr size_t MostFolders = 64;
  const size_t left = DescriptorsLeft();
  const size_t free = left > Spare ? left - Spare : 0;
  Budget b;
  // A worker needs four; the folders being entered need six more.
  b.workers = std::max<size_t>(1, std::min(jobs, free > 8 ? (free - 8) / 4 : 0));
  const size_t rest = free > 4 * b.workers + 6 ? free - 4 * b.workers - 6 : 0;
  b.pending = std::max<size_t>(1, std::min(rest / 2, MostPending));
  const size_t extra = rest > b.pending ? rest - b.pending : 0;
  b.folders = 2 * b.workers + 6 + std::min(extra, MostFolders);
  return b;
}

class Pool {
 public:
  Pool(const Options& o, const Plan& plan, Tree& tree, int targetFd, Console& console)
      : options_(o), plan_(plan), tree_(tree), targetFd_(targetFd), console_(console) {}

  bool Go(std::string* refused);

 private:
  static void* Main(void* self);
  void Work(Worker& worker);
  void Convert(Entry& e, Worker& worker);
  void Placed(Placement& p);
  void Finish(Entry& e);

  const Options& options_;
  const Plan& plan_;
  Tree& tree_;
  int targetFd_;
  Console& console_;
  std::unique_ptr<Folders> folders_;
  std::vector<size_t> tasks_;  // the folders and documents to be done, in walk order
  std::mutex dispatch_;        // guards next_
  size_t next_ = 0;
  std::mutex mutex_;  // guards finished_
  size_t finished_ = 0;
  std::condition_variable wake_;
  Placer placer_;
};

// A document is done with: its folder's use ends, and it is shown.
void Pool::Finish(Entry& e) {
  folders_->Release(e.folder);
  console_.Done(e);
}

void Pool::Convert(Entry& e, Worker& worker) {
  const size_t f = e.folder;
  const Folders::State& folder = folders_->Of(f);
  if (folder.failed || IsTemporaryName(e.target.c_str())) {
    Fail(e,
         folder.failed ? folder.below : "its name is kept for the temporary files of docconv-tree");
    Finish(e);
    return;
  }
  // A stream is read from its descriptor, in no folder.
  const bool stream = plan_.sourceStream >= 0;
  std::string why;
  const int targetFd = folders_->Pin(TargetSide, f, &why);
  const int sourceFd = targetFd < 0 || stream ? -1 : folders_->Pin(SourceSide, f, &why);
  if (targetFd < 0 || (sourceFd < 0 && !stream)) {
    if (targetFd >= 0) folders_->Unpin(TargetSide, f);
    Fail(e, why);
    Finish(e);
    return;
  }
  const auto unpin = [&] {
    if (!stream) folders_->Unpin(SourceSide, f);
    folders_->Unpin(TargetSide, f);
  };
  // A stream has no time to be up to date with.
  if (!options_.force && !folder.made && !stream) {
    Settle(e, TargetStanding(targetFd, e, folder.fs.timeUnit, options_.to == Format::Target));
    if (e.outcome != Outcome::Pending) {
      unpin();
      Finish(e);
      return;
    }
  }
  if (!PauseAt().empty()) TestPause("open", tree_.Path(e));
  Job job;
  job.document = &e;
  job.sourceFolder = sourceFd;
  job.sourceStream = plan_.sourceStream;
  job.targetFolder = targetFd;
  job.tmpfile = folder.fs.tmpfile;
  job.text = options_.to == Format::Text;
  job.readBuffer = worker.buffers.get();
  job.writeBuffer = worker.buffers.get() + HostBufferBytes;
  std::string message;
  const bool converted = ConvertDocument(job, &message);
  if (!converted) {
    unpin();
    // A conversion a stop abandoned stays as it was: not converted.
    if (job.interrupted) {
      folders_->Release(f);
    } else {
      Fail(e, message);
      Finish(e);
    }
    return;
  }
  unpin();
  e.message = message;
  Placement p;
  p.entry = tree_.IndexOf(e);
  p.folder = f;
  p.temp = job.temp;
  p.atime = job.atime;
  p.mtime = job.mtime;
  placer_.Hand(std::move(p));
}

void Pool::Placed(Placement& p) {
  Entry& e = tree_.entries[p.entry];
  if (p.placed) {
    e.outcome = Outcome::Converted;
  } else {
    Fail(e, p.why);
  }
  Finish(e);
}

void Pool::Work(Worker& worker) {
  for (;;) {
    size_t task;
    std::string taken;
    {
      // Tasks are taken, and targets claimed, in walk order.
      std::lock_guard<std::mutex> lock(dispatch_);
      task = Interrupted ? tasks_.size() : next_++;
      if (task >= tasks_.size()) break;
      const Entry& e = tree_.entries[tasks_[task]];
      if (e.kind == Kind::Document && folders_->Enter(e.folder)) {
        ClaimTarget(tree_, tree_.folders[e.folder].targetId, e.target,
                    folders_->Of(e.folder).fs.foldsCase, tasks_[task], &taken);
      }
    }
    Entry& e = tree_.entries[tasks_[task]];
    if (e.kind != Kind::Document) {
      if (!folders_->Enter(e.self)) {
        Fail(e, folders_->Of(e.self).why);
        console_.Done(e);
      }
      folders_->Release(e.folder);
    } else if (!taken.empty()) {
      Fail(e, taken);
      Finish(e);
    } else {
      Convert(e, worker);
    }
  }
  std::lock_guard<std::mutex> lock(mutex_);
  ++finished_;
  wake_.notify_all();
}

void* Pool::Main(void* self) {
  Worker& worker = *static_cast<Worker*>(self);
  worker.pool->Work(worker);
  return nullptr;
}

bool Pool::Go(std::string* refused) {
  // What the walk settled is told first.
  for (const Entry& e : tree_.entries) {
    if (e.outcome != Outcome::Pending) console_.Done(e);
  }
  size_t documents = 0;
  for (size_t i = 0; i < tree_.entries.size(); ++i) {
    const Entry& e = tree_.entries[i];
    if (e.outcome != Outcome::Pending) continue;
    if (e.kind == Kind::Document) ++documents;
    tasks_.push_back(i);
  }
  const Budget budget =
      PlanDescriptors(std::min(static_cast<size_t>(options_.jobs), std::max<size_t>(documents, 1)));
  folders_ = std::make_unique<Folders>(tree_, console_, placer_, plan_.sourceFd, targetFd_,
                                       plan_.targetExists, plan_.single, budget.folders);
  for (const size_t i : tasks_) folders_->AddUse(tree_.entries[i].folder);
  if (tasks_.empty()) {
    folders_->LeaveAll();
    return !Interrupted;
  }
  if (!placer_.Start(options_.sync, budget.pending, tree_, *folders_,
                     [this](Placement& p) { Placed(p); })) {
    *refused = std::string("cannot start a thread: ") + strerror(errno);
    return false;
  }
  // The workers go on until they see the flag the handler sets.
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &old);
  std::vector<std::unique_ptr<Worker>> workers;
  int error = 0;
  for (size_t i = 0; i < budget.workers; ++i) {
    auto worker = std::make_unique<Worker>();
    worker->pool = this;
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
    console_.Note(std::string("only ") + std::to_string(workers.size()) +
                  " conversions at once, not " + std::to_string(options_.jobs) + ": " +
                  (error != 0 ? strerror(error) : "too few file descriptors allowed"));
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
  folders_->LeaveAll();  // those a stop left entered, the root last
  console_.Draw(true);
  console_.Clear();
  return !Interrupted;
}

}  // namespace

bool ConvertAll(const Options& o, const Plan& plan, Tree& tree, int targetFd, Console& console,
                std::string* refused) {
  Pool pool(o, plan, tree, targetFd, console);
  return pool.Go(refused);
}

}  // namespace tree
