// The workers: threads that take the folders and documents in walk order,
// each document, unless its target is up to date, converted by the core on
// the worker's own thread (its state is thread-local), then handed to the
// placer. The descriptors the run holds are planned from the limit on open
// files: a few for each worker, the batch waiting for its sync, and a
// fixed number of folders; so any tree converts within any limit, more
// slowly where it is low. Stop signals reach the main thread only; the
// workers, and the placer's thread, are woken at a stop, so that one that
// waits on a stream (a source whose writer stalls, standard output whose
// reader reads nothing) ends its wait.
#include "tools/docconv-tree/workers.h"

#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "tools/docconv-tree/claims.h"
#include "tools/docconv-tree/console.h"
#include "tools/docconv-tree/dates.h"
#include "tools/docconv-tree/digest.h"
#include "tools/docconv-tree/document.h"
#include "tools/docconv-tree/folder_path.h"
#include "tools/docconv-tree/folders.h"
#include "tools/docconv-tree/hooks.h"
#include "tools/docconv-tree/placer.h"
#include "tools/docconv-tree/run_state.h"
#include "tools/docconv-tree/stop.h"
#include "tools/docconv-tree/task.h"

namespace tree {
namespace {

class Pool;

struct Worker {
  Pool* pool;
  std::unique_ptr<uint8_t[]> buffers;
  Digest documentDigest{DigestKind::Sha256}, targetDigest{DigestKind::Sha256};
  Digest targetSha512Digest{DigestKind::Sha512};
  pthread_t thread;
  std::condition_variable claimed;  // woken when its claim was made for it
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
  Pool(Run& run, int targetFd, Console& console)
      : run_(run),
        options_(run.options),
        plan_(run.plan),
        tree_(run.tree),
        targetFd_(targetFd),
        console_(console),
        placer_(run.tree, run.claims, run.temporaries, run.hooks) {}

  bool Go(std::string* refused);

 private:
  static void* Main(void* self);
  void Work(Worker& worker);
  void Placed(Placement& p);
  struct Request;
  bool ClaimInTurn(Worker& worker, size_t ticket, const std::function<bool()>& claim);
  void PassTurn(size_t ticket);
  void Advance();
  Setting setting() { return {run_, *folders_, placer_, console_}; }

  Run& run_;
  const Options& options_;
  const Plan& plan_;
  Tree& tree_;
  int targetFd_;
  Console& console_;
  std::unique_ptr<Folders> folders_;
  std::vector<size_t> tasks_;  // the folders and documents to be done, in walk order
  std::mutex dispatch_;        // guards next_
  size_t next_ = 0;            // the next task, its ticket
  std::mutex turnMutex_;       // guards turn_, passed_ and requests_
  size_t turn_ = 0;            // the ticket whose turn it is to claim
  std::vector<bool> passed_;   // the tickets passed
  // The claims waiting for their turn: a few at most, one for each worker.
  std::vector<Request*> requests_;
  std::mutex mutex_;  // guards finished_
  size_t finished_ = 0;
  std::condition_variable wake_;
  Placer placer_;
  std::atomic<int> placerThread_{0};  // woken at a stop, once it placed one
};

void Pool::Placed(Placement& p) {
  // On the placer's thread, which tells the document done, and may wait on
  // standard output for it.
  if (const int thread = WakeAtStop()) placerThread_ = thread;
  Entry& e = tree_.entries[p.entry];
  if (p.placed) {
    e.outcome = p.done;
    e.fixity.targetSize = p.keptSize;
    e.fixity.targetMtime = p.keptMtime;
    e.fixity.convertedNs = p.placedNs;
  } else {
    Fail(e, p.why);
    // What the record knew of its target is no longer so.
    e.fixity.replaced = p.named;
  }
  FinishDocument(setting(), e);
}

// A claim waiting for its turn. Whichever thread moves the turn on to it
// makes it, so that a run of claims is made by one thread at once rather
// than handed from thread to thread, each waking the next.
struct Pool::Request {
  size_t ticket;
  const std::function<bool()>* claim;
  Worker* worker;
  bool done;
  bool result;
};

// Makes the claim once every ticket before this one has passed (or at a
// stop), and passes the ticket.
bool Pool::ClaimInTurn(Worker& worker, size_t ticket, const std::function<bool()>& claim) {
  std::unique_lock<std::mutex> lock(turnMutex_);
  Request request{ticket, &claim, &worker, false, false};
  requests_.push_back(&request);
  Advance();
  while (!request.done && !Interrupted) {
    worker.claimed.wait_for(lock, std::chrono::milliseconds(100));
  }
  if (!request.done) {
    requests_.erase(std::find(requests_.begin(), requests_.end(), &request));
    passed_[ticket] = true;
    return claim();
  }
  return request.result;
}

// A ticket passes once, in any order.
void Pool::PassTurn(size_t ticket) {
  std::lock_guard<std::mutex> lock(turnMutex_);
  if (passed_[ticket]) return;
  passed_[ticket] = true;
  Advance();
}

// Moves the turn on over the tickets passed, making the claims met on the
// way.
void Pool::Advance() {
  while (turn_ < passed_.size()) {
    if (!passed_[turn_]) {
      const auto waiting = std::find_if(requests_.begin(), requests_.end(),
                                        [&](const Request* r) { return r->ticket == turn_; });
      if (waiting == requests_.end()) return;
      Request& r = **waiting;
      requests_.erase(waiting);
      r.result = (*r.claim)();
      r.done = true;
      passed_[turn_] = true;
      r.worker->claimed.notify_one();
    }
    ++turn_;
  }
}

void Pool::Work(Worker& worker) {
  for (;;) {
    size_t ticket;
    {
      std::lock_guard<std::mutex> lock(dispatch_);
      ticket = Interrupted ? tasks_.size() : next_++;
    }
    if (ticket >= tasks_.size()) break;
    const size_t index = tasks_[ticket];
    Entry& e = tree_.entries[index];
    if (e.kind != Kind::File) {
      PassTurn(ticket);
      folders_->Enter(e.self);  // a failure is told as it is entered
      folders_->Release(e.folder);
      continue;
    }
    folders_->Enter(e.folder);
    // Documents are looked at side by side, and claim their targets one
    // after another in walk order, so that the earlier always wins.
    const WorkerTools tools{worker.buffers.get(), &worker.documentDigest, &worker.targetDigest,
                            &worker.targetSha512Digest};
    TakeDocument(setting(), e, tools, [&](std::string* why) {
      return ClaimInTurn(worker, ticket, [&] {
        return run_.claims.ClaimTarget(tree_.folders[e.folder].targetId, e.target,
                                       folders_->Of(e.folder).fs.foldsCase, index, why);
      });
    });
    PassTurn(ticket);  // where it ended before its claim
  }
  std::lock_guard<std::mutex> lock(mutex_);
  ++finished_;
  wake_.notify_all();
}

void* Pool::Main(void* self) {
  Worker& worker = *static_cast<Worker*>(self);
  const int thread = WakeAtStop();
  worker.pool->Work(worker);
  StopWaking(thread);
  return nullptr;
}

bool Pool::Go(std::string* refused) {
  // What the walk settled is told first, and recorded: skipped, left out,
  // failed before any work, gone.
  for (const Entry& e : tree_.entries) {
    if (e.outcome == Outcome::Pending) continue;
    run_.record.Note(tree_, e);
    console_.Done(e);
  }
  size_t documents = 0;
  for (size_t i = 0; i < tree_.entries.size(); ++i) {
    const Entry& e = tree_.entries[i];
    if (e.outcome != Outcome::Pending) continue;
    if (e.kind == Kind::File) ++documents;
    tasks_.push_back(i);
  }
  const Budget budget =
      PlanDescriptors(std::min(static_cast<size_t>(options_.jobs), std::max<size_t>(documents, 1)));
  folders_ = std::make_unique<Folders>(
      tree_, console_, run_.fileSystems, run_.temporaries,
      [this](size_t f) { placer_.NoteNewEntry(f); }, plan_.sourceFd, targetFd_, plan_.targetExists,
      plan_.single, budget.folders);
  for (const size_t i : tasks_) folders_->AddUse(tree_.entries[i].folder);
  passed_.assign(tasks_.size(), false);
  if (tasks_.empty()) {
    folders_->LeaveAll();
    return !Interrupted;
  }
  // The workers, and the placer's thread, go on until they see the flag
  // the handler sets.
  sigset_t old;
  BlockAllButWakeUp(&old);
  if (!placer_.Start(options_.sync, budget.pending, *folders_,
                     [this](Placement& p) { Placed(p); })) {
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    *refused = std::string("cannot start a thread: ") + strerror(errno);
    return false;
  }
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
    StopWaking(placerThread_);
    *refused = std::string("cannot start a thread: ") + strerror(error);
    return false;
  }
  if (workers.size() < std::min(static_cast<size_t>(options_.jobs), documents)) {
    console_.Note(std::string("only ") + std::to_string(workers.size()) +
                  (workers.size() == 1 ? " conversion" : " conversions") + " at once, not " +
                  std::to_string(options_.jobs) + ": " +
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
  StopWaking(placerThread_);
  folders_->LeaveAll();  // those a stop left entered, the root last
  console_.Draw(true);
  console_.Clear();
  return !Interrupted;
}

}  // namespace

bool ConvertAll(Run& run, int targetFd, Console& console, std::string* refused) {
  Pool pool(run, targetFd, console);
  return pool.Go(refused);
}

}  // namespace tree
