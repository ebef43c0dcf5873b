// The claims of a run.
#include "tools/docconv-tree/claims.h"

#include <string>
#include <utility>

#include "tools/docconv-tree/paths.h"

namespace tree {
namespace {

// Records which entry holds each target, by name in names_ and by device and inode in files_, both
// under one mutex. A claim is an emplace, which leaves an earlier holder in place, so the first
// caller wins and a later one is told the holder's path through TakenBy. Key folds a name before
// it is stored or looked up.
std::pair<size_t, std::string> Key(size_t targetFolder, const std::string& name, bool folds) {
  return {targetFolder, folds ? FoldCase(name) : name};
}

}  // namespace

// Called with mutex_ held, so it must not lock it itself.
std::string Claims::TakenBy(size_t entry) const {
  return "its target is the target of " + Escape(tree_.Path(tree_.entries[entry])) + " in this run";
}

bool Claims::ClaimTarget(size_t targetFolder, const std::string& name, bool foldsCase, size_t entry,
                         std::string* why) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto claim = names_.emplace(Key(targetFolder, name, foldsCase), entry);
  // Even the same entry is refused a second claim on a name, unlike in ClaimFile.
  if (!claim.second) *why = TakenBy(claim.first->second);
  return claim.second;
}

bool Claims::ClaimFile(dev_t device, ino_t inode, size_t entry, std::string* why) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto claim = files_.emplace(std::make_pair(device, inode), entry);
  if (claim.second || claim.first->second == entry) return true;
  *why = TakenBy(claim.first->second);
  return false;
}

bool Claims::IsOthersFile(dev_t device, ino_t inode, size_t entry, std::string* why) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto file = files_.find({device, inode});
  if (file == files_.end() || file->second == entry) return false;
  *why = TakenBy(file->second);
  return true;
}

// Drops the file's claim whichever entry holds it, and does nothing when there is none; the
// claimed name stays in names_.
void Claims::UnclaimFile(dev_t device, ino_t inode) {
  std::lock_guard<std::mutex> lock(mutex_);
  files_.erase({device, inode});
}

bool Claims::IsPlacedFile(const struct stat& info, size_t targetFolder, const std::string& name,
                          bool foldsCase) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (files_.count({info.st_dev, info.st_ino}) > 0) return true;
  if (targetFolder == None) return false;
  // The name is also looked up unfolded, which finds a claim that was stored without folding.
  return names_.count(Key(targetFolder, name, foldsCase)) > 0 ||
         names_.count(Key(targetFolder, name, false)) > 0;
}

}  // namespace tree
