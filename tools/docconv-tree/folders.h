// Folders opened from their parent's descriptor, never through a link, and
// a path of them held with a bounded number of descriptors, so that a tree
// of any depth is walked within any limit on open files.
#ifndef DOCCONV_TOOLS_DOCCONV_TREE_FOLDERS_H
#define DOCCONV_TOOLS_DOCCONV_TREE_FOLDERS_H

#include <stddef.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "tools/docconv-tree/tree.h"

namespace tree {

// Opens the folder name inside the folder open as parentFd without
// following a link, where the system allows without changing its access
// time (quietly): -1 with errno ELOOP for a link, ENOTDIR for anything else
// that is no folder, or the open's own errno.
int OpenFolderAt(int parentFd, const char* name, bool quietly);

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

// Calls back for every target folder that exists below the one open as
// rootFd, the counterpart of source folder f (an index into
// Tree::folders), in walk order, each entered as a run would, never through
// a link; a folder for which it returns false is not entered further.
void ForEachTargetFolder(
    int rootFd, const Tree& tree,
    const std::function<bool(size_t f, int fd, const struct stat& info)>& visit);

enum Side { SourceSide = 0, TargetSide = 1 };

// The folders of both trees while the run converts: each source folder and
// its target folder, entered once (the target made where missing), left
// once nothing more is made in it (its target then takes the source
// folder's times where they differ), and between the two held open only
// while in use: at most a fixed number of descriptors are held, the least
// recently used let go first, and a folder let go is opened again from the
// nearest open folder above it when it is needed again. Every thread may
// call it.
class Folders {
 public:
  struct State {
    std::atomic<bool> ready{false};  // entered: the fields below are set
    bool failed = false;
    std::string why;               // why it failed
    std::string below;             // what everything inside a failed folder is told
    TargetFs fs{false, false, 0};  // what its target folder's file system can do
    bool keepTimes = false;        // it takes its source folder's times when done with
    bool made = false;             // this run made it: no target there is up to date
    bool left = false;
    std::atomic<size_t> uses{1};  // held until entered, and by each task right inside it
    int fd[2] = {-1, -1};
    unsigned pins[2] = {0, 0};
    size_t older = None, newer = None;  // among the folders that hold a descriptor
  };

  Folders(Tree& tree, Console& console, Placer& placer, int sourceRoot, int targetRoot,
          bool targetExisted, bool single, size_t capacity);
  // Enters folder f and the folders above it that are not entered yet: false
  // when it failed (State(f).why says why).
  bool Enter(size_t f);
  const State& Of(size_t f) const { return states_[f]; }
  // A task right inside folder f: counted before the work starts, released
  // once done with it; the last release leaves the folder.
  void AddUse(size_t f) { ++states_[f].uses; }
  void Release(size_t f);
  // The descriptor of folder f on one side, held until Unpin; -1 with why
  // when it cannot be opened again.
  int Pin(Side side, size_t f, std::string* why);
  void Unpin(Side side, size_t f);
  // Leaves every folder still entered (a stop), the root last.
  void LeaveAll();

 private:
  bool EnterOne(size_t f);
  void ReleaseLocked(size_t f);
  void Leave(size_t f);
  int PinLocked(Side side, size_t f, std::string* why);
  void UnpinLocked(Side side, size_t f);
  int OpenAgain(Side side, size_t f, int parentFd, std::string* why);
  void Hold(Side side, size_t f, int fd);
  void Close(size_t f);
  void Unlink(size_t f);
  void MakeNewest(size_t f);
  void LetGo();
  size_t TargetIdOf(size_t f, const struct stat& info, const std::string& name);
  void Note(size_t f, const std::string& why);

  Tree& tree_;
  Console& console_;
  Placer& placer_;
  std::vector<State> states_;
  std::mutex mutex_;
  size_t capacity_, open_ = 0;
  size_t oldest_ = None, newest_ = None;
  std::map<std::pair<dev_t, ino_t>, size_t> byIdentity_;     // target folders, by device and inode
  std::map<std::pair<size_t, std::string>, size_t> byName_;  // by parent and folded name
  size_t targetIds_ = 1;                                     // the root's is 0
  mode_t umask_;
};

}  // namespace tree

#endif
