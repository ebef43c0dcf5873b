// The placer: converted documents get their names at once with --no-sync;
// otherwise in batches on a thread of its own, each batch's data synced to
// disk before any of it gets a name, and the folders synced after. Writing
// back starts as each conversion ends, so the sync mostly finds it done. A
// document waiting in a batch holds its temporary's descriptor alone: its
// folder is opened again, through the run's folders, when it is named.
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <string.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "tools/docconv-tree/folders.h"
#include "tools/docconv-tree/system.h"
#include "tools/docconv-tree/tree.h"

namespace tree {
namespace {

// Batches of this many documents or more on one file system are synced by
// one syncfs; smaller ones by one fdatasync for each.
constexpr size_t SyncfsBatch = 16;

// Two seconds before the document's: a time that no precision a file
// system keeps makes equal to the document's own, nor later than it.
struct timespec Unmatched(struct timespec mtime) {
  mtime.tv_sec -= 2;
  return mtime;
}

}  // namespace

bool Placer::Start(bool sync, size_t maxPending, const Tree& tree, Folders& folders, Done done) {
  sync_ = sync;
  maxPending_ = maxPending < 1 ? 1 : maxPending;
  batch_ = maxPending_ / 2 < 1 ? 1 : (maxPending_ / 2 > 256 ? 256 : maxPending_ / 2);
  tree_ = &tree;
  folders_ = &folders;
  done_ = std::move(done);
  if (!sync_) return true;
  const int error = pthread_create(&thread_, nullptr, Main, this);
  if (error != 0) {
    errno = error;
    return false;
  }
  started_ = true;
  return true;
}

void* Placer::Main(void* self) {
  static_cast<Placer*>(self)->Loop();
  return nullptr;
}

// Names one document in its target folder; a temporary that did not get
// its name is removed.
void Placer::PlaceOne(Placement& p) {
  const int fd = folders_->Pin(TargetSide, p.folder, &p.why);
  if (fd >= 0 && !PlaceTarget(*tree_, p, fd)) DiscardTemporary(fd, &p.temp);
  if (fd >= 0) folders_->Unpin(TargetSide, p.folder);
}

void Placer::Hand(Placement p) {
  if (!sync_) {
    PlaceOne(p);
    if (p.temp.fd >= 0) Sys.close(p.temp.fd);
    p.temp.fd = -1;
    done_(p);
    return;
  }
  // Writing back starts now, so that the sync of the batch finds it done.
  sync_file_range(p.temp.fd, 0, 0, SYNC_FILE_RANGE_WRITE);
  std::unique_lock<std::mutex> lock(mutex_);
  space_.wait(lock, [this] { return pending_.size() + committing_ < maxPending_; });
  pending_.push_back(std::move(p));
  if (pending_.size() >= batch_) wake_.notify_one();
}

void Placer::NoteNewEntry(size_t f) {
  if (!sync_) return;
  std::lock_guard<std::mutex> lock(mutex_);
  newEntries_.push_back(f);
}

void Placer::Finish() {
  if (!started_) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    finishing_ = true;
  }
  wake_.notify_one();
  pthread_join(thread_, nullptr);
  started_ = false;
}

void Placer::Loop() {
  for (;;) {
    std::vector<Placement> batch;
    std::vector<size_t> folders;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      // A batch is due when it is full, or has waited a while, or at the end.
      wake_.wait_for(lock, std::chrono::milliseconds(500), [this] {
        return finishing_ || pending_.size() >= batch_ || newEntries_.size() >= batch_;
      });
      if (pending_.empty() && newEntries_.empty()) {
        if (finishing_) return;
        continue;
      }
      batch.swap(pending_);
      folders.swap(newEntries_);
      committing_ = batch.size();
    }
    Commit(batch, folders);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      committing_ = 0;
    }
    space_.notify_all();
  }
}

void Placer::Commit(std::vector<Placement>& batch, std::vector<size_t>& newEntries) {
  // The data of every temporary reaches the disk before any gets a name.
  // Its writing back began when its conversion ended. A large batch takes
  // one syncfs for each file system, far cheaper than one fdatasync for
  // each file, each of which flushes the disk's cache; a small one takes
  // fdatasync, which, unlike syncfs, never waits for what other programs
  // have written to the same file system.
  std::map<dev_t, std::vector<Placement*>> byDevice;
  for (Placement& p : batch) byDevice[p.temp.device].push_back(&p);
  for (auto& [device, placements] : byDevice) {
    const bool whole = placements.size() >= SyncfsBatch;
    int error = whole && Sys.syncfs(placements.front()->temp.fd) != 0 ? errno : 0;
    for (Placement* p : placements) {
      if (!whole && Sys.fdatasync(p->temp.fd) != 0) error = errno;
      if (error != 0) {
        p->why = std::string("not written to disk: ") + strerror(error);
        std::string why;
        const int fd = folders_->Pin(TargetSide, p->folder, &why);
        DiscardTemporary(fd, &p->temp);
        if (fd >= 0) folders_->Unpin(TargetSide, p->folder);
        if (!whole) error = 0;
      } else {
        PlaceOne(*p);
      }
    }
  }
  // Then the names: of the targets, and of the folders made.
  std::set<size_t> folders(newEntries.begin(), newEntries.end());
  for (const Placement& p : batch) {
    if (p.placed) folders.insert(p.folder);
  }
  std::map<size_t, std::string> failedFolders;
  for (const size_t f : folders) {
    std::string why;
    const int fd = folders_->Pin(TargetSide, f, &why);
    if (fd >= 0 && Sys.fsync(fd) != 0) why = strerror(errno);
    if (!why.empty()) failedFolders[f] = why;
    if (fd >= 0) folders_->Unpin(TargetSide, f);
  }
  for (Placement& p : batch) {
    const auto failed = failedFolders.find(p.folder);
    if (p.placed && failed != failedFolders.end()) {
      // Its name may not survive a crash: it must not look up to date.
      const struct timespec times[2] = {p.atime, Unmatched(p.mtime)};
      Sys.futimens(p.temp.fd, times);
      p.placed = false;
      p.why = "converted, but its name was not written to disk: " + failed->second;
    }
    if (p.temp.fd >= 0) Sys.close(p.temp.fd);
    p.temp.fd = -1;
    done_(p);
  }
}

}  // namespace tree
