// The placer: converted documents get their names at once with --no-sync;
// otherwise in batches on a thread of its own, each batch's data synced to
// disk before any of it gets a name, and the folders synced after. Writing
// back starts as each conversion ends, so the sync mostly finds it done.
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

#include "tools/docconv-tree/tree.h"

namespace tree {
namespace {

// Batches of this many documents or more on one file system are synced by
// one syncfs; smaller ones by one fdatasync for each.
constexpr size_t SyncfsBatch = 16;

}  // namespace

bool Placer::Start(bool sync, size_t maxPending, Done done) {
  sync_ = sync;
  maxPending_ = maxPending < 1 ? 1 : maxPending;
  batch_ = maxPending_ / 2 < 1 ? 1 : (maxPending_ / 2 > 256 ? 256 : maxPending_ / 2);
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

void Placer::Hand(Placement p) {
  if (!sync_) {
    PlaceTarget(p);
    done_(p);
    return;
  }
  // Writing back starts now, so that the sync of the batch finds it done.
  sync_file_range(p.temp.fd, 0, 0, SYNC_FILE_RANGE_WRITE);
  std::unique_lock<std::mutex> lock(mutex_);
  space_.wait(lock, [this] { return pending_.size() + folders_.size() < maxPending_; });
  pending_.push_back(std::move(p));
  if (pending_.size() >= batch_) wake_.notify_one();
}

void Placer::NoteNewEntry(int folderFd) {
  if (!sync_) return;
  const int fd = fcntl(folderFd, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) {
    fsync(folderFd);
    return;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  space_.wait(lock, [this] { return pending_.size() + folders_.size() < maxPending_; });
  folders_.push_back(fd);
  if (folders_.size() >= batch_) wake_.notify_one();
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
    std::vector<int> folders;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      // A batch is due when it is full, or has waited a while, or at the end.
      wake_.wait_for(lock, std::chrono::milliseconds(500), [this] {
        return finishing_ || pending_.size() >= batch_ || folders_.size() >= batch_;
      });
      if (pending_.empty() && folders_.empty()) {
        if (finishing_) return;
        continue;
      }
      batch.swap(pending_);
      folders.swap(folders_);
    }
    space_.notify_all();
    Commit(batch, folders);
  }
}

void Placer::Commit(std::vector<Placement>& batch, std::vector<int>& newEntries) {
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
    int error = whole && syncfs(placements.front()->temp.fd) != 0 ? errno : 0;
    for (Placement* p : placements) {
      if (!whole && fdatasync(p->temp.fd) != 0) error = errno;
      if (error != 0) {
        p->why = std::string("not written to disk: ") + strerror(error);
        if (!whole) error = 0;
      } else {
        PlaceTarget(*p);
      }
    }
  }
  // Then the names: of the targets, and of the folders made.
  std::set<int> folders(newEntries.begin(), newEntries.end());
  for (const Placement& p : batch) {
    if (p.placed) folders.insert(p.folderFd);
  }
  std::map<int, int> failedFolders;
  for (const int fd : folders) {
    if (fsync(fd) != 0) failedFolders[fd] = errno;
  }
  for (const int fd : newEntries) close(fd);
  for (Placement& p : batch) {
    const auto failed = failedFolders.find(p.folderFd);
    if (p.placed && failed != failedFolders.end()) {
      p.placed = false;
      p.why = std::string("converted, but its name was not written to disk: ") +
              strerror(failed->second);
    }
    done_(p);
  }
}

}  // namespace tree
