// Paths as text: joined, cut, folded, made canonical, and shown.
// Its functions that return bool return false on failure.
#ifndef DOCCONV_TOOLS_DOCCONV_TREE_PATHS_H
#define DOCCONV_TOOLS_DOCCONV_TREE_PATHS_H

#include <string>

namespace tree {

std::string Join(const std::string& root, const std::string& rel);
std::string Parent(const std::string& path);
// ASCII letters in lower case, every other byte as it is.
std::string FoldCase(const std::string& text);
// The canonical form of a path that need not exist yet, taken one
// component at a time as mkdir -p would: an existing component is resolved
// by realpath (links and all), a missing one is appended as it stands, and
// ".." steps up from what has been resolved so far.
bool Canonical(const std::string& path, std::string* out);
// A path as one printable line: backslash, tab, newline and other control
// bytes are written as C escapes; every other byte as it is.
std::string Escape(const std::string& text);

}  // namespace tree

#endif
