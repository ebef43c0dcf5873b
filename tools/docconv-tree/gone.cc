// The files the record knows that the walk did not find.
#include "tools/docconv-tree/gone.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>

#include <set>
#include <string>
#include <unordered_set>

#include "tools/docconv-tree/digest.h"
#include "tools/docconv-tree/folder_path.h"
#include "tools/docconv-tree/kinds.h"
#include "tools/docconv-tree/run_record.h"
#include "tools/docconv-tree/run_state.h"
#include "tools/docconv-tree/system.h"

namespace tree {
namespace {

int64_t Ns(const struct timespec& t) {
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// True when a folder above path, or the top, is one whose listing failed:
// the walk cannot say whether the file is gone.
bool BelowAFailedFolder(const std::string& path, const std::set<std::string>& failed) {
  if (failed.count("") > 0) return true;
  for (size_t slash = path.find('/'); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    if (failed.count(path.substr(0, slash)) > 0) return true;
  }
  return false;
}

}  // namespace

void FindGone(Run& run, int targetRootFd) {
  Tree& tree = run.tree;
  const KnownFiles& known = run.record.All();
  if (known.rows.empty() || run.plan.single) return;
  std::unordered_set<std::string> walked;
  std::set<std::string> failed;
  for (const Entry& e : tree.entries) {
    if (e.kind == Kind::Folder) {
      if (e.outcome == Outcome::Failed) failed.insert(e.self == 0 ? "" : tree.Path(e));
    } else {
      walked.insert(tree.Path(e));
    }
  }
  const bool dry = run.options.dryRun;
  Digest digest;
  for (const FileRow& row : known.rows) {
    if (walked.count(row.path) > 0 || BelowAFailedFolder(row.path, failed)) continue;
    Entry e;
    e.kind = Kind::Gone;
    e.name = row.path;  // in the top folder's place: the path is shown as it is
    e.target = row.target;
    e.folder = 0;
    e.size = row.size;
    e.looked = KindNamed(row.kind, &e.content);
    e.fixity.sha256 = row.sha256;
    e.fixity.targetSha256 = row.targetSha256;
    // Its target, as it is now.
    Seen target = Seen::Missing;
    std::string name;
    const int folderFd =
        targetRootFd < 0 ? -1 : OpenFolderBelow(targetRootFd, row.target, false, &name);
    struct stat info;
    if (folderFd >= 0 && Sys.fstatat(folderFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
      target = S_ISREG(info.st_mode) && info.st_size == row.targetSize &&
                       Ns(info.st_mtim) == row.targetMtimeNs
                   ? Seen::Same
                   : Seen::Changed;
      if (target == Seen::Same && run.options.checksum) {
        const int fd =
            Sys.openat(folderFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
        std::string hex;
        digest.Start();
        if (fd < 0 || DigestFile(fd, digest, &hex) != 0 || hex != row.targetSha256) {
          target = Seen::Changed;
        }
        if (fd >= 0) Sys.close(fd);
      }
      if (target != Seen::Missing) {
        e.fixity.targetSize = info.st_size;
        e.fixity.targetMtime = info.st_mtim;
      }
      // An edited target's checksum is not the one recorded, and was not
      // read: its report and outcome give none.
      if (target == Seen::Changed) e.fixity.targetSha256.clear();
    }
    e.outcome = Decide(Seen::Missing, target);
    if (e.outcome == Outcome::Gone && run.options.remove) {
      // Only a target as converted: its removal loses nothing but what the
      // record and its document's archive can make again.
      if (target == Seen::Missing || dry || Sys.unlinkat(folderFd, name.c_str(), 0) == 0) {
        e.outcome = Outcome::Removed;
      } else {
        e.outcome = Outcome::Failed;
        e.message = std::string("its document is gone, and its target cannot be removed: ") +
                    strerror(errno);
      }
    }
    if (e.outcome != Outcome::Failed) e.message = "its document is gone";
    if (folderFd >= 0) Sys.close(folderFd);
    tree.entries.push_back(std::move(e));
  }
}

}  // namespace tree
