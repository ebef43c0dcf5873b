// The folders of both trees while the run converts: each source folder and
// its target folder, entered once (the target made where missing), left
// once nothing more is made in it (its target then takes the source
// folder's times where they differ, and its permission bits where the run
// made it), and between the two held open only while in use, through a
// bounded cache. Every thread may call it.
// Its functions that return bool return false on failure.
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
#include <utility>
#include <vector>

#include "tools/docconv-tree/folder_cache.h"
#include "tools/docconv-tree/target_fs.h"
#include "tools/docconv-tree/types.h"

namespace tree {

class Console;
class Temporaries;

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
  };

  // Told of each folder made in folder f (an index into Tree::folders), so
  // that the new name reaches the disk with the next batch of targets.
  using Made = std::function<void(size_t f)>;
  Folders(Tree& tree, Console& console, TargetFileSystems& fileSystems, Temporaries& temporaries,
          Made made, int sourceRoot, int targetRoot, bool targetExisted, bool single,
          size_t capacity);
  // Enters folder f and the folders above it that are not entered yet: false
  // when it failed (Of(f).why says why).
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
  int OpenAgain(Side side, size_t f, int parentFd, std::string* why);
  size_t TargetIdOf(size_t f, const struct stat& info, const std::string& name);
  void Note(size_t f, const std::string& why);

  void RemoveLeft(size_t f, int fd);

  Tree& tree_;
  Console& console_;
  TargetFileSystems& fileSystems_;
  Temporaries& temporaries_;
  Made made_;
  std::vector<State> states_;
  std::mutex mutex_;
  FolderCache cache_;
  std::map<std::pair<dev_t, ino_t>, size_t> byIdentity_;     // target folders, by device and inode
  std::map<std::pair<size_t, std::string>, size_t> byName_;  // by parent and (folded) name
  size_t targetIds_ = 1;                                     // the root's is 0
  mode_t umask_;
};

}  // namespace tree

#endif
