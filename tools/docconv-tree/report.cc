// The report: one tab-separated line per file. It is checked before any
// work: standard output ("-", /dev/stdout), a device or a FIFO is written
// to directly; a regular file is written as a temporary file beside its
// name, made at the start, and renamed onto its name at the end, so that a
// symbolic link there is replaced, never written through, and a report that
// cannot be written is known before anything is converted.
#include "tools/docconv-tree/report.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/posix/record_file.h"
#include "tools/docconv-tree/claims.h"
#include "tools/docconv-tree/dates.h"
#include "tools/docconv-tree/options.h"
#include "tools/docconv-tree/outcome.h"
#include "tools/docconv-tree/paths.h"
#include "tools/docconv-tree/stop.h"
#include "tools/docconv-tree/system.h"
#include "tools/docconv-tree/target_fs.h"
#include "tools/docconv-tree/temporary.h"

namespace tree {
namespace {

// The descriptor a name of an open stream stands for, or -1.
int NamedStream(const std::string& path) {
  if (path == "-" || path == "/dev/stdout") return STDOUT_FILENO;
  if (path == "/dev/stderr") return STDERR_FILENO;
  for (const char* prefix : {"/dev/fd/", "/proc/self/fd/"}) {
    const size_t n = strlen(prefix);
    if (path.compare(0, n, prefix) != 0 || path.size() == n) continue;
    char* end = nullptr;
    const long fd = strtol(path.c_str() + n, &end, 10);
    if (*end == 0 && fd >= 0 && fd < 1 << 20) return static_cast<int>(fd);
  }
  return -1;
}

// Written through the tool's system calls; a stop ends a write that waits.
const posix::RecordIo ReportIo = {
    nullptr, [](int fd, const void* bytes, size_t length) { return Sys.write(fd, bytes, length); },
    [] { return Interrupted != 0; }, nullptr};

bool WriteAll(int fd, const std::string& text) {
  return posix::WriteAll(ReportIo, fd, text.data(), text.size());
}

// What the report says an entry is: its kind of content for a file looked
// at, else what the walk found.
const char* KindOfEntry(const Entry& e) {
  switch (e.kind) {
    case Kind::Folder:
      return "folder";
    case Kind::Link:
      return "link";
    case Kind::Special:
      return "special";
    case Kind::File:
    case Kind::Gone:
      return e.looked ? KindName(e.content) : "-";
    default:
      return "-";
  }
}

}  // namespace

bool Report::Open(const std::string& path, const Plan& plan, const Tree& tree, bool dry,
                  std::string* why) {
  const int stream = NamedStream(path);
  if (stream >= 0) {
    fd_ = Sys.fcntl(stream, F_DUPFD_CLOEXEC, 0);
    if (fd_ < 0) *why = strerror(errno);
    return fd_ >= 0;
  }
  const size_t slash = path.find_last_of('/');
  name_ = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name_.empty() || name_ == "." || name_ == "..") {
    Usage("--report needs a file name, not '" + Escape(path) + "'");
  }
  struct stat info;
  if (Sys.fstatat(AT_FDCWD, path.c_str(), &info, 0) == 0 && !S_ISREG(info.st_mode)) {
    if (S_ISDIR(info.st_mode)) {
      *why = "it is a folder";
      return false;
    }
    // A device or a FIFO is written to as it is, never replaced. A FIFO
    // waits for its reader, as long as no stop ends the wait.
    do {
      fd_ = Sys.openat(AT_FDCWD, path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC, 0);
    } while (fd_ < 0 && errno == EINTR && !Interrupted);
    if (fd_ < 0) *why = strerror(errno);
    return fd_ >= 0;
  }
  if (dry) {
    *why = "a dry run writes no file; --report - gives its report on standard output";
    return false;
  }
  if (IsTemporaryName(name_.c_str())) {
    *why = "its name is kept for the temporary files of docconv-tree";
    return false;
  }
  std::string folder;
  if (!Canonical(slash == std::string::npos ? "." : Parent(path), &folder)) {
    *why = strerror(errno);
    return false;
  }
  folderFd_ = Sys.openat(AT_FDCWD, folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (folderFd_ < 0 || Sys.fstat(folderFd_, &info) != 0) {
    *why = errno == ENOENT ? "no such folder" : strerror(errno);
    return false;
  }
  if (tree.sourceFolders.count({info.st_dev, info.st_ino}) > 0 || IsInSourceTree(folder, tree)) {
    *why = "it would be inside SOURCE_DIR";
    return false;
  }
  // Nor take the place of one document as SOURCE.
  if (plan.single) {
    const Folder& f = tree.folders[0];
    const Entry& e = tree.entries[0];
    struct stat there;
    if ((info.st_dev == f.device && info.st_ino == f.inode &&
         FoldCase(name_) == FoldCase(e.name)) ||
        (Sys.fstatat(AT_FDCWD, path.c_str(), &there, 0) == 0 && there.st_dev == e.device &&
         there.st_ino == e.inode)) {
      *why = "it would take the place of SOURCE";
      return false;
    }
  }
  // In a target folder, the report must not take the place of a target.
  const auto target = plan.targetFolders.find({info.st_dev, info.st_ino});
  if (target != plan.targetFolders.end()) {
    targetFolder_ = target->second;
    targetRel_ = tree.PathTo(target->second, name_);
    if (FolderHolds(tree, target->second, name_)) {
      *why = "it would take the place of the target '" + Escape(targetRel_) + "'";
      return false;
    }
  }
  temporaries_.RemoveLeft(folderFd_);  // what is left stays, and is no reason not to report
  fd_ = temporaries_.MakeNamed(folderFd_, 0666, temp_);
  if (fd_ < 0) {
    *why = strerror(errno);
    return false;
  }
  return true;
}

bool Report::Write(const Tree& tree, bool sync, bool dry, std::string* why) {
  std::string text = "path\tsize\tkind\toutcome\ttarget\tsha256\ttarget sha256\n";
  for (const Entry& e : tree.entries) {
    if (e.kind == Kind::Folder && e.outcome != Outcome::Failed) continue;
    std::string outcome = ReportedOutcome(e, dry);
    for (const std::string& warning : e.warnings) outcome += "; warning: " + warning;
    // Its target and the fixity of both, where the run knows them.
    const std::string target = e.fixity.targetSize >= 0 ? Escape(tree.TargetPath(e)) : "";
    text.append(Escape(tree.Path(e)))
        .append("\t")
        .append(std::to_string(static_cast<long long>(e.size)))
        .append("\t")
        .append(KindOfEntry(e))
        .append("\t")
        .append(outcome)
        .append("\t")
        .append(target)
        .append("\t")
        .append(e.fixity.sha256)
        .append("\t")
        .append(e.fixity.targetSha256)
        .append("\n");
  }
  bool ok = WriteAll(fd_, text);
  if (ok && folderFd_ >= 0 && sync) ok = Sys.fsync(fd_) == 0;
  if (!ok) {
    *why = strerror(errno);
    Discard();
    return false;
  }
  if (folderFd_ < 0) {
    const int fd = fd_;
    fd_ = -1;
    if (Sys.close(fd) != 0) {
      *why = strerror(errno);
      return false;
    }
    return true;
  }
  struct stat info;
  const size_t targetId = targetFolder_ == None ? None : tree.folders[targetFolder_].targetId;
  if (Sys.fstatat(folderFd_, name_.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
      claims_.IsPlacedFile(info, targetId, name_, fileSystems_.FoldsCase(info.st_dev))) {
    *why = "its name is taken by a converted document";
    Discard();
    return false;
  }
  if (Sys.renameat(folderFd_, temp_, folderFd_, name_.c_str()) != 0) {
    *why = strerror(errno);
    Discard();
    return false;
  }
  temp_[0] = 0;
  // Named, it is no temporary: its time, the temporaries' mark until now,
  // becomes the time it was written.
  const bool timed = Sys.futimens(fd_, nullptr) == 0;
  const int closed = Sys.close(fd_);
  fd_ = -1;
  if (!timed || closed != 0) {
    *why = strerror(errno);
    Sys.close(folderFd_);
    folderFd_ = -1;
    return false;
  }
  if (sync && Sys.fsync(folderFd_) != 0) {
    *why = std::string("written, but its name was not written to disk: ") + strerror(errno);
    Sys.close(folderFd_);
    folderFd_ = -1;
    return false;
  }
  // Its name changed the folder, which keeps its source folder's times.
  const int error =
      folderTimes_ != nullptr ? KeepTimes(folderFd_, folderTimes_->atime, folderTimes_->mtime) : 0;
  if (error != 0) {
    *why = std::string("written, but its folder could not keep its dates: ") + strerror(error);
    Sys.close(folderFd_);
    folderFd_ = -1;
    return false;
  }
  Sys.close(folderFd_);
  folderFd_ = -1;
  return true;
}

void Report::Discard() {
  if (fd_ >= 0) Sys.close(fd_);
  fd_ = -1;
  if (folderFd_ >= 0) {
    if (temp_[0] != 0) Sys.unlinkat(folderFd_, temp_, 0);
    Sys.close(folderFd_);
  }
  folderFd_ = -1;
  temp_[0] = 0;
}

}  // namespace tree
