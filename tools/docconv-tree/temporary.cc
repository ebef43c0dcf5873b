// Temporaries, their names and their locks.
#include "tools/docconv-tree/temporary.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "tools/docconv-tree/system.h"

namespace tree {
namespace {

// Creates the files that targets are written to, gives them names, and clears away those a killed
// run left. Make yields either a nameless file, which Name or LinkUnnamed can link into the folder
// later, or a named one from MakeNamed; Renamed or Discard ends the hold on a name. The names held
// sit in live_ under mutex_, shared by all threads. RemoveLeft skips those names and judges the
// rest by name pattern, mark and lock together.
constexpr char Prefix[] = ".docconv-tree-";
constexpr char Suffix[] = ".tmp";
constexpr size_t Digits = 16;
// 14 + 16 + 4 = 34 characters, so a name with its final NUL fits the 40 bytes of Temporary::name.
constexpr size_t NameLength = sizeof Prefix - 1 + Digits + sizeof Suffix - 1;
// 2099-12-31 12:00 UTC. FAT keeps a date of access alone, in local time.
constexpr time_t Mark = 4102401600;
constexpr time_t Day = 24 * 60 * 60;

// Sets the access time alone; UTIME_OMIT leaves the modification time as it is.
void SetMark(int fd) {
  const struct timespec times[2] = {{Mark, 0}, {0, UTIME_OMIT}};
  Sys.futimens(fd, times);  // unmarked, a file left behind stays: nothing is lost
}

// A date read back as local midnight can lie most of a day from noon UTC: at UTC+11 the mark is
// 23:00, so it comes back 23 hours early. Two days either way covers that.
bool HasMark(const struct stat& info) {
  return info.st_atim.tv_sec > Mark - 2 * Day && info.st_atim.tv_sec < Mark + 2 * Day;
}

uint64_t RandomBits() {
  uint64_t bits;
  // GRND_NONBLOCK makes this fail rather than wait while the kernel's pool is not ready; the mix
  // below then serves.
  if (getrandom(&bits, sizeof bits, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof bits)) {
    return bits;
  }
  static std::atomic<uint64_t> counter{0};
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  // The process id separates runs, and the counter separates calls that read the same clock value.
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

}  // namespace

bool IsTemporaryName(const char* name) {
  // The length is checked first, so that the suffix comparison and the digit loop stay within the
  // name.
  if (strlen(name) != NameLength || strncmp(name, Prefix, sizeof Prefix - 1) != 0 ||
      strcmp(name + NameLength - (sizeof Suffix - 1), Suffix) != 0) {
    return false;
  }
  for (size_t i = sizeof Prefix - 1; i < sizeof Prefix - 1 + Digits; ++i) {
    const char c = name[i];
    // Lower case only, as NewName's %016llx writes it.
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

void Temporaries::Live(const char* name) {
  std::lock_guard<std::mutex> lock(mutex_);
  live_.insert(name);
}

void Temporaries::Gone(const char* name) {
  std::lock_guard<std::mutex> lock(mutex_);
  live_.erase(name);
}

bool Temporaries::IsLive(const char* name) {
  std::lock_guard<std::mutex> lock(mutex_);
  return live_.count(name) > 0;
}

int Temporaries::LinkUnnamed(int fd, int folderFd, const char* name) {
  if (linking_ != LinkWay::ProcPath) {
    if (Sys.linkat(fd, "", folderFd, name, AT_EMPTY_PATH) == 0) {
      linking_ = LinkWay::EmptyPath;
      return 0;
    }
    // Once the empty path has worked, its errors are real ones. Before that, these three may only
    // mean that this way is not open here, so the /proc link is tried; others, such as EEXIST, go
    // straight to the caller.
    if (linking_ == LinkWay::EmptyPath || (errno != EPERM && errno != ENOENT && errno != EINVAL)) {
      return errno;
    }
  }
  char path[64];
  snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  if (Sys.linkat(AT_FDCWD, path, folderFd, name, AT_SYMLINK_FOLLOW) != 0) return errno;
  linking_ = LinkWay::ProcPath;
  return 0;
}

int Temporaries::MakeNamed(int folderFd, mode_t mode, char (&name)[40]) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    NewName(name);
    const int fd =
        Sys.openat(folderFd, name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0) {
      // Where the file system keeps no locks this fails, and such a file
      // is taken for one left behind by another run: the run that made it
      // then fails to place it, and says so.
      Sys.flock(fd, LOCK_EX | LOCK_NB);
      SetMark(fd);
      Live(name);
      return fd;
    }
    // Only a name already taken is worth another try; errno stays set for Make to report.
    if (errno != EEXIST) return -1;
  }
  return -1;
}

// Returns 0 at once for a temporary that already has a name. A taken name is replaced by a new
// one, up to 100 times, and then EEXIST is returned.
int Temporaries::Name(int folderFd, Temporary* temp) {
  if (!temp->named) SetMark(temp->fd);
  for (int attempt = 0; !temp->named && attempt < 100; ++attempt) {
    NewName(temp->name);
    const int error = LinkUnnamed(temp->fd, folderFd, temp->name);
    if (error == 0) {
      temp->named = true;
      Live(temp->name);
      Sys.flock(temp->fd, LOCK_EX | LOCK_NB);
    } else if (error != EEXIST) {
      return error;
    }
  }
  return temp->named ? 0 : EEXIST;
}

void Temporaries::Renamed(Temporary* temp) {
  Gone(temp->name);
  // A later Discard then only closes the descriptor and does not unlink the name.
  temp->named = false;
}

bool Temporaries::Make(int folderFd, bool tmpfile, mode_t mode, Temporary* temp, int* error) {
  temp->fd = -1;
  if (tmpfile) {
    // No lock yet: it is taken when the file gets a name of its own.
    temp->fd = Sys.openat(folderFd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
    temp->named = false;
    temp->name[0] = 0;
  }
  // Reached with no descriptor both when tmpfile is unset and when the O_TMPFILE open failed.
  if (temp->fd < 0) {
    temp->fd = MakeNamed(folderFd, mode, temp->name);
    temp->named = temp->fd >= 0;
  }
  struct stat info;
  if (temp->fd < 0 || Sys.fstat(temp->fd, &info) != 0) {
    *error = errno;
    Discard(folderFd, temp);
    return false;
  }
  temp->device = info.st_dev;
  temp->inode = info.st_ino;
  return true;
}

// Resets fd and named, so a second call does nothing.
void Temporaries::Discard(int folderFd, Temporary* temp) {
  if (temp->named) {
    Sys.unlinkat(folderFd, temp->name, 0);
    Gone(temp->name);
  }
  if (temp->fd >= 0) Sys.close(temp->fd);
  temp->fd = -1;
  temp->named = false;
}

std::string Temporaries::RemoveLeft(int folderFd) {
  // A descriptor of its own, because closedir closes it, while folderFd stays the caller's.
  const int fd = Sys.openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  DIR* dir = fd >= 0 ? Sys.fdopendir(fd) : nullptr;
  if (dir == nullptr) {
    std::string why = std::string("cannot look for temporaries left: ") + strerror(errno);
    if (fd >= 0) Sys.close(fd);
    return why;
  }
  std::string why;
  for (;;) {
    // readdir returns null both at the end and on an error; only errno tells them apart.
    errno = 0;
    const struct dirent* e = Sys.readdir(dir);
    if (e == nullptr) {
      if (errno != 0) why = std::string("cannot look for temporaries left: ") + strerror(errno);
      break;
    }
    if (!IsTemporaryName(e->d_name) || IsLive(e->d_name)) continue;
    // O_NONBLOCK keeps a FIFO of such a name from blocking the open, and O_NOFOLLOW refuses a
    // symbolic link.
    const int file =
        Sys.openat(folderFd, e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
    if (file < 0) {
      // The scan goes on after a failure, so the last one met is what is returned.
      why = std::string("cannot remove a temporary left, ") + e->d_name + ": " + strerror(errno);
      continue;
    }
    struct stat info, there;
    // Unlocked: the run that made it is gone. Removed only while its name
    // still leads to the file whose lock was taken, and only with the mark.
    if (Sys.fstat(file, &info) == 0 && S_ISREG(info.st_mode) && HasMark(info) &&
        Sys.flock(file, LOCK_EX | LOCK_NB) == 0 &&
        Sys.fstatat(folderFd, e->d_name, &there, AT_SYMLINK_NOFOLLOW) == 0 &&
        there.st_dev == info.st_dev && there.st_ino == info.st_ino &&
        Sys.unlinkat(folderFd, e->d_name, 0) != 0) {
      why = std::string("cannot remove a temporary left, ") + e->d_name + ": " + strerror(errno);
    }
    Sys.close(file);
  }
  Sys.closedir(dir);
  return why;
}

}  // namespace tree
