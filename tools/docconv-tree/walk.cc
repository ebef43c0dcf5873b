// The walk of the source tree: every entry, in name order, depth first.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tools/docconv-tree/tree.h"

namespace tree {

// Lists the tree below dirFd (which it closes) in name order, depth first,
// without following symbolic links.
void Walk(int dirFd, const std::string& prefix, std::vector<Entry>& out) {
  DIR* dir = fdopendir(dirFd);
  if (dir == nullptr) {
    close(dirFd);
    return;
  }
  std::vector<std::string> names;
  while (const struct dirent* e = readdir(dir)) {
    if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
  }
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    if (Interrupted) break;
    const std::string rel = prefix.empty() ? name : prefix + "/" + name;
    struct stat info;
    if (fstatat(dirfd(dir), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      const std::string why = std::string("cannot examine: ") + strerror(errno);
      out.push_back({rel, Kind::Unreadable, 0, Outcome::Failed, why});
    } else if (S_ISDIR(info.st_mode)) {
      out.push_back({rel, Kind::Folder, 0, Outcome::Pending, ""});
      const int fd =
          openat(dirfd(dir), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (fd < 0) {
        const bool denied = errno == EACCES || errno == EPERM;
        const std::string why =
            std::string(denied ? "cannot read folder: " : "cannot open folder: ") + strerror(errno);
        out.push_back({rel, Kind::Unreadable, 0, Outcome::Failed, why});
      } else {
        Walk(fd, rel, out);
      }
    } else if (S_ISREG(info.st_mode)) {
      out.push_back({rel, Kind::Document, info.st_size, Outcome::Pending, ""});
    } else if (S_ISLNK(info.st_mode)) {
      out.push_back({rel, Kind::Link, 0, Outcome::Skipped, "symbolic link"});
    } else {
      out.push_back({rel, Kind::Special, 0, Outcome::Skipped, "not a regular file"});
    }
  }
  closedir(dir);
}

}  // namespace tree
