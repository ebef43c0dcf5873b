// The walk of the source tree: every entry, in name order, depth first,
// read once before any work, without following symbolic links. Each folder
// is opened from its parent's descriptor, so what is listed is what lies
// below SOURCE_DIR, whatever is swapped in meanwhile; and, where the system
// allows it, without changing its access time, which its target keeps.
// The walk keeps no stack of calls and a bounded number of descriptors, so
// any depth the file system allows is walked within any limit on open
// files; a listing that fails part way is a failure of its folder, and what
// was listed before it is kept.
#include "tools/docconv-tree/walk.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tools/docconv-tree/dates.h"
#include "tools/docconv-tree/folder_path.h"
#include "tools/docconv-tree/hooks.h"
#include "tools/docconv-tree/stop.h"
#include "tools/docconv-tree/system.h"

namespace tree {
namespace {

// One name of a folder, as its listing found it.
struct Listed {
  std::string name;
  int error;  // of its fstatat, or 0
  struct stat info;
};

// A folder being walked: its index, what it lists, and how far the walk is.
struct Frame {
  size_t folder;
  std::vector<Listed> listed;
  size_t next = 0;
};

// Lists the folder open as fd: every name with what fstatat says of it, in
// name order. Empty, with why, when the listing failed part way or could
// not start; what was listed is kept.
std::string List(int fd, std::vector<Listed>* listed) {
  // Its own descriptor, for the listing's offset; opened, as every source
  // folder is, without changing its access time where that is allowed.
  const int own = fd < 0 ? -1 : OpenQuietly(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = own < 0 ? nullptr : Sys.fdopendir(own);
  if (dir == nullptr) {
    std::string why = std::string("cannot read folder: ") + strerror(errno);
    if (own >= 0) Sys.close(own);
    return why;
  }
  std::string why;
  for (;;) {
    errno = 0;
    const struct dirent* e = Sys.readdir(dir);
    if (e == nullptr) {
      if (errno != 0) why = std::string("cannot read folder: ") + strerror(errno);
      break;
    }
    if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) {
      listed->push_back({e->d_name, 0, {}});
    }
  }
  std::sort(listed->begin(), listed->end(),
            [](const Listed& a, const Listed& b) { return a.name < b.name; });
  for (Listed& l : *listed) {
    if (Sys.fstatat(dirfd(dir), l.name.c_str(), &l.info, AT_SYMLINK_NOFOLLOW) != 0) l.error = errno;
  }
  Sys.closedir(dir);
  return why;
}

// Adds the entry of one listed name; a folder is entered. Returns the
// frame of a folder entered, else nullptr.
bool AddEntry(const Listed& l, size_t folder, FolderPath& path, Tree& tree, Frame* child) {
  Entry e;
  e.name = l.name;
  e.target = l.name;
  e.folder = folder;
  if (l.error != 0) {
    e.kind = Kind::Unreadable;
    Fail(e, std::string("cannot examine: ") + strerror(l.error));
    tree.entries.push_back(std::move(e));
    return false;
  }
  const struct stat& info = l.info;
  e.mode = info.st_mode;
  e.device = info.st_dev;
  e.inode = info.st_ino;
  e.atime = info.st_atim;
  e.mtime = info.st_mtim;
  if (S_ISREG(info.st_mode)) {
    e.kind = Kind::File;
    e.size = info.st_size;
    ++tree.documents;
    tree.bytes += static_cast<double>(info.st_size);
  } else if (S_ISLNK(info.st_mode)) {
    e.kind = Kind::Link;
    e.outcome = Outcome::Skipped;
    e.message = "symbolic link";
  } else if (!S_ISDIR(info.st_mode)) {
    e.kind = Kind::Special;
    e.outcome = Outcome::Skipped;
    e.message = "not a regular file";
  }
  if (!S_ISDIR(info.st_mode)) {
    tree.entries.push_back(std::move(e));
    return false;
  }
  e.kind = Kind::Folder;
  struct stat opened;
  if (!path.Down(l.name, &info, &opened)) {
    const bool denied = errno == EACCES || errno == EPERM;
    Fail(e, errno == ESTALE || errno == ENOTDIR || errno == ELOOP
                ? std::string("folder replaced while the tree was read")
                : std::string(denied ? "cannot read folder: " : "cannot open folder: ") +
                      strerror(errno));
    tree.entries.push_back(std::move(e));
    return false;
  }
  e.self = tree.folders.size();
  Folder f{tree.entries.size(), folder,       info.st_dev, info.st_ino,
           info.st_mode,        info.st_atim, info.st_mtim};
  f.fileSystemRoot = info.st_dev != tree.folders[folder].device;
  tree.folders.push_back(f);
  tree.sourceFolders.insert({info.st_dev, info.st_ino});
  tree.entries.push_back(std::move(e));
  child->folder = tree.folders.size() - 1;
  const std::string why = List(path.Fd(), &child->listed);
  if (!why.empty()) Fail(tree.entries.back(), why);
  return true;
}

}  // namespace

bool Walk(int rootFd, Tree& tree, const Hooks& hooks) {
  struct stat info;
  if (Sys.fstat(rootFd, &info) != 0) return true;
  tree.folders.push_back(
      {None, None, info.st_dev, info.st_ino, info.st_mode, info.st_atim, info.st_mtim});
  tree.folders.back().fileSystemRoot = IsFileSystemRoot(rootFd, -1);
  tree.sourceFolders.insert({info.st_dev, info.st_ino});
  // A quarter of what is left: the walk is alone, but the report and the
  // target's root are open beside it.
  FolderPath path(rootFd, std::max<size_t>(4, std::min<size_t>(DescriptorsLeft() / 4, 256)), true);
  std::vector<Frame> frames(1);
  frames[0].folder = 0;
  const std::string why = List(rootFd, &frames[0].listed);
  if (!why.empty()) {
    // The root has no entry of its own; one is made for its failure.
    Entry root;
    root.name = ".";
    root.kind = Kind::Folder;
    root.self = 0;
    Fail(root, why);
    tree.entries.push_back(std::move(root));
  }
  while (!frames.empty()) {
    Frame& top = frames.back();
    if (top.next == top.listed.size()) {
      frames.pop_back();
      if (!frames.empty()) path.Up();
      continue;
    }
    const Listed& l = top.listed[top.next++];
    const size_t folder = top.folder;
    if (hooks.Pausing()) hooks.Pause("walk", tree.PathTo(folder, l.name));
    if (Interrupted) return false;
    Frame child;
    if (AddEntry(l, folder, path, tree, &child)) frames.push_back(std::move(child));
  }
  return true;
}

}  // namespace tree
