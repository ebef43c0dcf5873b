// The fixity check of the records below a folder (verify.h).
#include "tools/docconv-tree/verify.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tools/docconv-tree/bag/bag.h"
#include "tools/docconv-tree/digest.h"
#include "tools/docconv-tree/finding_aid/pages.h"
#include "tools/docconv-tree/folder_path.h"
#include "tools/docconv-tree/paths.h"
#include "tools/docconv-tree/record/below.h"
#include "tools/docconv-tree/summary.h"
#include "tools/docconv-tree/system.h"
#include "tools/docconv-tree/temporary.h"
#include "tools/docconv-tree/types.h"

namespace tree {
namespace {

enum class Found { Same, Changed, Missing };

// One file to check: its path below its top, the size and SHA-256 recorded.
struct Check {
  std::string path;
  int64_t size;
  std::string sha256;
  bool document;  // below SOURCE_DIR, else below TARGET_DIR
  Found found = Found::Same;
};

// The file at path below the folder open as rootFd, opened one name at a
// time without following links, against its record.
Found CheckOne(int rootFd, const Check& c, Digest& digest) {
  std::string name;
  const int folder = OpenFolderBelow(rootFd, c.path, true, &name);
  const int fd = folder < 0
                     ? -1
                     : OpenQuietly(folder, name.c_str(),
                                   O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  const int error = errno;
  if (folder >= 0) Sys.close(folder);
  if (fd < 0) return error == ENOENT || error == ENOTDIR ? Found::Missing : Found::Changed;
  struct stat info;
  std::string hex;
  digest.Start();
  const bool same = Sys.fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size == c.size &&
                    DigestFile(fd, digest, &hex) == 0 && hex == c.sha256;
  Sys.close(fd);
  return same ? Found::Same : Found::Changed;
}

// The files the tool itself keeps in a target tree, which no record holds:
// the records, and what SQLite keeps beside them; beside a record, the
// pages of its finding aid; at a bag's top, its tag files, which the bag's
// tag manifest holds.
bool IsOwnFile(const std::string& name, bool besideRecord, bool bagTop) {
  const std::string record = RecordName;
  return name == record || name == record + "-wal" || name == record + "-shm" ||
         name == record + "-journal" || IsTemporaryName(name.c_str()) ||
         (besideRecord && IsAidPageName(name)) || (bagTop && IsBagTagFile(name));
}

// Every regular file below the folder open as rootFd (links not
// followed), by its path below it.
void ListFiles(int rootFd, bool bag, std::vector<std::string>* files) {
  std::vector<std::string> folders{""};
  while (!folders.empty()) {
    const std::string folder = std::move(folders.back());
    folders.pop_back();
    std::string name;
    const int parent = folder.empty() ? Sys.fcntl(rootFd, F_DUPFD_CLOEXEC, 0)
                                      : OpenFolderBelow(rootFd, folder + "/.", true, &name);
    const int fd = parent < 0 ? -1 : Sys.openat(parent, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (parent >= 0) Sys.close(parent);
    DIR* dir = fd >= 0 ? Sys.fdopendir(fd) : nullptr;
    if (dir == nullptr) {
      if (fd >= 0) Sys.close(fd);
      continue;
    }
    struct stat record;
    const bool besideRecord =
        Sys.fstatat(dirfd(dir), RecordName, &record, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(record.st_mode);
    while (const struct dirent* e = Sys.readdir(dir)) {
      if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
      struct stat info;
      if (Sys.fstatat(dirfd(dir), e->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
      const std::string path = folder.empty() ? e->d_name : folder + "/" + e->d_name;
      if (S_ISDIR(info.st_mode)) {
        folders.push_back(path);
      } else if (S_ISREG(info.st_mode) &&
                 !IsOwnFile(e->d_name, besideRecord, bag && folder.empty())) {
        files->push_back(path);
      }
    }
    Sys.closedir(dir);
  }
}

int OpenTop(const std::string& path, const char* what) {
  const int fd = Sys.openat(AT_FDCWD, path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) {
    fprintf(stderr, "%s: cannot read %s '%s': %s\n", Program, what, Escape(path).c_str(),
            strerror(errno));
  }
  return fd;
}

}  // namespace

int Verify(const Options& o) {
  RecordSet set;
  if (const RecordFailure failed = ReadRecordsBelow(o.target, &set)) {
    fprintf(stderr, "%s: --verify: %s\n", Program, failed.message.c_str());
    return ExitRefused;
  }
  if (set.records.empty()) {
    fprintf(stderr, "%s: --verify: TARGET_DIR '%s' holds no record of conversions\n", Program,
            Escape(o.target).c_str());
    return ExitRefused;
  }
  const int targetFd = OpenTop(o.target, "TARGET_DIR");
  const int sourceFd = o.source.empty() ? -1 : OpenTop(o.source, "SOURCE_DIR");
  if (targetFd < 0 || (!o.source.empty() && sourceFd < 0)) return ExitRefused;
  std::vector<Check> checks;
  std::set<std::string> targets, documents;
  for (const FileRow& row : set.files) {
    if (targets.insert(row.target).second) {
      checks.push_back({row.target, row.targetSize, row.targetSha256, false});
    }
    if (sourceFd >= 0 && documents.insert(row.path).second) {
      checks.push_back({row.path, row.size, row.sha256, true});
    }
  }
  // The files are read side by side, each by the first thread free.
  std::atomic<size_t> next{0};
  const auto work = [&] {
    Digest digest;
    for (size_t i; (i = next++) < checks.size();) {
      Check& c = checks[i];
      c.found = CheckOne(c.document ? sourceFd : targetFd, c, digest);
    }
  };
  std::vector<std::thread> threads;
  const size_t jobs = std::min<size_t>(static_cast<size_t>(std::max(o.jobs, 1)), checks.size());
  for (size_t t = 1; t < jobs; ++t) threads.emplace_back(work);
  work();
  for (std::thread& t : threads) t.join();
  std::vector<std::string> files;
  const bool bag = IsOwnBag(o.target);
  ListFiles(targetFd, bag, &files);
  std::sort(files.begin(), files.end());
  size_t changed = 0, missing = 0, appeared = 0;
  for (const Check& c : checks) {
    if (c.found == Found::Same) continue;
    const bool gone = c.found == Found::Missing;
    (gone ? missing : changed) += 1;
    printf("%-9s %s (%s)\n", gone ? "missing" : "changed", Escape(c.path).c_str(),
           c.document ? "document" : "target");
  }
  for (const std::string& path : files) {
    if (targets.count(path) > 0) continue;
    ++appeared;
    printf("appeared  %s (target)\n", Escape(path).c_str());
  }
  // A bag's tag files, against its tag manifest.
  size_t tagFiles = 0;
  if (bag) {
    tagFiles = CheckTagFiles(o.target, [&](const std::string& name, bool gone) {
      (gone ? missing : changed) += 1;
      printf("%-9s %s (tag file)\n", gone ? "missing" : "changed", Escape(name).c_str());
    });
  }
  size_t documentsChecked = 0;
  for (const Check& c : checks) documentsChecked += c.document;
  const std::string tags = bag ? ", tag files: " + std::to_string(tagFiles) : "";
  printf(
      "Verified: %zu (targets: %zu, documents: %zu%s)\nChanged: %zu\nMissing: %zu\nAppeared: "
      "%zu\n",
      checks.size() + tagFiles, checks.size() - documentsChecked, documentsChecked, tags.c_str(),
      changed, missing, appeared);
  Sys.close(targetFd);
  if (sourceFd >= 0) Sys.close(sourceFd);
  const bool written = CloseStandardOutput();
  return changed + missing + appeared == 0 && written ? ExitConverted : ExitFailed;
}

}  // namespace tree
