// Paths as text: joined, cut, folded, made canonical, and shown.
#include "tools/docconv-tree/paths.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "tools/docconv-tree/system.h"

namespace tree {

// Handles paths as strings, asking the file system only when making one canonical. That walk
// splits the path at its slashes, adds each name to the part resolved so far and steps back for
// "..", so it relies on joining and cutting to treat the root properly: joining "/" and "a" gives
// "/a", not "//a". An empty relative path yields the root unchanged.
std::string Join(const std::string& root, const std::string& rel) {
  if (rel.empty()) return root;
  return root == "/" ? root + rel : root + "/" + rel;
}

// "a" gives ".", "/a" gives "/", and "/" gives itself, so ".." cannot climb above the root.
std::string Parent(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string FoldCase(const std::string& text) {
  std::string folded = text;
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return folded;
}

bool Canonical(const std::string& path, std::string* out) {
  std::string current;
  if (path.empty() || path[0] != '/') {
    char cwd[PATH_MAX];
    if (Sys.getcwd(cwd, sizeof cwd) == nullptr) return false;
    current = cwd;
  } else {
    current = "/";
  }
  size_t start = 0;
  // The last part sets start to size + 1, which ends the loop; a trailing slash only adds an empty
  // part, skipped below.
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // Links are already resolved here: if /a/l leads to /x/y, then /a/l/.. is /x, not /a.
      current = Parent(current);
      continue;
    }
    current = Join(current, part);
    struct stat info;
    // Not following links makes a dangling one count as existing, so realpath fails on it instead
    // of its name being appended as missing.
    if (Sys.fstatat(AT_FDCWD, current.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
      char resolved[PATH_MAX];
      if (Sys.realpath(current.c_str(), resolved) == nullptr) return false;
      current = resolved;
    } else if (errno != ENOENT) {
      return false;
    }
  }
  *out = current;
  return true;
}

std::string Escape(const std::string& text) {
  std::string out;
  for (const char byte : text) {
    // Unsigned, or bytes from 0x80 up could be negative and pass for control bytes below.
    const auto c = static_cast<unsigned char>(byte);
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c < 0x20 || c == 0x7F) {
      char hex[8];
      snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace tree
