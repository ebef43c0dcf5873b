// Paths of the tree's entries, made when they are shown: an entry holds its
// name and its folder, a folder its entry and its parent.
#include "tools/docconv-tree/types.h"

#include <string>
#include <vector>

namespace tree {

std::string Tree::PathOfFolder(size_t folder) const {
  std::vector<const std::string*> names;
  size_t length = 0;
  for (size_t f = folder; f != 0 && f != None; f = folders[f].parent) {
    names.push_back(&entries[folders[f].entry].name);
    length += names.back()->size() + 1;
  }
  std::string path;
  path.reserve(length);
  for (size_t i = names.size(); i-- > 0;) {
    path += *names[i];
    if (i > 0) path += '/';
  }
  return path;
}

std::string Tree::PathTo(size_t folder, const std::string& name) const {
  std::string path = PathOfFolder(folder);
  return path.empty() ? name : path + "/" + name;
}

std::string Tree::Path(const Entry& e) const {
  if (!shown.empty()) return shown;
  if (e.self == 0) return e.name;  // the root's own, for its failure
  return PathTo(e.folder, e.name);
}

std::string Tree::TargetPath(const Entry& e) const {
  if (!shown.empty()) return e.target;
  return PathTo(e.folder, e.target);
}

}  // namespace tree
