// The finding aid written at the top of a target tree (aid.h).
#include "tools/docconv-tree/finding_aid/aid.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "tools/docconv-tree/finding_aid/listing.h"
#include "tools/docconv-tree/finding_aid/pages.h"
#include "tools/docconv-tree/paths.h"
#include "tools/docconv-tree/system.h"
#include "tools/docconv-tree/temporary.h"
#include "tools/docconv-tree/types.h"

namespace tree {
namespace {

// A page's bytes are written this much at a time.
constexpr size_t WriteBytes = 64 * 1024;

// Whether the file of that name at the top is a page that docconv-tree made,
// which it may replace: its first bytes tell.
bool IsOurs(int topFd, const char* name) {
  const int fd = Sys.openat(topFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
  if (fd < 0) return false;
  char head[1024];
  size_t length = 0;
  while (length < sizeof head - 1) {
    const ssize_t n = Sys.read(fd, head + length, sizeof head - 1 - length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    length += static_cast<size_t>(n);
  }
  Sys.close(fd);
  head[length] = 0;
  return strstr(head, GeneratorMark) != nullptr;
}

// The name a reader knows the tree by: its folder's.
std::string TreeName(const std::string& top) {
  char resolved[PATH_MAX];
  std::string path = Sys.realpath(top.c_str(), resolved) != nullptr ? resolved : top;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const size_t slash = path.find_last_of('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  return name.empty() ? path : name;
}

// One page written to a temporary at the top, synced where asked, then
// given its name: 0, or the errno of what failed (the temporary gone).
int WritePage(int topFd, const Listing& listing, const std::vector<AidPage>& pages, size_t which,
              const std::string& title, bool sync, std::string* what) {
  Temporaries temporaries;
  Temporary temp;
  int error = 0;
  if (!temporaries.Make(topFd, false, 0666, &temp, &error)) {
    *what = "cannot make a temporary file";
    return error;
  }
  std::string buffer;
  const auto flush = [&] {
    size_t at = 0;
    while (error == 0 && at < buffer.size()) {
      const ssize_t n = Sys.write(temp.fd, buffer.data() + at, buffer.size() - at);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        error = n < 0 ? errno : EIO;
        *what = "cannot write it";
      } else {
        at += static_cast<size_t>(n);
      }
    }
    buffer.clear();
  };
  WriteAidPage(listing, pages, which, title, [&](const std::string& part) {
    buffer += part;
    if (buffer.size() >= WriteBytes) flush();
  });
  flush();
  if (error == 0 && sync && Sys.fdatasync(temp.fd) != 0) {
    error = errno;
    *what = "cannot sync it";
  }
  if (error == 0 && Sys.renameat(topFd, temp.name, topFd, pages[which].name.c_str()) != 0) {
    error = errno;
    *what = "cannot give it its name";
  }
  if (error != 0) {
    temporaries.Discard(topFd, &temp);
    return error;
  }
  temporaries.Renamed(&temp);
  // Named: the temporary's mark, its access time, goes.
  Sys.futimens(temp.fd, nullptr);
  Sys.close(temp.fd);
  return 0;
}

// What writing the finding aid came to, as an exit status: written,
// failed part way (what was there stays, or a whole new page), or refused
// before anything was written.
int Write(const std::string& top, const FindingAidSettings& settings, std::string* why,
          bool* noRecord) {
  bool anyRecord = false;
  Listing listing;
  const RecordFailure failed = ReadListing(top, &anyRecord, &listing, settings.below);
  if (failed) {
    *why = failed.message;
    return ExitRefused;
  }
  if (!anyRecord) {
    if (noRecord != nullptr) *noRecord = true;
    *why = "no record of conversions in '" + Escape(top) + "' or below it (" + RecordName +
           "): it is written by a run into a target folder";
    return ExitRefused;
  }
  const std::vector<AidPage> pages = PlanPages(listing, settings.rowsPerPage);
  // A target at the top with a page's name is the archive's: never replaced.
  std::set<std::string> targets;
  for (const AidFolder& folder : listing.folders) {
    for (const AidRow& row : folder.rows) {
      for (const auto& link : row.links) {
        if (link.second.find('/') == std::string::npos) targets.insert(link.second);
      }
    }
  }
  for (const AidPage& page : pages) {
    if (targets.count(page.name) > 0) {
      *why = "'" + Escape(Join(top, page.name)) +
             "' is a target of the record: the finding aid is not written over it";
      return ExitRefused;
    }
  }
  const int topFd = Sys.openat(AT_FDCWD, top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  struct stat before;
  if (topFd < 0 || Sys.fstat(topFd, &before) != 0) {
    *why = "cannot open the folder '" + Escape(top) + "': " + strerror(errno);
    if (topFd >= 0) Sys.close(topFd);
    return ExitRefused;
  }
  for (const AidPage& page : pages) {
    struct stat info;
    if (Sys.fstatat(topFd, page.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(info.st_mode) || !IsOurs(topFd, page.name.c_str())) {
      *why = "'" + Escape(Join(top, page.name)) +
             "' is no page of a finding aid of docconv-tree: it is left as it is, and no "
             "finding aid is written";
      Sys.close(topFd);
      return ExitRefused;
    }
  }
  const std::string title = TreeName(top);
  int status = ExitConverted;
  // The folders' own pages first, so that index.html never links to one
  // not there yet.
  for (size_t i = pages.size(); i-- > 0 && status == ExitConverted;) {
    std::string what;
    if (const int error = WritePage(topFd, listing, pages, i, title, settings.sync, &what)) {
      *why = "'" + Escape(Join(top, pages[i].name)) + "': " + what + ": " + strerror(error);
      status = ExitFailed;
    }
  }
  // Pages of an earlier finding aid that this one has no more.
  if (status == ExitConverted) {
    std::set<std::string> kept;
    for (const AidPage& page : pages) kept.insert(page.name);
    std::vector<std::string> stale;
    // Read without a change to its access time where allowed: a target
    // folder has its source folder's.
    int fd = Sys.openat(topFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOATIME, 0);
    if (fd < 0 && errno == EPERM)
      fd = Sys.openat(topFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    DIR* dir = fd >= 0 ? Sys.fdopendir(fd) : nullptr;
    if (dir == nullptr && fd >= 0) Sys.close(fd);
    for (const struct dirent* e; dir != nullptr && (e = Sys.readdir(dir)) != nullptr;) {
      const std::string name = e->d_name;
      if (IsAidPageName(name) && kept.count(name) == 0 && targets.count(name) == 0) {
        stale.push_back(name);
      }
    }
    if (dir != nullptr) Sys.closedir(dir);
    for (const std::string& name : stale) {
      if (IsOurs(topFd, name.c_str())) Sys.unlinkat(topFd, name.c_str(), 0);
    }
  }
  if (settings.sync && status == ExitConverted && Sys.fsync(topFd) != 0) {
    *why = "cannot sync the folder '" + Escape(top) + "': " + strerror(errno);
    status = ExitFailed;
  }
  // The target folder keeps the times a run gave it.
  struct stat after;
  if (Sys.fstat(topFd, &after) == 0 && (after.st_mtim.tv_sec != before.st_mtim.tv_sec ||
                                        after.st_mtim.tv_nsec != before.st_mtim.tv_nsec)) {
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    Sys.futimens(topFd, times);
  }
  Sys.close(topFd);
  return status;
}

}  // namespace

bool WriteFindingAid(const std::string& top, std::string* why, bool* noRecord,
                     const FindingAidSettings& settings) {
  if (noRecord != nullptr) *noRecord = false;
  return Write(top, settings, why, noRecord) == ExitConverted;
}

int IndexRecords(const std::string& top) {
  std::string why;
  const int status = Write(top, FindingAidSettings{}, &why, nullptr);
  if (status != ExitConverted) fprintf(stderr, "%s: %s\n", Program, why.c_str());
  return status;
}

}  // namespace tree
