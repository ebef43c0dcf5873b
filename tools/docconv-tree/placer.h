// The placer: converted documents get their names, at once with --no-sync,
// otherwise in batches on a thread of its own, each batch's data synced to
// disk before any of it gets a name, and the folders synced after.
// Its functions that return bool return false on failure.
#ifndef DOCCONV_TOOLS_DOCCONV_TREE_PLACER_H
#define DOCCONV_TOOLS_DOCCONV_TREE_PLACER_H

#include <pthread.h>
#include <stddef.h>
#include <time.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "tools/docconv-tree/temporary.h"
#include "tools/docconv-tree/types.h"

namespace tree {

class Claims;
class Folders;
struct Hooks;

// One converted document to be given its name.
struct Placement {
  size_t entry;
  size_t folder;  // its folder (an index into Tree::folders)
  Temporary temp;
  struct timespec atime {
  }, mtime{};                         // its document's
  Outcome done = Outcome::Converted;  // what it is once placed
  bool placed = false;
  bool named = false;  // not placed, but its target's name is this run's file now
  std::string why;     // why not, when not
  // Once placed: its size and modification time as its file system keeps
  // them, and when it got its name.
  off_t keptSize = -1;
  struct timespec keptMtime {};
  int64_t placedNs = 0;
};

// A document waiting in a batch holds its temporary's descriptor alone: its
// folder is opened again, through the run's folders, when it is named. A
// document whose folder's sync fails is not left looking up to date: its
// target gets a time that no document of that time matches.
class Placer {
 public:
  using Done = std::function<void(Placement&)>;
  Placer(const Tree& tree, Claims& claims, Temporaries& temporaries, const Hooks& hooks)
      : tree_(tree), claims_(claims), temporaries_(temporaries), hooks_(hooks) {}
  // False, with errno set, when its thread cannot start.
  bool Start(bool sync, size_t maxPending, Folders& folders, Done done);
  // Places p, at once or later, then calls done; may wait while too many
  // are pending.
  void Hand(Placement p);
  // A folder was made in folder f (an index into Tree::folders): its name
  // is synced with the next batch. Never waits.
  void NoteNewEntry(size_t f);
  // Places everything handed so far, and stops.
  void Finish();

 private:
  void Loop();
  void Commit(std::vector<Placement>& batch, std::vector<size_t>& newEntries);
  void PlaceOne(Placement& p);
  // Gives the temporary of a claimed target its name in the target folder
  // open as folderFd, unless that name holds a file this run placed
  // already; false with why when not. The temporary stays open.
  bool PlaceTarget(Placement& p, int folderFd);
  bool Replace(Placement& p, int folderFd, const std::string& name);
  static void* Main(void* self);

  const Tree& tree_;
  Claims& claims_;
  Temporaries& temporaries_;
  const Hooks& hooks_;
  bool sync_ = false, started_ = false, finishing_ = false;
  size_t maxPending_ = 1, batch_ = 1;
  size_t committing_ = 0;  // documents of the batch being committed
  Folders* folders_ = nullptr;
  // One name is given at a time where a file is there already, so that the
  // look at what is there and the rename that replaces it are one step.
  std::mutex naming_;
  Done done_;
  std::mutex mutex_;
  std::condition_variable wake_, space_;
  std::vector<Placement> pending_;
  std::vector<size_t> newEntries_;  // folders whose new entries are to be synced
  pthread_t thread_;
};

}  // namespace tree

#endif
