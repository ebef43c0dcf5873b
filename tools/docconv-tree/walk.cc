// The walk of the source tree: every entry, in name order, depth first,
// read once before any work, without following symbolic links. Each folder
// is opened from its parent's descriptor, so what is listed is what lies
// below SOURCE_DIR, whatever is swapped in meanwhile; and, where the system
// allows it, without changing its access time, which its target keeps.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tools/docconv-tree/tree.h"

namespace tree {
namespace {

// Lists the folder open as dirFd (which it closes), the folder's index
// being folder. False when interrupted.
bool WalkFolder(int dirFd, size_t folder, const std::string& prefix, Tree& tree) {
  DIR* dir = fdopendir(dirFd);
  if (dir == nullptr) {
    close(dirFd);
    return true;
  }
  std::vector<std::string> names;
  while (const struct dirent* e = readdir(dir)) {
    if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
  }
  std::sort(names.begin(), names.end());
  bool complete = true;
  for (const std::string& name : names) {
    Entry e;
    e.rel = prefix.empty() ? name : prefix + "/" + name;
    TestPause("walk", e.rel);
    if (Interrupted) {
      complete = false;
      break;
    }
    e.name = name;
    e.folder = folder;
    struct stat info;
    if (fstatat(dirfd(dir), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      e.kind = Kind::Unreadable;
      e.outcome = Outcome::Failed;
      e.message = std::string("cannot examine: ") + strerror(errno);
      tree.entries.push_back(e);
      continue;
    }
    e.mode = info.st_mode;
    e.device = info.st_dev;
    e.inode = info.st_ino;
    e.atime = info.st_atim;
    e.mtime = info.st_mtim;
    if (S_ISDIR(info.st_mode)) {
      e.kind = Kind::Folder;
      const int fd =
          OpenQuietly(dirfd(dir), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      struct stat opened;
      if (fd < 0 || fstat(fd, &opened) != 0) {
        const bool denied = errno == EACCES || errno == EPERM;
        e.outcome = Outcome::Failed;
        e.message =
            std::string(denied ? "cannot read folder: " : "cannot open folder: ") + strerror(errno);
        if (fd >= 0) close(fd);
        tree.entries.push_back(e);
        continue;
      }
      if (opened.st_dev != info.st_dev || opened.st_ino != info.st_ino) {
        e.outcome = Outcome::Failed;
        e.message = "folder replaced while the tree was read";
        close(fd);
        tree.entries.push_back(e);
        continue;
      }
      e.self = tree.folders.size();
      tree.folders.push_back({tree.entries.size(), folder, name, info.st_dev, info.st_ino,
                              info.st_atim, info.st_mtim});
      tree.folders.back().fileSystemRoot = info.st_dev != tree.folders[folder].device;
      tree.sourceFolders.insert({info.st_dev, info.st_ino});
      tree.entries.push_back(e);
      if (!WalkFolder(fd, e.self, e.rel, tree)) {
        complete = false;
        break;
      }
    } else if (S_ISREG(info.st_mode)) {
      e.kind = Kind::Document;
      e.size = info.st_size;
      ++tree.documents;
      tree.bytes += static_cast<double>(info.st_size);
      tree.entries.push_back(e);
    } else if (S_ISLNK(info.st_mode)) {
      e.kind = Kind::Link;
      e.outcome = Outcome::Skipped;
      e.message = "symbolic link";
      tree.entries.push_back(e);
    } else {
      e.kind = Kind::Special;
      e.outcome = Outcome::Skipped;
      e.message = "not a regular file";
      tree.entries.push_back(e);
    }
  }
  closedir(dir);
  return complete;
}

}  // namespace

int OpenQuietly(int folderFd, const char* name, int flags) {
  int fd = openat(folderFd, name, flags | O_NOATIME);
  // Not the owner's, nor root's: read as any reader would.
  if (fd < 0 && errno == EPERM) fd = openat(folderFd, name, flags);
  return fd;
}

bool Walk(int rootFd, Tree& tree) {
  struct stat info;
  if (fstat(rootFd, &info) != 0) return true;
  tree.folders.push_back({None, None, "", info.st_dev, info.st_ino, info.st_atim, info.st_mtim});
  tree.folders.back().fileSystemRoot = IsFileSystemRoot(rootFd, -1);
  tree.sourceFolders.insert({info.st_dev, info.st_ino});
  const int fd = fcntl(rootFd, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return true;
  return WalkFolder(fd, 0, "", tree);
}

}  // namespace tree
