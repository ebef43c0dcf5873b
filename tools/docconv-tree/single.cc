// One document as SOURCE, of any host name, or a stream (standard input as
// "-", a FIFO or a device): converted into TARGET, a file name, or into
// TARGET, an existing folder, under the document's own name (with --suffix
// applied) as cp does, or to standard output as "-". It is converted as a document of a
// tree is, with the same guarantees: opened from its folder's descriptor
// and checked to be the file found, its target a temporary in the target's
// folder that gets its name only once complete. Refused before any work:
// a target that is the document itself (by device and inode, and by name
// in the document's own folder, with ASCII case folded where its file
// system folds case, since such a file system may give one file several
// numbers), a target that is neither a folder nor a regular file (a device
// is never replaced), and a document named as the run names its
// temporaries (the run removes those it finds where targets go, and here
// that may be the document's folder).
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "tools/docconv-tree/folder_path.h"
#include "tools/docconv-tree/paths.h"
#include "tools/docconv-tree/plan.h"
#include "tools/docconv-tree/select.h"
#include "tools/docconv-tree/system.h"
#include "tools/docconv-tree/target_fs.h"
#include "tools/docconv-tree/temporary.h"

namespace tree {
namespace {

// True when two names in the folder open as folderFd are one file's: the
// same name, or, where the file system folds case, the same with ASCII
// case folded. What the file system does is learnt from its probe, which
// makes a file there; a dry run, which makes none, takes every file system
// for one that folds case.
bool NamesOneFile(int folderFd, const std::string& a, const std::string& b, bool dryRun,
                  TargetFileSystems& fileSystems) {
  if (a == b) return true;
  if (FoldCase(a) != FoldCase(b)) return false;
  return dryRun || fileSystems.Of(folderFd).foldsCase;
}

std::string LastComponent(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Where the target of one document goes: to standard output for TARGET
// "-"; into a folder TARGET names, under the document's name (none for a
// stream); or to the name TARGET gives. Refuses what cannot be, and a target
// that is the document itself.
void ResolveTarget(const Options& o, const std::string& name, const struct stat& folder,
                   const struct stat& document, bool stream, Plan& plan, Entry& e,
                   TargetFileSystems* fileSystems) {
  const std::string shown = "SOURCE '" + Escape(o.source) + "'";
  const std::string target = "TARGET '" + Escape(o.target) + "'";
  if (o.target == "-") {
    plan.toStandardOutput = true;
    plan.targetNamed = true;
    e.target = "-";
    return;
  }
  std::string targetFolder, targetName;
  struct stat info;
  const bool exists = Sys.fstatat(AT_FDCWD, o.target.c_str(), &info, 0) == 0;
  const int error = errno;
  if (exists && S_ISDIR(info.st_mode)) {
    if (stream) Refuse(target + " is a folder, and " + shown + " has no name: name the target");
    targetFolder = o.target;
    targetName = TargetNameOf(o, LastComponent(o.source));
  } else {
    if (!o.suffix.empty()) {
      Usage("--suffix needs TARGET to be a folder when SOURCE is one document; " + target +
            " names the target itself");
    }
    if (exists && !S_ISREG(info.st_mode)) Refuse(target + " is neither a folder nor a file");
    if (!exists && error != ENOENT) Refuse("cannot examine " + target + ": " + strerror(error));
    targetName = LastComponent(o.target);
    if (targetName.empty()) Refuse(target + " is no folder that exists");
    plan.targetNamed = true;
    targetFolder = o.target.find('/') == std::string::npos ? "." : Parent(o.target);
  }
  char folderPath[PATH_MAX];
  if (Sys.realpath(targetFolder.c_str(), folderPath) == nullptr ||
      Sys.fstatat(AT_FDCWD, folderPath, &info, 0) != 0 || !S_ISDIR(info.st_mode)) {
    Refuse(target + ": there is no folder '" + Escape(targetFolder) + "'");
  }
  plan.target = folderPath;
  plan.targetExists = true;
  const bool sameFolder = info.st_dev == folder.st_dev && info.st_ino == folder.st_ino;
  struct stat there;
  if ((!stream && sameFolder &&
       NamesOneFile(plan.sourceFd, name, targetName, o.dryRun, *fileSystems)) ||
      (Sys.fstatat(AT_FDCWD, Join(plan.target, targetName).c_str(), &there, 0) == 0 &&
       there.st_dev == document.st_dev && there.st_ino == document.st_ino)) {
    Refuse(target + " is " + shown + " itself; choose another name");
  }
  e.target = targetName;
}

// The tree of one document, and its entry.
Entry& OneDocument(const Options& o, const std::string& name, const struct stat& folder,
                   const struct stat& document, Tree& tree) {
  tree.folders.push_back(
      {None, None, folder.st_dev, folder.st_ino, folder.st_mode, folder.st_atim, folder.st_mtim});
  tree.shown = o.source;
  Entry e;
  e.name = name;
  e.kind = Kind::File;
  e.size = S_ISREG(document.st_mode) ? document.st_size : 0;
  e.mode = document.st_mode;
  e.device = document.st_dev;
  e.inode = document.st_ino;
  e.atime = document.st_atim;
  e.mtime = document.st_mtim;
  e.folder = 0;
  tree.entries.push_back(e);
  tree.documents = 1;
  tree.bytes = static_cast<double>(e.size);
  return tree.entries.back();
}

}  // namespace

Plan ResolveDocument(const Options& o, const std::string& resolved, Tree& tree,
                     TargetFileSystems& fileSystems) {
  Plan plan;
  plan.single = true;
  const std::string shown = "SOURCE '" + Escape(o.source) + "'";
  const std::string name = LastComponent(resolved);
  if (IsTemporaryName(name.c_str())) {
    Refuse(shown + ": its name is kept for the temporary files of docconv-tree");
  }
  plan.source = Parent(resolved);
  plan.sourceFd = OpenQuietly(AT_FDCWD, plan.source.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  struct stat folder, document;
  if (plan.sourceFd < 0 || Sys.fstat(plan.sourceFd, &folder) != 0 ||
      Sys.fstatat(plan.sourceFd, name.c_str(), &document, AT_SYMLINK_NOFOLLOW) != 0) {
    Refuse("cannot read " + shown + ": " + strerror(errno));
  }
  if (!S_ISREG(document.st_mode)) Refuse(shown + " was replaced while it was looked at");
  Entry& e = OneDocument(o, name, folder, document, tree);
  ResolveTarget(o, name, folder, document, false, plan, e, &fileSystems);
  return plan;
}

Plan ResolveStream(const Options& o, int fd, Tree& tree) {
  Plan plan;
  plan.single = true;
  plan.sourceStream = fd;
  struct stat stream;
  if (Sys.fstat(fd, &stream) != 0)
    Refuse("cannot read SOURCE '" + Escape(o.source) + "': " + strerror(errno));
  Entry& e = OneDocument(o, o.source, stream, stream, tree);
  ResolveTarget(o, o.source, stream, stream, true, plan, e, nullptr);
  return plan;
}

}  // namespace tree
