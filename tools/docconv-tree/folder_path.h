// Folders opened from their parent's descriptor, never through a link, and
// a path of them held with a bounded number of descriptors, so that a tree
// of any depth is walked within any limit on open files.
// Its functions that return bool return false on failure.
#ifndef DOCCONV_TOOLS_DOCCONV_TREE_FOLDER_PATH_H
#define DOCCONV_TOOLS_DOCCONV_TREE_FOLDER_PATH_H

#include <stddef.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "tools/docconv-tree/types.h"

namespace tree {

// Opens a file or folder without changing its access time where the
// system allows that (the owner's files, or root), else as openat would.
int OpenQuietly(int folderFd, const char* name, int flags);
// Opens the folder name inside the folder open as parentFd without
// following a link, where the system allows without changing its access
// time (quietly): -1 with errno ELOOP for a link, ENOTDIR for anything else
// that is no folder, or the open's own errno.
int OpenFolderAt(int parentFd, const char* name, bool quietly);

// The folder that holds path (names joined by '/' below the folder open as
// rootFd), entered one name at a time as OpenFolderAt does, and the last
// name in *name: the folder's descriptor, or -1 with errno set.
int OpenFolderBelow(int rootFd, const std::string& path, bool quietly, std::string* name);

// How many more descriptors this process may open before it reaches its
// limit, counting those it holds already.
size_t DescriptorsLeft();

// The folders from a root down to the current one, for a walk that goes
// down and up one folder at a time. At most `limit` of their descriptors
// are held; one that was closed is opened again, from the nearest open
// folder above it, when it is needed, and must then be the folder first
// found there (by device and inode), unless it was entered as one whose
// identity does not matter.
class FolderPath {
 public:
  FolderPath(int rootFd, size_t limit, bool quietly);
  ~FolderPath();
  FolderPath(const FolderPath&) = delete;
  FolderPath& operator=(const FolderPath&) = delete;

  // Enters the folder name of the current one. With identity set, it must
  // be the folder of that device and inode. False, with errno set (ESTALE
  // for another folder), when it cannot be entered; opened is what was
  // found.
  bool Down(const std::string& name, const struct stat* identity, struct stat* opened);
  void Up();
  // The current folder's descriptor, opened again where need be; -1, with
  // errno set, when it cannot be.
  int Fd();
  size_t Depth() const { return steps_.size(); }

 private:
  struct Step {
    std::string name;
    dev_t device;
    ino_t inode;
    bool checked;  // reopened only as the same folder
    int fd;
  };
  void Hold(size_t step, int fd);
  int Reopen();

  int root_;
  size_t limit_;
  bool quietly_;
  size_t open_ = 0;
  size_t lowestOpen_ = 0;  // no step below it holds a descriptor
  std::vector<Step> steps_;
};

// Calls back for every folder of the source tree (source), or for every
// target folder that exists, its counterpart, below the one open as rootFd:
// folder f (an index into Tree::folders), in walk order, each entered as a
// run would, never through a link, and a source folder only as the one the
// walk found; a folder for which it returns false is not entered further.
void ForEachFolder(int rootFd, const Tree& tree, bool source,
                   const std::function<bool(size_t f, int fd, const struct stat& info)>& visit);

}  // namespace tree

#endif
