// The placer: converted documents named, in batches synced to disk. A
// temporary gets the target's name by one link or rename in its folder,
// only once its conversion is complete, and never where this run has
// placed another document already: by device and inode, and by its claim
// of that name in its target folder (a FUSE file system may give one file
// a new inode number for each spelling of its name, or even for the same
// one later). Writing back starts as each conversion ends, so the sync
// mostly finds it done.
#include "tools/docconv-tree/placer.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "tools/docconv-tree/claims.h"
#include "tools/docconv-tree/dates.h"
#include "tools/docconv-tree/folders.h"
#include "tools/docconv-tree/hooks.h"
#include "tools/docconv-tree/record/rows.h"
#include "tools/docconv-tree/system.h"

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

// Gives the temporary the target's name where a file is there already, or
// where the temporary has a name: by rename, unless that file is one this
// run placed for another document.
bool Placer::Replace(Placement& p, int folderFd, const std::string& name) {
  std::lock_guard<std::mutex> lock(naming_);
  struct stat info;
  if (Sys.fstatat(folderFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
    if (claims_.IsOthersFile(info.st_dev, info.st_ino, p.entry, &p.why)) return false;
  } else if (errno != ENOENT) {
    p.why = std::string("cannot examine the target: ") + strerror(errno);
    return false;
  }
  if (const int error = temporaries_.Name(folderFd, &p.temp); error != 0) {
    p.why = std::string("not moved into place: ") + strerror(error);
    return false;
  }
  if (hooks_.Pausing()) hooks_.Pause("name", tree_.Path(tree_.entries[p.entry]));
  if (Sys.renameat(folderFd, p.temp.name, folderFd, name.c_str()) != 0) {
    p.why = std::string("not moved into place: ") + strerror(errno);
    return false;
  }
  temporaries_.Renamed(&p.temp);  // its name is now the target's
  p.named = true;
  // Some file systems (fusefat) give a file renamed the time of the
  // rename: the document's are set again.
  if (const int error = KeepTimes(p.temp.fd, p.atime, p.mtime); error != 0) {
    p.why = std::string("converted, but its dates were not kept: ") + strerror(error);
    return false;
  }
  return true;
}

bool Placer::PlaceTarget(Placement& p, int folderFd) {
  const std::string& name = tree_.entries[p.entry].target;
  // The file, too, is claimed first, so that no other document's target
  // replaces it under another name for the same file.
  if (!claims_.ClaimFile(p.temp.device, p.temp.inode, p.entry, &p.why)) return false;
  bool placed = false;
  if (!p.temp.named) {
    // A name that is free needs no look and no lock: the link fails where a
    // file is there, under whatever spelling the file system takes for it.
    const int error = temporaries_.LinkUnnamed(p.temp.fd, folderFd, name.c_str());
    if (error != 0 && error != EEXIST) {
      p.why = std::string("not moved into place: ") + strerror(error);
      claims_.UnclaimFile(p.temp.device, p.temp.inode);
      return false;
    }
    placed = error == 0;
  }
  if (!placed && !Replace(p, folderFd, name)) {
    claims_.UnclaimFile(p.temp.device, p.temp.inode);
    return false;
  }
  p.placed = true;
  struct stat info;
  if (Sys.fstat(p.temp.fd, &info) == 0) {
    p.keptSize = info.st_size;
    p.keptMtime = info.st_mtim;
  }
  p.placedNs = NowNs();
  if (hooks_.Pausing()) hooks_.Pause("named", tree_.Path(tree_.entries[p.entry]));
  return true;
}

bool Placer::Start(bool sync, size_t maxPending, Folders& folders, Done done) {
  sync_ = sync;
  maxPending_ = maxPending < 1 ? 1 : maxPending;
  batch_ = maxPending_ / 2 < 1 ? 1 : (maxPending_ / 2 > 256 ? 256 : maxPending_ / 2);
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
  if (fd >= 0 && !PlaceTarget(p, fd)) temporaries_.Discard(fd, &p.temp);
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
  Sys.syncFileRange(p.temp.fd, 0, 0, SYNC_FILE_RANGE_WRITE);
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
        temporaries_.Discard(fd, &p->temp);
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
      p.named = true;
      p.why = "converted, but its name was not written to disk: " + failed->second;
    }
    if (p.temp.fd >= 0) Sys.close(p.temp.fd);
    p.temp.fd = -1;
    done_(p);
  }
}

}  // namespace tree
