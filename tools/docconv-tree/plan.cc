// Where SOURCE_DIR and TARGET_DIR are, and what is refused before any
// work: a target that is the source, lies inside it or holds it, compared
// by path and by device and inode, so that bind mounts and links count too.
#include "tools/docconv-tree/plan.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tools/docconv-tree/folder_path.h"
#include "tools/docconv-tree/paths.h"
#include "tools/docconv-tree/stop.h"
#include "tools/docconv-tree/system.h"

namespace tree {

namespace {

// The fewest descriptors a run must have left when it plans what each
// part may hold: one worker's four (a document, its temporary, its folder
// on both sides), six for the folders being entered, one converted
// document waiting for its sync, and five for the probe's file, a listing
// of a folder being cleaned, the placer's folder and what the C library
// may open. Measured, trees of thousands of files (6,000 in one folder,
// 6,600 in 300 folders three deep, 2,000 in 40 levels) convert completely
// with 11 left, at -j 1 as at -j 32, as targets, as text, with a report;
// with 10, hundreds fail: the five are for what they did not need at once.
constexpr size_t LeastDescriptors = 16;

// True when path, or any existing folder above it, is a folder that is
// wanted, by its device and inode.
template <typename Wanted>
bool IsOrIsBelow(const std::string& path, Wanted wanted) {
  for (std::string p = path;; p = Parent(p)) {
    struct stat info;
    if (Sys.fstatat(AT_FDCWD, p.c_str(), &info, 0) == 0 && wanted(info)) return true;
    if (p == "/" || p == "." || p.empty()) return false;
  }
}

bool IsWithin(const std::string& path, const struct stat& inside) {
  return IsOrIsBelow(path, [&](const struct stat& info) {
    return info.st_dev == inside.st_dev && info.st_ino == inside.st_ino;
  });
}

// Creates path and the folders above it, as mkdir -p: TARGET_DIR as given,
// links in it followed as the user wrote them. The last takes mode, the
// others what mkdir gives.
bool MakeFolders(const std::string& path, mode_t mode, std::string* why) {
  struct stat info;
  if (Sys.fstatat(AT_FDCWD, path.c_str(), &info, 0) == 0 && S_ISDIR(info.st_mode)) return true;
  if (path != "/" && !MakeFolders(Parent(path), 0777, why)) return false;
  if (Sys.mkdirat(AT_FDCWD, path.c_str(), mode) == 0 ||
      (errno == EEXIST && Sys.fstatat(AT_FDCWD, path.c_str(), &info, 0) == 0 &&
       S_ISDIR(info.st_mode))) {
    return true;
  }
  *why = errno == EEXIST ? "cannot create folder: a file of that name exists"
                         : std::string("cannot create folder: ") + strerror(errno);
  return false;
}

}  // namespace

Plan ResolveRoots(const Options& o, Tree& tree, TargetFileSystems& fileSystems) {
  Plan plan;
  if (o.source == "-") return ResolveStream(o, STDIN_FILENO, tree);
  // A FIFO or a device (/dev/stdin among them, whatever it leads to) is
  // read as one stream.
  struct stat given;
  if (Sys.fstatat(AT_FDCWD, o.source.c_str(), &given, 0) == 0 &&
      (S_ISFIFO(given.st_mode) || S_ISCHR(given.st_mode))) {
    // A FIFO waits for its writer, as long as no stop ends the wait.
    int fd;
    do {
      fd = Sys.openat(AT_FDCWD, o.source.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC, 0);
    } while (fd < 0 && errno == EINTR && !Interrupted);
    if (fd < 0 && Interrupted) {
      fprintf(stderr, "%s: interrupted while waiting to read SOURCE '%s'; nothing was converted\n",
              Program, Escape(o.source).c_str());
      EndBySignal();
    }
    if (fd < 0) Refuse("cannot read SOURCE '" + Escape(o.source) + "': " + strerror(errno));
    return ResolveStream(o, fd, tree);
  }
  char resolved[PATH_MAX];
  if (Sys.realpath(o.source.c_str(), resolved) == nullptr) {
    Refuse("cannot find SOURCE '" + Escape(o.source) + "': " + strerror(errno));
  }
  plan.source = resolved;
  struct stat sourceInfo;
  if (Sys.fstatat(AT_FDCWD, plan.source.c_str(), &sourceInfo, 0) == 0 &&
      S_ISREG(sourceInfo.st_mode)) {
    return ResolveDocument(o, plan.source, tree, fileSystems);
  }

  if (Sys.fstatat(AT_FDCWD, plan.source.c_str(), &sourceInfo, 0) != 0 ||
      !S_ISDIR(sourceInfo.st_mode)) {
    Refuse("SOURCE '" + Escape(o.source) + "' is neither a folder nor a document");
  }
  if (o.target == "-") {
    Usage("TARGET '-' is standard output, which takes one document: SOURCE '" + Escape(o.source) +
          "' is a folder");
  }
  if (!Canonical(o.target, &plan.target)) {
    Refuse("cannot resolve TARGET_DIR '" + Escape(o.target) + "': " + strerror(errno));
  }
  struct stat targetInfo;
  plan.targetExists = Sys.fstatat(AT_FDCWD, plan.target.c_str(), &targetInfo, 0) == 0;
  if (plan.targetExists && !S_ISDIR(targetInfo.st_mode)) {
    Refuse("TARGET_DIR '" + Escape(o.target) + "' is not a folder");
  }
  if (IsWithin(plan.target, sourceInfo)) {
    Refuse("TARGET_DIR '" + Escape(o.target) +
           "' is SOURCE_DIR or inside it; choose a folder outside the source tree");
  }
  // The source inside the target would let a converted document land on a
  // path of the source tree.
  if (plan.targetExists && IsWithin(plan.source, targetInfo)) {
    Refuse("SOURCE_DIR '" + Escape(o.source) +
           "' is inside TARGET_DIR; choose a folder outside the source tree");
  }
  plan.sourceFd = OpenQuietly(AT_FDCWD, plan.source.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (plan.sourceFd < 0) {
    Refuse("cannot read SOURCE_DIR '" + Escape(o.source) + "': " + strerror(errno));
  }
  return plan;
}

void CheckDescriptors(const Options& o) {
  // Still to be opened when the budget is planned: the target folder, and
  // the report and its folder.
  const size_t needed = LeastDescriptors + 1 + (o.report.empty() ? 0 : 2);
  if (DescriptorsLeft() >= needed) return;
  // The limit is on descriptors' numbers: the least that works is the one
  // after the number that leaves enough free below it, counting those held
  // above the limit now (inherited ones, say), which a higher one takes in.
  int least = 0;
  for (size_t free = 0; free < needed; ++least) {
    if (Sys.fcntl(least, F_GETFD, 0) < 0 && errno == EBADF) ++free;
  }
  struct rlimit limit;
  getrlimit(RLIMIT_NOFILE, &limit);
  Refuse("only " + std::to_string(limit.rlim_cur) +
         (limit.rlim_cur == 1 ? " open file is" : " open files are") +
         " allowed (ulimit -n); this run needs at least " + std::to_string(least) +
         "; nothing was converted");
}

void CheckTarget(const Options& o, const Tree& tree, Plan& plan) {
  if (plan.toStandardOutput) return;
  if (IsInSourceTree(plan.target, tree)) {
    Refuse("TARGET_DIR '" + Escape(o.target) +
           "' is a folder of the source tree, or inside one (a bind mount or a link to it); "
           "choose a folder outside the source tree");
  }
  if (!plan.targetExists) return;
  const int fd = Sys.openat(AT_FDCWD, plan.target.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  struct stat info;
  if (fd < 0 || Sys.fstat(fd, &info) != 0) {
    if (fd >= 0) Sys.close(fd);
    return;  // the run finds out, and says why
  }
  plan.targetFolders[{info.st_dev, info.st_ino}] = 0;
  // Every target folder that exists below, entered as the run would: none
  // may be a folder of the source tree.
  ForEachFolder(fd, tree, false, [&](size_t f, int, const struct stat& found) {
    if (tree.sourceFolders.count({found.st_dev, found.st_ino}) > 0) {
      Refuse("the target folder '" + Escape(Join(plan.target, tree.PathOfFolder(f))) +
             "' is a folder of the source tree (a bind mount or a link to it); nothing was "
             "converted");
    }
    plan.targetFolders[{found.st_dev, found.st_ino}] = f;
    return true;
  });
  Sys.close(fd);
}

int MakeTargetRoot(const Plan& plan, const Tree& tree, std::string* why) {
  // Made, it is writable by the run until it is left, as every target
  // folder is.
  if (!MakeFolders(plan.target, (tree.folders[0].mode & 0777) | 0700, why)) return -1;
  const int fd = Sys.openat(AT_FDCWD, plan.target.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  struct stat info;
  if (fd < 0 || Sys.fstat(fd, &info) != 0) {
    *why = std::string("cannot open folder: ") + strerror(errno);
    if (fd >= 0) Sys.close(fd);
    return -1;
  }
  if (tree.sourceFolders.count({info.st_dev, info.st_ino}) > 0) {
    *why = "is a folder of the source tree";
    Sys.close(fd);
    return -1;
  }
  return fd;
}

bool IsInSourceTree(const std::string& path, const Tree& tree) {
  return IsOrIsBelow(path, [&](const struct stat& info) {
    return tree.sourceFolders.count({info.st_dev, info.st_ino}) > 0;
  });
}

bool FolderHolds(const Tree& tree, size_t folder, const std::string& name) {
  const std::string folded = FoldCase(name);
  for (const Entry& e : tree.entries) {
    if (e.folder == folder && e.outcome != Outcome::LeftOut && FoldCase(e.target) == folded) {
      return true;
    }
  }
  return false;
}

}  // namespace tree
