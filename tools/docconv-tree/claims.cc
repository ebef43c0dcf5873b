// The claims of this run.
#include "tools/docconv-tree/claims.h"

#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "tools/docconv-tree/paths.h"
#include "tools/docconv-tree/target_fs.h"

namespace tree {
namespace {

// Two maps shared by the whole process tie a target name, or a file's device and inode, to the
// entry that claimed it first. One lock covers each lookup or insertion, so of two threads after
// the same target just one wins. A losing claim leaves the maps as they were and gets a reason
// that names the winner.
std::mutex Mutex;  // guards the two maps
// Claimed names, by target folder and name (folded where the file system
// folds case), to the document's entry.
std::map<std::pair<size_t, std::string>, size_t> Names;
std::map<std::pair<dev_t, ino_t>, size_t> Files;  // to the document's entry

// With folding, "A.TXT" and "a.txt" in folder 3 share one key; without it they are two.
std::pair<size_t, std::string> Key(size_t targetFolder, const std::string& name, bool folds) {
  return {targetFolder, folds ? FoldCase(name) : name};
}

std::string TakenBy(const Tree& tree, size_t entry) {
  return "its target is the target of " + Escape(tree.Path(tree.entries[entry])) + " in this run";
}

}  // namespace

bool ClaimTarget(const Tree& tree, size_t targetFolder, const std::string& name, bool foldsCase,
                 size_t entry, std::string* why) {
  std::lock_guard<std::mutex> lock(Mutex);
  // An existing key is not overwritten, so even the same entry claiming twice is refused here.
  const auto claim = Names.emplace(Key(targetFolder, name, foldsCase), entry);
  if (!claim.second) *why = TakenBy(tree, claim.first->second);
  return claim.second;
}

bool ClaimFile(const Tree& tree, dev_t device, ino_t inode, size_t entry, std::string* why) {
  std::lock_guard<std::mutex> lock(Mutex);
  const auto claim = Files.emplace(std::make_pair(device, inode), entry);
  // Unlike a name, a file may be claimed again by its own entry.
  if (claim.second || claim.first->second == entry) return true;
  *why = TakenBy(tree, claim.first->second);
  return false;
}

bool IsOthersFile(const Tree& tree, dev_t device, ino_t inode, size_t entry, std::string* why) {
  std::lock_guard<std::mutex> lock(Mutex);
  const auto file = Files.find({device, inode});
  if (file == Files.end() || file->second == entry) return false;
  *why = TakenBy(tree, file->second);
  return true;
}

void UnclaimFile(dev_t device, ino_t inode) {
  std::lock_guard<std::mutex> lock(Mutex);
  // A freed inode number can be given to a new file, which a leftover claim would match.
  Files.erase({device, inode});
}

bool IsPlacedFile(const struct stat& info, size_t targetFolder, const std::string& name) {
  std::lock_guard<std::mutex> lock(Mutex);
  if (Files.count({info.st_dev, info.st_ino}) > 0) return true;
  if (targetFolder == None) return false;
  // Looked up folded and as it stands, since the stored key depends on the foldsCase its claimant
  // passed.
  return Names.count(Key(targetFolder, name, FoldsCase(info.st_dev))) > 0 ||
         Names.count(Key(targetFolder, name, false)) > 0;
}

}  // namespace tree
