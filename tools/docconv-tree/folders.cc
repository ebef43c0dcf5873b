// The folders of both trees while the run converts.
#include "tools/docconv-tree/folders.h"

#include <errno.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "tools/docconv-tree/console.h"
#include "tools/docconv-tree/dates.h"
#include "tools/docconv-tree/folder_path.h"
#include "tools/docconv-tree/paths.h"
#include "tools/docconv-tree/system.h"
#include "tools/docconv-tree/temporary.h"

namespace tree {

Folders::Folders(Tree& tree, Console& console, TargetFileSystems& fileSystems,
                 Temporaries& temporaries, Made made, int sourceRoot, int targetRoot,
                 bool targetExisted, bool single, size_t capacity)
    : tree_(tree),
      console_(console),
      fileSystems_(fileSystems),
      temporaries_(temporaries),
      made_(std::move(made)),
      states_(tree.folders.size()),
      cache_(tree, capacity, [this](Side side, size_t f, int parentFd, std::string* why) {
        return OpenAgain(side, f, parentFd, why);
      }) {
  umask_ = umask(0);
  umask(umask_);
  cache_.SetRoot(sourceRoot, targetRoot);
  State& root = states_[0];
  root.fs = fileSystems_.Of(targetRoot);
  root.made = !targetExisted;
  if (targetExisted) RemoveLeft(0, targetRoot);
  // One document's target folder is no counterpart of its folder.
  root.keepTimes = !single && !tree.folders[0].fileSystemRoot && !IsFileSystemRoot(targetRoot, -1);
  struct stat info;
  if (Sys.fstat(targetRoot, &info) == 0) byIdentity_[{info.st_dev, info.st_ino}] = 0;
  tree.folders[0].targetId = 0;
  root.ready = true;
}

bool Folders::Enter(size_t f) {
  if (states_[f].ready.load(std::memory_order_acquire)) return !states_[f].failed;
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<size_t> chain;
  for (size_t g = f; !states_[g].ready.load(std::memory_order_relaxed);
       g = tree_.folders[g].parent) {
    chain.push_back(g);
  }
  for (size_t i = chain.size(); i-- > 0;) EnterOne(chain[i]);
  return !states_[f].failed;
}

namespace {

std::string Because(const char* what, int error) {
  return std::string(what) + strerror(error);
}

}  // namespace

// Enters folder f, its parent being entered: opens the source folder and
// checks that it is the one the walk found, then makes the target folder
// where it is missing and enters it, if it is a real folder and none of the
// source tree.
bool Folders::EnterOne(size_t f) {
  State& s = states_[f];
  const Folder& folder = tree_.folders[f];
  const size_t p = folder.parent;
  const State& parent = states_[p];
  const char* name = tree_.entries[folder.entry].name.c_str();
  std::string why;
  int sourceFd = -1;
  if (parent.failed) {
    why = parent.below;
    s.below = parent.below;
  } else if (const int parentFd = PinLocked(SourceSide, p, &why); parentFd >= 0) {
    sourceFd = OpenFolderAt(parentFd, name, true);
    struct stat info;
    if (sourceFd < 0 || Sys.fstat(sourceFd, &info) != 0 || info.st_dev != folder.device ||
        info.st_ino != folder.inode) {
      why = sourceFd >= 0 || errno == ENOTDIR ? "folder replaced since the tree was read"
            : errno == ELOOP ? "folder replaced by a symbolic link since the tree was read"
                             : Because("cannot open folder: ", errno);
      if (sourceFd >= 0) Sys.close(sourceFd);
      sourceFd = -1;
    }
    cache_.Unpin(SourceSide, p);
    if (sourceFd < 0) s.below = "its folder could not be opened";
  }
  int targetFd = -1;
  if (sourceFd >= 0) {
    s.below = "its target folder could not be made";
    const int parentFd = PinLocked(TargetSide, p, &why);
    if (parentFd >= 0) {
      // Made private where the source folder is, and writable by the run
      // until it is left, when it takes the source folder's bits.
      s.made = Sys.mkdirat(parentFd, name, (folder.mode & 0777) | 0700) == 0;
      if (s.made) made_(p);
      if (!s.made && errno != EEXIST) {
        why = Because("cannot create folder: ", errno);
      } else if ((targetFd = OpenFolderAt(parentFd, name, false)) < 0) {
        why = errno == ELOOP     ? "target folder is a symbolic link"
              : errno == ENOTDIR ? "cannot create folder: a file of that name exists"
                                 : Because("cannot enter folder: ", errno);
      }
      struct stat info;
      if (targetFd >= 0 && (Sys.fstat(targetFd, &info) != 0 ||
                            tree_.sourceFolders.count({info.st_dev, info.st_ino}) > 0)) {
        why = "target folder is a folder of the source tree";
        Sys.close(targetFd);
        targetFd = -1;
      }
      if (targetFd >= 0) {
        s.fs = fileSystems_.Of(targetFd);
        const size_t known = targetIds_;
        tree_.folders[f].targetId = TargetIdOf(f, info, name);
        // Temporaries left by a killed run are removed once for each target
        // folder, before any of this run's are made there.
        if (!s.made && tree_.folders[f].targetId >= known) RemoveLeft(f, targetFd);
        s.keepTimes = !folder.fileSystemRoot && !IsFileSystemRoot(targetFd, parentFd);
      }
      cache_.Unpin(TargetSide, p);
    }
  }
  if (targetFd < 0) {
    s.failed = true;
    s.why = why;
    if (sourceFd >= 0) Sys.close(sourceFd);
    // Told before the folder is ready, so before any of its documents'
    // failures that follow from it.
    Entry& e = tree_.entries[folder.entry];
    if (e.outcome == Outcome::Pending) {
      Fail(e, why);
      console_.Done(e);
    }
  } else {
    cache_.Hold(SourceSide, f, sourceFd);
    cache_.Hold(TargetSide, f, targetFd);
  }
  s.ready.store(true, std::memory_order_release);
  ReleaseLocked(f);  // the hold until entered
  return !s.failed;
}

size_t Folders::TargetIdOf(size_t f, const struct stat& info, const std::string& name) {
  const size_t parentId = tree_.folders[tree_.folders[f].parent].targetId;
  const std::pair<size_t, std::string> byName{parentId,
                                              states_[f].fs.foldsCase ? FoldCase(name) : name};
  size_t id = None;
  if (const auto known = byIdentity_.find({info.st_dev, info.st_ino}); known != byIdentity_.end()) {
    id = known->second;
  } else if (const auto named = byName_.find(byName); named != byName_.end()) {
    id = named->second;
  } else {
    id = targetIds_++;
  }
  byIdentity_.emplace(std::make_pair(info.st_dev, info.st_ino), id);
  byName_.emplace(byName, id);
  return id;
}

void Folders::Release(size_t f) {
  if (states_[f].uses.fetch_sub(1, std::memory_order_acq_rel) != 1 || f == 0) return;
  std::lock_guard<std::mutex> lock(mutex_);
  Leave(f);
}

void Folders::ReleaseLocked(size_t f) {
  if (states_[f].uses.fetch_sub(1, std::memory_order_acq_rel) != 1 || f == 0) return;
  Leave(f);
}

// What could not be removed of a killed run's temporaries is said, and is
// no failure: nothing of the run depends on it.
void Folders::RemoveLeft(size_t f, int fd) {
  const std::string why = temporaries_.RemoveLeft(fd);
  if (why.empty()) return;
  const std::string folder =
      f == 0 ? "TARGET_DIR" : "target folder '" + Escape(tree_.PathOfFolder(f)) + "'";
  console_.Note("note: " + folder + ": " + why);
}

void Folders::Note(size_t f, const std::string& why) {
  if (f == 0) {
    tree_.rootNote = why;
  } else {
    console_.Note("note: target folder '" + Escape(tree_.PathOfFolder(f)) +
                  "' keeps its own dates: " + why);
  }
}

// Done with folder f: nothing more is made in its target folder, which
// takes its source folder's permission bits where the run made it, and its
// times where they differ (unless either is the root of a file system,
// whose times are the file system's: a FAT root has none). A folder the
// run did not make and whose times cannot be set is told of, and no
// failure.
void Folders::Leave(size_t f) {
  State& s = states_[f];
  if (s.left) return;
  s.left = true;
  Folder& folder = tree_.folders[f];
  const mode_t bits = folder.mode & 0777 & ~umask_;
  const bool chmod = s.made && bits != (((folder.mode & 0777) | 0700) & ~umask_);
  if (!s.failed && (s.keepTimes || chmod)) {
    std::string reason;  // why it cannot keep them, when not
    const char* what = "cannot keep its dates: ";
    const int fd = PinLocked(TargetSide, f, &reason);
    if (fd >= 0) {
      struct stat info;
      int error = 0;
      if (s.keepTimes && Sys.fstat(fd, &info) == 0 &&
          SameTime(folder.mtime, info.st_mtim, s.fs.timeUnit) &&
          SameTime(folder.atime, info.st_atim, s.fs.timeUnit)) {
        folder.timesKept = true;
      } else if (s.keepTimes) {
        error = KeepTimes(fd, folder.atime, folder.mtime);
        folder.timesKept = error == 0;
      }
      if (error == 0 && chmod && Sys.fchmod(fd, bits) != 0) {
        error = errno;
        what = "cannot keep its permissions: ";
      }
      cache_.Unpin(TargetSide, f);
      if (error != 0) reason = strerror(error);
    }
    if (!reason.empty() && !s.made) {
      Note(f, reason);
    } else if (!reason.empty() && f == 0) {
      tree_.rootFailure = what + reason;
    } else if (!reason.empty()) {
      Entry& e = tree_.entries[folder.entry];
      Fail(e, what + reason);
      console_.Done(e);
    }
  }
  cache_.Close(f);
}

void Folders::LeaveAll() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (size_t f = states_.size(); f-- > 1;) {
    if (states_[f].ready && !states_[f].left) Leave(f);
  }
  Leave(0);
}

int Folders::Pin(Side side, size_t f, std::string* why) {
  std::lock_guard<std::mutex> lock(mutex_);
  return PinLocked(side, f, why);
}

void Folders::Unpin(Side side, size_t f) {
  std::lock_guard<std::mutex> lock(mutex_);
  cache_.Unpin(side, f);
}

int Folders::PinLocked(Side side, size_t f, std::string* why) {
  const State& s = states_[f];
  if (!s.ready || s.failed) {
    *why = s.failed ? s.why : "its folder was not entered";
    return -1;
  }
  return cache_.Pin(side, f, why);
}

int Folders::OpenAgain(Side side, size_t f, int parentFd, std::string* why) {
  const Folder& folder = tree_.folders[f];
  const int fd =
      OpenFolderAt(parentFd, tree_.entries[folder.entry].name.c_str(), side == SourceSide);
  struct stat info;
  if (fd < 0 || Sys.fstat(fd, &info) != 0) {
    if (side == TargetSide) {
      *why = Because("its target folder cannot be opened: ", errno);
    } else {
      *why = errno == ELOOP ? "its folder was replaced by a symbolic link since the tree was read"
             : errno == ENOTDIR ? "its folder was replaced since the tree was read"
                                : Because("its folder cannot be opened: ", errno);
    }
    if (fd >= 0) Sys.close(fd);
    return -1;
  }
  const bool wrong = side == SourceSide
                         ? info.st_dev != folder.device || info.st_ino != folder.inode
                         : tree_.sourceFolders.count({info.st_dev, info.st_ino}) > 0;
  if (wrong) {
    *why = side == SourceSide ? "its folder was replaced since the tree was read"
                              : "its target folder is now a folder of the source tree";
    Sys.close(fd);
    return -1;
  }
  return fd;
}

}  // namespace tree
