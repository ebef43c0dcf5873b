// Folders opened from their parent's descriptor without following links,
// and the bounded path of them that the walks before any work go by.
#include "tools/docconv-tree/folder_path.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <string.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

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

int OpenFolderBelow(int rootFd, const std::string& path, bool quietly, std::string* name) {
  int fd = Sys.fcntl(rootFd, F_DUPFD_CLOEXEC, 0);
  size_t start = 0;
  for (size_t slash; fd >= 0 && (slash = path.find('/', start)) != std::string::npos;
       start = slash + 1) {
    const int next = OpenFolderAt(fd, path.substr(start, slash - start).c_str(), quietly);
    const int error = errno;
    Sys.close(fd);
    errno = error;
    fd = next;
  }
  *name = path.substr(start);
  return fd;
}

size_t DescriptorsLeft() {
  struct rlimit limit;
  size_t allowed = 1024;
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    allowed = static_cast<size_t>(limit.rlim_cur);
  }
  // Counted by one poll of every number, which marks those not open, not
  // from /proc/self/fd, whose listing would read a folder behind the run's
  // back. Above a few thousand the count no longer matters: the run never
  // plans to hold that many.
  const size_t counted = std::min<size_t>(allowed, 4096);
  std::vector<struct pollfd> fds(counted);
  for (size_t fd = 0; fd < counted; ++fd) fds[fd] = {static_cast<int>(fd), 0, 0};
  size_t held = 0;
  if (Sys.poll(fds.data(), counted, 0) >= 0) {
    for (const struct pollfd& p : fds) held += (p.revents & POLLNVAL) == 0;
  } else {
    for (size_t fd = 0; fd < counted; ++fd)
      held += Sys.fcntl(static_cast<int>(fd), F_GETFD, 0) >= 0;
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

void ForEachFolder(int rootFd, const Tree& tree, bool source,
                   const std::function<bool(size_t f, int fd, const struct stat& info)>& visit) {
  FolderPath path(rootFd, std::max<size_t>(4, std::min<size_t>(DescriptorsLeft() / 4, 256)),
                  source);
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
    struct stat info, identity{};
    identity.st_dev = tree.folders[f].device;
    identity.st_ino = tree.folders[f].inode;
    if (!path.Down(tree.entries[tree.folders[f].entry].name, source ? &identity : nullptr, &info)) {
      continue;
    }
    const int fd = path.Fd();
    if (fd >= 0 && visit(f, fd, info)) {
      entered[f] = true;
    } else {
      path.Up();
    }
  }
}

}  // namespace tree
