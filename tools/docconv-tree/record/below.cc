// Finding the records below a folder, and reading them as one.
#include "tools/docconv-tree/record/below.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>

#include "tools/docconv-tree/folder_path.h"
#include "tools/docconv-tree/paths.h"
#include "tools/docconv-tree/record/reader.h"
#include "tools/docconv-tree/system.h"

namespace tree {
namespace {

RecordFailure FolderFailed(const std::string& folder, int error) {
  return RecordFailure{RecordError::Failed,
                       "cannot read the folder '" + Escape(folder) + "': " + strerror(error)};
}

std::string Prefixed(const std::string& folder, const std::string& path) {
  return folder.empty() ? path : folder + "/" + path;
}

}  // namespace

RecordFailure FindRecords(const std::string& top, std::vector<FoundRecord>* found, bool below) {
  found->clear();
  const int topFd = Sys.openat(AT_FDCWD, top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (topFd < 0) return FolderFailed(top, errno);
  if (!below) {
    struct stat info;
    if (Sys.fstatat(topFd, RecordName, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode)) {
      found->push_back(FoundRecord{"", Join(top, RecordName)});
    }
    Sys.close(topFd);
    return RecordFailure{};
  }
  // Depth first, entered one name at a time from the parent and never
  // through a link, over a bounded path of descriptors, as the walk goes
  // through the source: a tree of any depth, within any limit on open
  // files. Quietly: a target folder has its source folder's times.
  struct Level {
    std::string folder;                 // below the top
    std::vector<std::string> children;  // its folders, entered in turn
    size_t next = 0;
  };
  FolderPath path(topFd, 16, true);
  RecordFailure failed;
  // Lists the folder the path is at into level; false where it cannot.
  const auto list = [&](Level& level) {
    const int at = path.Fd();
    const int fd = at < 0 ? -1 : OpenQuietly(at, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = fd >= 0 ? Sys.fdopendir(fd) : nullptr;
    if (dir == nullptr) {
      failed = FolderFailed(Join(top, level.folder), errno);
      if (fd >= 0) Sys.close(fd);
      return false;
    }
    for (;;) {
      errno = 0;
      const struct dirent* e = Sys.readdir(dir);
      if (e == nullptr) {
        if (errno != 0) failed = FolderFailed(Join(top, level.folder), errno);
        break;
      }
      const char* name = e->d_name;
      if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) continue;
      unsigned char type = e->d_type;
      if (type == DT_UNKNOWN) {
        struct stat info;
        if (Sys.fstatat(dirfd(dir), name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISREG(info.st_mode) ? DT_REG : DT_UNKNOWN;
      }
      if (type == DT_DIR) {
        level.children.emplace_back(name);
      } else if (type == DT_REG && strcmp(name, RecordName) == 0) {
        found->push_back(FoundRecord{level.folder, Join(Join(top, level.folder), RecordName)});
      }
    }
    Sys.closedir(dir);
    return !failed;
  };
  std::vector<Level> levels(1);
  if (!list(levels.back())) levels.clear();
  while (!levels.empty()) {
    Level& level = levels.back();
    if (level.next == level.children.size()) {
      levels.pop_back();
      if (!levels.empty()) path.Up();
      continue;
    }
    const std::string& name = level.children[level.next++];
    Level child;
    child.folder = Prefixed(level.folder, name);
    struct stat opened;
    if (!path.Down(name, nullptr, &opened)) {
      failed = FolderFailed(Join(top, child.folder), errno);
      break;
    }
    if (!list(child)) break;
    levels.push_back(std::move(child));
  }
  Sys.close(topFd);
  std::sort(found->begin(), found->end(),
            [](const FoundRecord& a, const FoundRecord& b) { return a.folder < b.folder; });
  return failed;
}

RecordFailure ReadRecordsBelow(const std::string& top, RecordSet* set, bool below) {
  *set = RecordSet{};
  RecordFailure failed = FindRecords(top, &set->records, below);
  if (failed) return failed;
  std::vector<FileRow> files;
  for (size_t i = 0; i < set->records.size(); ++i) {
    const FoundRecord& found = set->records[i];
    RecordReader reader;
    const size_t runs = set->runs.size(), rows = files.size();
    if (!reader.Open(found.path) || !reader.Runs(&set->runs) || !reader.Files(nullptr, &files)) {
      return reader.failure();
    }
    for (size_t r = runs; r < set->runs.size(); ++r) set->runs[r].record = i;
    for (size_t f = rows; f < files.size(); ++f) {
      files[f].record = i;
      files[f].path = Prefixed(found.folder, files[f].path);
      files[f].target = Prefixed(found.folder, files[f].target);
    }
  }
  // Of the rows of one path and format, the one converted last; of two
  // converted at once, the later record's (a folder's over the top's).
  std::stable_sort(files.begin(), files.end(), [](const FileRow& a, const FileRow& b) {
    if (a.path != b.path) return a.path < b.path;
    if (a.format != b.format) return a.format < b.format;
    return a.convertedNs < b.convertedNs;
  });
  for (size_t i = 0; i < files.size(); ++i) {
    const bool last = i + 1 == files.size() || files[i + 1].path != files[i].path ||
                      files[i + 1].format != files[i].format;
    if (last) set->files.push_back(std::move(files[i]));
  }
  return RecordFailure{};
}

RecordFailure ReadOutcomesBelow(const RecordSet& set,
                                const std::function<bool(OutcomeRow&)>& each) {
  bool going = true;
  for (size_t i = 0; i < set.records.size() && going; ++i) {
    const FoundRecord& found = set.records[i];
    RecordReader reader;
    const auto prefixed = [&](OutcomeRow& o) {
      o.record = i;
      o.path = Prefixed(found.folder, o.path);
      if (!o.target.empty()) o.target = Prefixed(found.folder, o.target);
      going = each(o);
      return going;
    };
    if (!reader.Open(found.path) || !reader.Outcomes(0, prefixed)) return reader.failure();
  }
  return RecordFailure{};
}

}  // namespace tree
