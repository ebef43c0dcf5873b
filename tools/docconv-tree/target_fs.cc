// The probe of a target file system.
#include "tools/docconv-tree/target_fs.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <mutex>

#include "tools/docconv-tree/dates.h"
#include "tools/docconv-tree/hooks.h"
#include "tools/docconv-tree/system.h"
#include "tools/docconv-tree/temporary.h"

namespace tree {

// False when no file can be made in the folder: another folder of that
// file system may tell.
bool TargetFileSystems::Probe(int folderFd, TargetFs* found) {
  *found = TargetFs{false, false, 0};
  Temporary temp;
  if (!hooks_.noTmpfile) {
    temp.fd = Sys.openat(folderFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    // Opening the unnamed file is not enough: tmpfile is set only if it can be given a name as
    // well.
    if (temp.fd >= 0 && temporaries_.Name(folderFd, &temp) == 0) {
      found->tmpfile = true;
    } else if (temp.fd >= 0) {
      Sys.close(temp.fd);
      // Sends the probe on to the named file below.
      temp.fd = -1;
    }
  }
  if (temp.fd < 0) {
    temp.fd = temporaries_.MakeNamed(folderFd, 0600, temp.name);
    temp.named = temp.fd >= 0;
  }
  if (temp.fd < 0) return false;
  found->timeUnit = ProbeTimeUnit(temp.fd);
  char upper[sizeof temp.name];
  // Runs over the terminating NUL too, which passes unchanged; 'b' becomes 'B', digits stay.
  for (size_t i = 0; i < sizeof upper; ++i) {
    const char c = temp.name[i];
    upper[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  struct stat info;
  // The file was made under its own name, so finding it under the capitals means both are one
  // name.
  found->foldsCase = Sys.fstatat(folderFd, upper, &info, AT_SYMLINK_NOFOLLOW) == 0;
  temporaries_.Discard(folderFd, &temp);
  return true;
}

TargetFs TargetFileSystems::Of(int fd) {
  TargetFs fs{false, false, 0};
  struct stat info;
  if (Sys.fstat(fd, &info) != 0) return fs;
  // Held through the probe, so two threads never probe one device at the same time.
  std::lock_guard<std::mutex> lock(mutex_);
  const auto known = known_.find(info.st_dev);
  if (known != known_.end()) return known->second;
  // Only a probe that worked is kept; after a failure the next folder of that device tries again.
  if (Probe(fd, &fs)) known_[info.st_dev] = fs;
  return fs;
}

// Also false for a device not yet probed, so Of must have succeeded there first.
bool TargetFileSystems::FoldsCase(dev_t device) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto known = known_.find(device);
  return known != known_.end() && known->second.foldsCase;
}

}  // namespace tree
