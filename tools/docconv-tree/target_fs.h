// What a target folder's file system can do, learnt once for each file
// system of a run from a probe file made there, given a time, looked up
// with its name in capitals, and removed.
// FoldsCase answers a question; Probe returns false on failure.
#ifndef DOCCONV_TOOLS_DOCCONV_TREE_TARGET_FS_H
#define DOCCONV_TOOLS_DOCCONV_TREE_TARGET_FS_H

#include <stdint.h>
#include <sys/types.h>

#include <map>
#include <mutex>

namespace tree {

struct Hooks;
class Temporaries;

struct TargetFs {
  bool tmpfile;      // O_TMPFILE files can be made there, and linked
  bool foldsCase;    // names that differ in ASCII case are one name
  int64_t timeUnit;  // of the times it keeps, in nanoseconds; 0 unknown
};

// The file systems a run's targets go to. Every thread may call it.
class TargetFileSystems {
 public:
  TargetFileSystems(Temporaries& temporaries, const Hooks& hooks)
      : temporaries_(temporaries), hooks_(hooks) {}
  // What the file system of the target folder open as fd can do; probed the
  // first time one of its folders is asked about.
  TargetFs Of(int fd);
  // True when the file system of that device is known to fold case.
  bool FoldsCase(dev_t device);

 private:
  bool Probe(int folderFd, TargetFs* found);

  Temporaries& temporaries_;
  const Hooks& hooks_;
  std::mutex mutex_;  // guards known_, and serializes the probes
  std::map<dev_t, TargetFs> known_;
};

}  // namespace tree

#endif
