// Paths: where SOURCE_DIR and TARGET_DIR really are, the docconv to run,
// and the folders of the target tree.
#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "tools/docconv-tree/tree.h"

namespace tree {

std::string Join(const std::string& root, const std::string& rel) {
  if (rel.empty()) return root;
  return root == "/" ? root + rel : root + "/" + rel;
}

std::string Parent(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The canonical form of a path that need not exist yet, taken one
// component at a time as mkdir -p would: an existing component is resolved
// by realpath (links and all), a missing one is appended as it stands, and
// ".." steps up from what has been resolved so far.
bool Canonical(const std::string& path, std::string* out) {
  std::string current;
  if (path.empty() || path[0] != '/') {
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) == nullptr) return false;
    current = cwd;
  } else {
    current = "/";
  }
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      current = Parent(current);
      continue;
    }
    current = Join(current, part);
    struct stat info;
    if (lstat(current.c_str(), &info) == 0) {
      char resolved[PATH_MAX];
      if (realpath(current.c_str(), resolved) == nullptr) return false;
      current = resolved;
    } else if (errno != ENOENT) {
      return false;
    }
  }
  *out = current;
  return true;
}

// True when path, or any existing folder above it, is the folder inside
// (compared by device and inode, so bind mounts and links count too).
bool IsWithin(const std::string& path, const struct stat& inside) {
  std::string p = path;
  for (;;) {
    struct stat info;
    if (stat(p.c_str(), &info) == 0 && info.st_dev == inside.st_dev &&
        info.st_ino == inside.st_ino) {
      return true;
    }
    if (p == "/") return false;
    p = Parent(p);
  }
}

// The docconv to run: $DOCCONV, else the one beside this program, else the
// first executable docconv on PATH.
std::string FindDocconv() {
  const char* given = getenv("DOCCONV");
  if (given != nullptr && given[0] != 0) {
    if (access(given, X_OK) != 0) Refuse(std::string("DOCCONV=") + given + " is not executable");
    return given;
  }
  char self[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n > 0) {
    self[n] = 0;
    const std::string beside = Join(Parent(self), "docconv");
    if (access(beside.c_str(), X_OK) == 0) return beside;
  }
  const char* path = getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string dir = end > start ? dirs.substr(start, end - start) : ".";
    const std::string candidate = Join(dir, "docconv");
    struct stat info;
    if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    start = end + 1;
  }
  Refuse("cannot find the docconv program (set DOCCONV, or put docconv on PATH)");
}

// Creates one folder of the target tree. One that exists must be a real
// folder: a symbolic link could lead anywhere, the source tree included.
bool MakeFolder(const std::string& path, std::string* why) {
  if (mkdir(path.c_str(), 0777) == 0) return true;
  const int error = errno;
  struct stat info;
  if (error == EEXIST && lstat(path.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return true;
    *why = S_ISLNK(info.st_mode) ? "target folder is a symbolic link"
                                 : "cannot create folder: a file of that name exists";
    return false;
  }
  *why = std::string("cannot create folder: ") + strerror(error);
  return false;
}

// Creates path and the folders above it, as mkdir -p.
bool MakeFolders(const std::string& path, std::string* why) {
  struct stat info;
  if (lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return true;
  if (path != "/" && !MakeFolders(Parent(path), why)) return false;
  return MakeFolder(path, why);
}

}  // namespace tree
