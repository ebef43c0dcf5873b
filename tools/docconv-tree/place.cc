// Temporaries and names. Every target is written to a temporary file made
// through its target folder's descriptor: an O_TMPFILE file where the file
// system has them (it has no name, so a killed run leaves nothing), else a
// file of a name that tells it for what it is,
//   .docconv-tree-<16 hexadecimal digits>.tmp
// held locked (flock) while its run lives, so that the next run into that
// folder removes it when the run that made it is gone. A temporary gets the
// target's name by one link or rename in that folder, only once its
// conversion is complete, and never where this run has placed another
// document already: by device and inode, and by its claim of that name in
// its target folder, with ASCII case folded on a file system that folds
// case (a FUSE file system may give one file a new inode number for each
// spelling of its name, or even for the same one later).
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tools/docconv-tree/system.h"
#include "tools/docconv-tree/tree.h"

namespace tree {
namespace {

constexpr char Prefix[] = ".docconv-tree-";
constexpr char Suffix[] = ".tmp";
constexpr size_t Digits = 16;
constexpr size_t NameLength = sizeof Prefix - 1 + Digits + sizeof Suffix - 1;

// How an O_TMPFILE file gets a name: through AT_EMPTY_PATH, which needs a
// capability on older kernels, or through its /proc/self/fd link.
enum class LinkWay { Unknown, EmptyPath, ProcPath };

std::mutex Mutex;  // guards everything below
std::map<dev_t, TargetFs> FileSystems;
std::atomic<LinkWay> Linking{LinkWay::Unknown};         // learnt by the first probe
std::map<std::pair<dev_t, ino_t>, size_t> PlacedFiles;  // to the document's entry
// Claimed names, by target folder and name (folded where the file system
// folds case), to the document's entry.
std::map<std::pair<size_t, std::string>, size_t> ClaimedNames;
std::set<std::string> LiveNames;  // the named temporaries this run holds
bool NoTmpfile = false;
std::string PausePhase, PauseAt_;

uint64_t RandomBits() {
  uint64_t bits;
  if (getrandom(&bits, sizeof bits, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof bits)) {
    return bits;
  }
  static std::atomic<uint64_t> counter{0};
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  uint64_t z = static_cast<uint64_t>(now.tv_nsec) ^ (static_cast<uint64_t>(getpid()) << 32) ^
               (++counter * 0x9E3779B97F4A7C15u);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
  return z ^ (z >> 31);
}

void NewName(char (&name)[40]) {
  snprintf(name, sizeof name, "%s%016llx%s", Prefix, static_cast<unsigned long long>(RandomBits()),
           Suffix);
}

// Gives an O_TMPFILE file a name in the folder; 0, or an errno.
int Link(int fd, int folderFd, const char* name) {
  if (Linking != LinkWay::ProcPath) {
    if (Sys.linkat(fd, "", folderFd, name, AT_EMPTY_PATH) == 0) {
      Linking = LinkWay::EmptyPath;
      return 0;
    }
    if (Linking == LinkWay::EmptyPath || (errno != EPERM && errno != ENOENT && errno != EINVAL)) {
      return errno;
    }
  }
  char path[64];
  snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  if (Sys.linkat(AT_FDCWD, path, folderFd, name, AT_SYMLINK_FOLLOW) != 0) return errno;
  Linking = LinkWay::ProcPath;
  return 0;
}

// Makes a named temporary; called with Mutex held.
int MakeNamedLocked(int folderFd, mode_t mode, char (&name)[40]) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    NewName(name);
    const int fd =
        Sys.openat(folderFd, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0) {
      // Where the file system keeps no locks this fails, and such a file
      // is taken for one left behind by another run: the run that made it
      // then fails to place it, and says so.
      flock(fd, LOCK_EX | LOCK_NB);
      LiveNames.insert(name);
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  return -1;
}

// Learns what the file system of the folder can do, by a probe file made,
// given a time, looked up with its name in capitals, and removed. Called
// with Mutex held.
void Probe(int folderFd, dev_t device) {
  TargetFs found{false, false, 0};
  char name[40];
  int fd = -1;
  if (!NoTmpfile) {
    fd = Sys.openat(folderFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) {
      NewName(name);
      if (Link(fd, folderFd, name) == 0) {
        found.tmpfile = true;
        LiveNames.insert(name);
      } else {
        Sys.close(fd);
        fd = -1;
      }
    }
  }
  if (fd < 0) fd = MakeNamedLocked(folderFd, 0600, name);
  if (fd < 0) return;  // a folder that cannot be written to; another may tell
  found.timeUnit = ProbeTimeUnit(fd);
  char upper[40];
  for (size_t i = 0; i < sizeof name; ++i) {
    upper[i] = name[i] >= 'a' && name[i] <= 'z' ? static_cast<char>(name[i] - 'a' + 'A') : name[i];
  }
  struct stat info;
  found.foldsCase = Sys.fstatat(folderFd, upper, &info, AT_SYMLINK_NOFOLLOW) == 0;
  Sys.unlinkat(folderFd, name, 0);
  LiveNames.erase(name);
  Sys.close(fd);
  FileSystems[device] = found;
}

}  // namespace

void SetUpPlacing() {
  const char* noTmpfile = getenv("DOCCONV_TREE_TEST_NO_TMPFILE");
  NoTmpfile = noTmpfile != nullptr && strcmp(noTmpfile, "1") == 0;
  const char* pause = getenv("DOCCONV_TREE_TEST_PAUSE");
  const char* colon = pause != nullptr ? strchr(pause, ':') : nullptr;
  if (colon != nullptr) {
    PausePhase.assign(pause, colon);
    PauseAt_ = colon + 1;
  }
}

const std::string& PauseAt() {
  return PauseAt_;
}

void TestPause(const char* phase, const std::string& rel) {
  if (!PauseAt_.empty() && PauseAt_ == rel && PausePhase == phase) raise(SIGSTOP);
}

bool IsTemporaryName(const char* name) {
  if (strlen(name) != NameLength || strncmp(name, Prefix, sizeof Prefix - 1) != 0 ||
      strcmp(name + NameLength - (sizeof Suffix - 1), Suffix) != 0) {
    return false;
  }
  for (size_t i = sizeof Prefix - 1; i < sizeof Prefix - 1 + Digits; ++i) {
    const char c = name[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

int MakeNamedTemporary(int folderFd, mode_t mode, char (&name)[40]) {
  std::lock_guard<std::mutex> lock(Mutex);
  return MakeNamedLocked(folderFd, mode, name);
}

void RemoveLeftTemporaries(int folderFd) {
  const int fd = Sys.openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  DIR* dir = fd >= 0 ? Sys.fdopendir(fd) : nullptr;
  if (dir == nullptr) {
    if (fd >= 0) Sys.close(fd);
    return;
  }
  while (const struct dirent* e = Sys.readdir(dir)) {
    if (!IsTemporaryName(e->d_name)) continue;
    {
      std::lock_guard<std::mutex> lock(Mutex);
      if (LiveNames.count(e->d_name) > 0) continue;  // this run's own
    }
    const int file =
        Sys.openat(folderFd, e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
    if (file < 0) continue;
    struct stat info, there;
    // Unlocked: the run that made it is gone. Removed only while its name
    // still leads to the file whose lock was taken.
    if (Sys.fstat(file, &info) == 0 && S_ISREG(info.st_mode) &&
        flock(file, LOCK_EX | LOCK_NB) == 0 &&
        Sys.fstatat(folderFd, e->d_name, &there, AT_SYMLINK_NOFOLLOW) == 0 &&
        there.st_dev == info.st_dev && there.st_ino == info.st_ino) {
      Sys.unlinkat(folderFd, e->d_name, 0);
    }
    Sys.close(file);
  }
  Sys.closedir(dir);
}

TargetFs TargetFsOf(int fd) {
  TargetFs fs{false, false, 0};
  struct stat info;
  if (Sys.fstat(fd, &info) != 0) return fs;
  std::lock_guard<std::mutex> lock(Mutex);
  if (FileSystems.count(info.st_dev) == 0) Probe(fd, info.st_dev);
  const auto it = FileSystems.find(info.st_dev);
  return it != FileSystems.end() ? it->second : fs;
}

bool MakeTemporary(int folderFd, bool tmpfile, mode_t mode, Temporary* temp, int* error) {
  temp->fd = -1;
  if (tmpfile) {
    // No lock yet: it is taken when the file gets a name of its own.
    temp->fd = Sys.openat(folderFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    temp->named = false;
    temp->name[0] = 0;
  }
  if (temp->fd < 0) {
    temp->fd = MakeNamedTemporary(folderFd, mode, temp->name);
    temp->named = temp->fd >= 0;
  }
  struct stat info;
  if (temp->fd < 0 || Sys.fstat(temp->fd, &info) != 0) {
    *error = errno;
    DiscardTemporary(folderFd, temp);
    return false;
  }
  temp->device = info.st_dev;
  temp->inode = info.st_ino;
  return true;
}

void DiscardTemporary(int folderFd, Temporary* temp) {
  if (temp->named) {
    Sys.unlinkat(folderFd, temp->name, 0);
    std::lock_guard<std::mutex> lock(Mutex);
    LiveNames.erase(temp->name);
  }
  if (temp->fd >= 0) Sys.close(temp->fd);
  temp->fd = -1;
  temp->named = false;
}

namespace {

std::pair<size_t, std::string> ClaimKey(size_t targetFolder, const std::string& name, bool folds) {
  return {targetFolder, folds ? FoldCase(name) : name};
}

}  // namespace

bool ClaimTarget(const Tree& tree, size_t targetFolder, const std::string& name, bool foldsCase,
                 size_t entry, std::string* why) {
  std::lock_guard<std::mutex> lock(Mutex);
  const auto claim = ClaimedNames.emplace(ClaimKey(targetFolder, name, foldsCase), entry);
  if (!claim.second) {
    *why = "its target is the target of " + Escape(tree.Path(tree.entries[claim.first->second])) +
           " in this run";
    return false;
  }
  return true;
}

bool IsPlacedFile(const struct stat& info, size_t targetFolder, const std::string& name) {
  std::lock_guard<std::mutex> lock(Mutex);
  if (PlacedFiles.count({info.st_dev, info.st_ino}) > 0) return true;
  if (targetFolder == None) return false;
  const auto fs = FileSystems.find(info.st_dev);
  const bool folds = fs != FileSystems.end() && fs->second.foldsCase;
  return ClaimedNames.count(ClaimKey(targetFolder, name, folds)) > 0 ||
         ClaimedNames.count(ClaimKey(targetFolder, name, false)) > 0;
}

namespace {

// Gives the temporary the target's name where a file is there already, or
// where the temporary has a name: by rename, unless that file is one this
// run placed. Called with Mutex held.
bool Replace(const Tree& tree, Placement& p, int folderFd, const std::string& name) {
  struct stat info;
  if (Sys.fstatat(folderFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
    const auto file = PlacedFiles.find({info.st_dev, info.st_ino});
    if (file != PlacedFiles.end() && file->second != p.entry) {
      p.why = "its target is the target of " + Escape(tree.Path(tree.entries[file->second])) +
              " in this run";
      return false;
    }
  } else if (errno != ENOENT) {
    p.why = std::string("cannot examine the target: ") + strerror(errno);
    return false;
  }
  // An O_TMPFILE file gets a name of its own first, held locked as every
  // named temporary is.
  for (int attempt = 0; !p.temp.named && attempt < 100; ++attempt) {
    NewName(p.temp.name);
    const int error = Link(p.temp.fd, folderFd, p.temp.name);
    if (error == 0) {
      p.temp.named = true;
      LiveNames.insert(p.temp.name);
      flock(p.temp.fd, LOCK_EX | LOCK_NB);
    } else if (error != EEXIST) {
      p.why = std::string("not moved into place: ") + strerror(error);
      return false;
    }
  }
  if (!PauseAt_.empty()) TestPause("name", tree.Path(tree.entries[p.entry]));
  if (!p.temp.named || Sys.renameat(folderFd, p.temp.name, folderFd, name.c_str()) != 0) {
    p.why = std::string("not moved into place: ") + strerror(errno);
    return false;
  }
  LiveNames.erase(p.temp.name);
  p.temp.named = false;  // its name is now the target's
  // Some file systems (fusefat) give a file renamed the time of the
  // rename: the document's are set again.
  const int error = KeepTimes(p.temp.fd, p.atime, p.mtime);
  if (error != 0) {
    p.why = std::string("converted, but its dates were not kept: ") + strerror(error);
    return false;
  }
  return true;
}

}  // namespace

bool PlaceTarget(const Tree& tree, Placement& p, int folderFd) {
  const std::string& name = tree.entries[p.entry].target;
  std::unique_lock<std::mutex> lock(Mutex);
  // The file, too, is claimed first, so that no other document's target
  // replaces it under another name for the same file.
  PlacedFiles.emplace(std::make_pair(p.temp.device, p.temp.inode), p.entry);
  bool placed = false;
  if (!p.temp.named) {
    // A name that is free needs no look and no lock: the link fails where a
    // file is there, under whatever spelling the file system takes for it.
    lock.unlock();
    const int error = Link(p.temp.fd, folderFd, name.c_str());
    lock.lock();
    if (error != 0 && error != EEXIST) {
      p.why = std::string("not moved into place: ") + strerror(error);
      PlacedFiles.erase({p.temp.device, p.temp.inode});
      return false;
    }
    placed = error == 0;
  }
  if (!placed && !Replace(tree, p, folderFd, name)) {
    PlacedFiles.erase({p.temp.device, p.temp.inode});
    return false;
  }
  p.placed = true;
  return true;
}

}  // namespace tree
