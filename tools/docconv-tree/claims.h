// The targets a run has claimed, by name and by file. Claims are made in
// walk order and kept, so the earlier document in that order always wins,
// whatever becomes of it. Every thread may call it.
//
// The Claim* functions return false when the claim is refused; the Is*
// functions say what they ask.
#ifndef DOCCONV_TOOLS_DOCCONV_TREE_CLAIMS_H
#define DOCCONV_TOOLS_DOCCONV_TREE_CLAIMS_H

#include <stddef.h>
#include <sys/stat.h>

#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "tools/docconv-tree/types.h"

namespace tree {

class Claims {
 public:
  explicit Claims(const Tree& tree) : tree_(tree) {}

  // Claims a name in a target folder (the run's number for that folder: two
  // source folders that land in one target folder have one number) for a
  // document: false, with why, when an earlier document claimed it, or the
  // same name with ASCII case folded where the file system folds case. A
  // target found up to date is claimed as a converted one is.
  bool ClaimTarget(size_t targetFolder, const std::string& name, bool foldsCase, size_t entry,
                   std::string* why);
  // Claims a file, by device and inode, for the document whose target it is
  // to become: false, with why, when another document's target is that file.
  bool ClaimFile(dev_t device, ino_t inode, size_t entry, std::string* why);
  void UnclaimFile(dev_t device, ino_t inode);
  // True, with why, when the file is the target of a document other than
  // entry.
  bool IsOthersFile(dev_t device, ino_t inode, size_t entry, std::string* why);
  // True when the file is the target of a document of this run, or its name
  // one that a document of this run has claimed in that target folder (None:
  // in none), folded where foldsCase.
  bool IsPlacedFile(const struct stat& info, size_t targetFolder, const std::string& name,
                    bool foldsCase);

 private:
  std::string TakenBy(size_t entry) const;

  const Tree& tree_;
  std::mutex mutex_;  // guards the two maps
  // Claimed names, by target folder and name (folded where the file system
  // folds case), to the document's entry.
  std::map<std::pair<size_t, std::string>, size_t> names_;
  std::map<std::pair<dev_t, ino_t>, size_t> files_;  // to the document's entry
};

}  // namespace tree

#endif
