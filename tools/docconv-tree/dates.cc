// Dates. Each target keeps its document's access and modification times,
// as `rsync -t` and `dos2unix -k` keep them, and each target folder its
// source folder's. A document is up to date, and left as it is, when its
// target is a regular file of a length a conversion can have (whole
// 128-byte records) that begins as one can (no byte with bit 7 set: a raw
// copy of a document has them), with the document's modification time,
// compared at the precision the target's file system keeps: FAT keeps 2
// seconds, ext4 and tmpfs a nanosecond. That precision is learnt from a file the run
// makes there anyway (the probe of place), by setting a time that each
// precision keeps differently and reading back what was kept.
#include "tools/docconv-tree/dates.h"

#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "records/format.h"
#include "tools/docconv-tree/folder_path.h"
#include "tools/docconv-tree/outcome.h"
#include "tools/docconv-tree/system.h"

namespace tree {
namespace {

constexpr int64_t Second = 1000000000;
// What file systems keep, finest first: nanoseconds (ext4, tmpfs, XFS,
// Btrfs), 100 ns (NTFS, SMB), microseconds, milliseconds, 10 ms (exFAT),
// seconds (ext3, ISO 9660), 2 s (FAT).
constexpr int64_t Units[] = {1, 100, 1000, 1000000, 10000000, Second, 2 * Second};
// A time that each of them keeps differently: an odd second, and a
// fraction that each truncates to another value.
constexpr struct timespec Probe = {1000000001, 123456789};
// How much of a target is looked at for bytes no conversion writes.
constexpr size_t LookedAt = 4096;

struct timespec Truncate(struct timespec t, int64_t unit) {
  if (unit < Second) {
    t.tv_nsec -= t.tv_nsec % unit;
  } else {
    const int64_t seconds = unit / Second;
    int64_t rest = static_cast<int64_t>(t.tv_sec) % seconds;
    if (rest < 0) rest += seconds;  // before 1970: down, as after
    t.tv_sec -= static_cast<time_t>(rest);
    t.tv_nsec = 0;
  }
  return t;
}

bool Equal(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

int64_t UnitKept(int fd) {
  struct stat info;
  if (KeepTimes(fd, Probe, Probe) != 0 || Sys.fstat(fd, &info) != 0) return 0;
  for (const int64_t unit : Units) {
    if (Equal(Truncate(Probe, unit), info.st_mtim)) return unit;
  }
  return 0;  // it rounds, or keeps no time it is given
}

}  // namespace

int64_t ProbeTimeUnit(int fd) {
  return UnitKept(fd);
}

int64_t ProbeTimeUnitQuietly(int folderFd) {
  const int fd = Sys.openat(folderFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) return 0;
  const int64_t unit = UnitKept(fd);
  Sys.close(fd);
  return unit;
}

bool SameTime(const struct timespec& s, const struct timespec& t, int64_t unit) {
  if (unit > 0) return Equal(Truncate(s, unit), Truncate(t, unit));
  for (const int64_t u : Units) {
    if (Equal(Truncate(s, u), t)) return true;
  }
  return false;
}

namespace {

// True when the first bytes of the file hold none with bit 7 set, as every
// conversion's do.
bool BeginsAsAConversion(int folderFd, const char* name) {
  const int fd = Sys.openat(folderFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
  if (fd < 0) return false;
  uint8_t bytes[LookedAt];
  size_t length = 0;
  bool ok = true;
  while (length < sizeof bytes) {
    const ssize_t n = Sys.read(fd, bytes + length, sizeof bytes - length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    length += static_cast<size_t>(n);
  }
  Sys.close(fd);
  for (size_t i = 0; ok && i < length; ++i) ok = bytes[i] < 0x80;
  return ok;
}

}  // namespace

// True when t is later than s, both as kept at unit; with unit 0, as kept
// at any unit (a time kept is never later than the time given).
bool Later(const struct timespec& s, const struct timespec& t, int64_t unit) {
  if (unit > 0) {
    const struct timespec a = Truncate(s, unit), b = Truncate(t, unit);
    return b.tv_sec > a.tv_sec || (b.tv_sec == a.tv_sec && b.tv_nsec > a.tv_nsec);
  }
  return t.tv_sec > s.tv_sec || (t.tv_sec == s.tv_sec && t.tv_nsec > s.tv_nsec);
}

Standing TargetStanding(int folderFd, const Entry& e, int64_t unit, Making making) {
  struct stat info;
  if (Sys.fstatat(folderFd, e.target.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISREG(info.st_mode)) {
    return Standing::Convert;
  }
  // An edit after the conversion is the user's: kept, whatever it holds.
  if (Later(e.mtime, info.st_mtim, unit)) return Standing::Newer;
  if (!SameTime(e.mtime, info.st_mtim, unit)) return Standing::Convert;
  if (making == Making::Copy)
    return info.st_size == e.size ? Standing::UpToDate : Standing::Convert;
  return (making != Making::Target || info.st_size % static_cast<off_t>(RecordSize) == 0) &&
                 BeginsAsAConversion(folderFd, e.target.c_str())
             ? Standing::UpToDate
             : Standing::Convert;
}

void Settle(Entry& e, Standing standing) {
  if (standing == Standing::UpToDate) {
    e.outcome = Outcome::UpToDate;
    e.message = ListingWord(Outcome::UpToDate, false);
  } else if (standing == Standing::Newer) {
    e.outcome = Outcome::Newer;
    e.message = ListingWord(Outcome::Newer, false);
  }
}

int KeepTimes(int fd, const struct timespec& atime, const struct timespec& mtime) {
  const struct timespec times[2] = {atime, mtime};
  return Sys.futimens(fd, times) == 0 ? 0 : errno;
}

int KeepModificationTime(int fd, const struct timespec& mtime) {
  return KeepTimes(fd, {0, UTIME_OMIT}, mtime);
}

bool IsFileSystemRoot(int fd, int parentFd) {
  struct stat self, parent;
  if (Sys.fstat(fd, &self) != 0) return false;
  if (parentFd >= 0 ? Sys.fstat(parentFd, &parent) != 0
                    : Sys.fstatat(fd, "..", &parent, AT_SYMLINK_NOFOLLOW) != 0) {
    return false;
  }
  return self.st_dev != parent.st_dev || self.st_ino == parent.st_ino;
}

}  // namespace tree
