// Folders opened from their parent's descriptor without following links,
// and the bounded path of them that the walks before any work go by.
#include "tools/docconv-tree/folders.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/resource.h>
#include <unistd.h>

#include "tools/docconv-tree/system.h"

namespace tree {

int OpenQuietly(int folderFd, const char* name, int flags) {
  int fd = Sys.openat(folderFd, name, flags | O_NOATIME, 0);
  // Not the owner's, nor root's: opened as any reader would.
  if (fd < 0 && errno == EPERM) fd = Sys.openat(folderFd, name, flags, 0);
  return fd;
}

int OpenFolderAt(int parentFd, const char* name, bool quietly) {
  const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  const int fd =
      quietly ? OpenQuietly(parentFd, name, flags) : Sys.openat(parentFd, name, flags, 0);
  if (fd >= 0 || errno != ENOTDIR) return fd;
  struct stat info;
  const bool link =
      Sys.fstatat(parentFd, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
  errno = link ? ELOOP : ENOTDIR;
  return -1;
}

size_t DescriptorsLeft() {
  struct rlimit limit;
  size_t allowed = 1024;
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    allowed = static_cast<size_t>(limit.rlim_cur);
  }
  // Counted one by one, not from /proc/self/fd, whose listing would read a
  // folder behind the run's back. Above a few thousand the count no longer
  // matters: the run never plans to hold that many.
  size_t held = 0;
  for (int fd = 0; fd < 4096 && static_cast<size_t>(fd) < allowed; ++fd) {
    held += fcntl(fd, F_GETFD) >= 0;
  }
  return allowed > held ? allowed - held : 0;
}

FolderPath::FolderPath(int rootFd, size_t limit, bool quietly)
    : root_(rootFd), limit_(limit < 1 ? 1 : limit), quietly_(quietly) {}

FolderPath::~FolderPath() {
  while (!steps_.empty()) Up();
}

void FolderPath::Hold(size_t step, int fd) {
  steps_[step].fd = fd;
  ++open_;
  if (step < lowestOpen_) lowestOpen_ = step;
  // The folders nearest the root are needed again last: theirs go first.
  while (open_ > limit_) {
    while (steps_[lowestOpen_].fd < 0) ++lowestOpen_;
    if (lowestOpen_ == step) break;
    Sys.close(steps_[lowestOpen_].fd);
    steps_[lowestOpen_].fd = -1;
    --open_;
  }
}

bool FolderPath::Down(const std::string& name, const struct stat* identity, struct stat* opened) {
  const int parent = Fd();
  if (parent < 0) return false;
  const int fd = OpenFolderAt(parent, name.c_str(), quietly_);
  if (fd < 0) return false;
  if (Sys.fstat(fd, opened) != 0) {
    const int error = errno;
    Sys.close(fd);
    errno = error;
    return false;
  }
  if (identity != nullptr &&
      (opened->st_dev != identity->st_dev || opened->st_ino != identity->st_ino)) {
    Sys.close(fd);
    errno = ESTALE;
    return false;
  }
  steps_.push_back({name, opened->st_dev, opened->st_ino, identity != nullptr, -1});
  Hold(steps_.size() - 1, fd);
  return true;
}

void FolderPath::Up() {
  Step& top = steps_.back();
  if (top.fd >= 0) {
    Sys.close(top.fd);
    --open_;
  }
  steps_.pop_back();
  if (lowestOpen_ > steps_.size()) lowestOpen_ = steps_.size();
}

int FolderPath::Fd() {
  if (steps_.empty()) return root_;
  if (steps_.back().fd >= 0) return steps_.back().fd;
  return Reopen();
}

// Opens the folders from the nearest one open down to the current one.
int FolderPath::Reopen() {
  size_t from = steps_.size() - 1;
  while (from > 0 && steps_[from - 1].fd < 0) --from;
  for (size_t i = from; i < steps_.size(); ++i) {
    const int parent = i == 0 ? root_ : steps_[i - 1].fd;
    const int fd = OpenFolderAt(parent, steps_[i].name.c_str(), quietly_);
    struct stat info;
    if (fd < 0) return -1;
    if (Sys.fstat(fd, &info) != 0 || (steps_[i].checked && (info.st_dev != steps_[i].device ||
                                                            info.st_ino != steps_[i].inode))) {
      Sys.close(fd);
      errno = ESTALE;
      return -1;
    }
    Hold(i, fd);
  }
  return steps_.back().fd;
}

}  // namespace tree

namespace tree {

void ForEachTargetFolder(
    int rootFd, const Tree& tree,
    const std::function<bool(size_t f, int fd, const struct stat& info)>& visit) {
  FolderPath path(rootFd, std::max<size_t>(4, std::min<size_t>(DescriptorsLeft() / 4, 256)), false);
  // Folders come in walk order, each after the one that holds it; the path
  // goes up to that one first.
  std::vector<size_t> depth(tree.folders.size(), 0);
  std::vector<bool> entered(tree.folders.size(), false);
  entered[0] = true;
  for (size_t f = 1; f < tree.folders.size(); ++f) {
    const size_t parent = tree.folders[f].parent;
    depth[f] = depth[parent] + 1;
    if (!entered[parent]) continue;
    while (path.Depth() > depth[parent]) path.Up();
    struct stat info;
    if (!path.Down(tree.entries[tree.folders[f].entry].name, nullptr, &info)) continue;
    const int fd = path.Fd();
    if (fd >= 0 && visit(f, fd, info)) {
      entered[f] = true;
    } else {
      path.Up();
    }
  }
}

Folders::Folders(Tree& tree, Console& console, Placer& placer, int sourceRoot, int targetRoot,
                 bool targetExisted, bool single, size_t capacity)
    : tree_(tree),
      console_(console),
      placer_(placer),
      states_(tree.folders.size()),
      capacity_(capacity) {
  umask_ = umask(0);
  umask(umask_);
  State& root = states_[0];
  root.fd[SourceSide] = sourceRoot;  // the caller's, never let go
  root.fd[TargetSide] = targetRoot;
  root.fs = TargetFsOf(targetRoot);
  root.made = !targetExisted;
  if (targetExisted) RemoveLeftTemporaries(targetRoot);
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

std::string Reason(const char* what, int error) {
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
                             : Reason("cannot open folder: ", errno);
      if (sourceFd >= 0) Sys.close(sourceFd);
      sourceFd = -1;
    }
    UnpinLocked(SourceSide, p);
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
      if (s.made) placer_.NoteNewEntry(p);
      if (!s.made && errno != EEXIST) {
        why = Reason("cannot create folder: ", errno);
      } else if ((targetFd = OpenFolderAt(parentFd, name, false)) < 0) {
        why = errno == ELOOP     ? "target folder is a symbolic link"
              : errno == ENOTDIR ? "cannot create folder: a file of that name exists"
                                 : Reason("cannot enter folder: ", errno);
      }
      struct stat info;
      if (targetFd >= 0 && (Sys.fstat(targetFd, &info) != 0 ||
                            tree_.sourceFolders.count({info.st_dev, info.st_ino}) > 0)) {
        why = "target folder is a folder of the source tree";
        Sys.close(targetFd);
        targetFd = -1;
      }
      if (targetFd >= 0) {
        s.fs = TargetFsOf(targetFd);
        const size_t known = targetIds_;
        tree_.folders[f].targetId = TargetIdOf(f, info, name);
        // Temporaries left by a killed run are removed once for each target
        // folder, before any of this run's are made there.
        if (!s.made && tree_.folders[f].targetId >= known) RemoveLeftTemporaries(targetFd);
        s.keepTimes = !folder.fileSystemRoot && !IsFileSystemRoot(targetFd, parentFd);
      }
      UnpinLocked(TargetSide, p);
    }
  }
  if (targetFd < 0) {
    s.failed = true;
    s.why = why;
    if (sourceFd >= 0) Sys.close(sourceFd);
  } else {
    Hold(SourceSide, f, sourceFd);
    Hold(TargetSide, f, targetFd);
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
      UnpinLocked(TargetSide, f);
      if (error != 0) reason = strerror(error);
    }
    if (!reason.empty() && !s.made) {
      Note(f, reason);
    } else if (!reason.empty() && f == 0) {
      tree_.rootFailure = what + reason;
    } else if (!reason.empty()) {
      Entry& e = tree_.entries[folder.entry];
      e.outcome = Outcome::Failed;
      e.message = what + reason;
      console_.Done(e);
    }
  }
  if (f != 0) Close(f);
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
  UnpinLocked(side, f);
}

void Folders::UnpinLocked(Side side, size_t f) {
  State& s = states_[f];
  if (s.pins[side] > 0) --s.pins[side];
}

int Folders::PinLocked(Side side, size_t f, std::string* why) {
  State& s = states_[f];
  if (s.fd[side] >= 0) {
    ++s.pins[side];
    if (f != 0) MakeNewest(f);
    return s.fd[side];
  }
  if (!s.ready || s.failed) {
    *why = s.failed ? s.why : "its folder was not entered";
    return -1;
  }
  // Opened again from the nearest folder above it that is open.
  std::vector<size_t> chain;
  size_t g = f;
  for (; states_[g].fd[side] < 0; g = tree_.folders[g].parent) chain.push_back(g);
  ++states_[g].pins[side];
  int parentFd = states_[g].fd[side];
  for (size_t i = chain.size(); i-- > 0;) {
    const size_t c = chain[i];
    const int fd = OpenAgain(side, c, parentFd, why);
    --states_[g].pins[side];
    if (fd < 0) return -1;
    Hold(side, c, fd);
    ++states_[c].pins[side];
    g = c;
    parentFd = fd;
  }
  return parentFd;
}

int Folders::OpenAgain(Side side, size_t f, int parentFd, std::string* why) {
  const Folder& folder = tree_.folders[f];
  const int fd =
      OpenFolderAt(parentFd, tree_.entries[folder.entry].name.c_str(), side == SourceSide);
  struct stat info;
  if (fd < 0 || Sys.fstat(fd, &info) != 0) {
    if (side == TargetSide) {
      *why = Reason("its target folder cannot be opened: ", errno);
    } else {
      *why = errno == ELOOP ? "its folder was replaced by a symbolic link since the tree was read"
             : errno == ENOTDIR ? "its folder was replaced since the tree was read"
                                : Reason("its folder cannot be opened: ", errno);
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

void Folders::Hold(Side side, size_t f, int fd) {
  State& s = states_[f];
  s.fd[side] = fd;
  ++open_;
  MakeNewest(f);
  LetGo();
}

void Folders::Unlink(size_t f) {
  State& s = states_[f];
  if (s.older != None) states_[s.older].newer = s.newer;
  if (s.newer != None) states_[s.newer].older = s.older;
  if (oldest_ == f) oldest_ = s.newer;
  if (newest_ == f) newest_ = s.older;
  s.older = s.newer = None;
}

void Folders::MakeNewest(size_t f) {
  if (newest_ == f) return;
  Unlink(f);
  State& s = states_[f];
  s.older = newest_;
  if (newest_ != None) states_[newest_].newer = f;
  newest_ = f;
  if (oldest_ == None) oldest_ = f;
}

void Folders::Close(size_t f) {
  State& s = states_[f];
  for (int& fd : s.fd) {
    if (fd < 0) continue;
    Sys.close(fd);
    fd = -1;
    --open_;
  }
  Unlink(f);
}

// The least recently used folders that no one holds let go of their
// descriptors, until no more than the capacity are open.
void Folders::LetGo() {
  for (size_t f = oldest_; open_ > capacity_ && f != None;) {
    const size_t next = states_[f].newer;
    if (states_[f].pins[0] == 0 && states_[f].pins[1] == 0) Close(f);
    f = next;
  }
}

}  // namespace tree
