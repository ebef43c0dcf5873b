// The kinds of files told before any work.
#include "tools/docconv-tree/heads.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "run/messages.h"
#include "tools/docconv-tree/folder_path.h"
#include "tools/docconv-tree/kinds.h"
#include "tools/docconv-tree/system.h"

namespace tree {

// Groups the wanted files by folder, then opens each one by name relative to its folder's
// descriptor and tells its kind from its first bytes. Success sets looked, so a later call passes
// over the entry; a file that fails leaves its entry as it was, and the next one is tried.
void LookAtHeads(const Plan& plan, Tree& tree, const std::function<bool(const Entry&)>& wanted,
                 const Unreadable& unreadable) {
  if (plan.sourceStream >= 0) return;
  std::vector<std::vector<size_t>> inside(tree.folders.size());
  bool any = false;
  for (size_t i = 0; i < tree.entries.size(); ++i) {
    const Entry& e = tree.entries[i];
    if (e.kind == Kind::File && !e.looked && wanted(e)) {
      inside[e.folder].push_back(i);
      any = true;
    }
  }
  if (!any) return;
  std::vector<uint8_t> head(KindHeadBytes);
  const auto look = [&](size_t f, int fd, const struct stat&) {
    for (const size_t i : inside[f]) {
      Entry& e = tree.entries[i];
      const int file = OpenQuietly(fd, e.name.c_str(),
                                   O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
      const auto cannot = [&](const char* message, const std::string& why) {
        if (unreadable) unreadable(e, std::string(message) + " (" + why + ")");
      };
      if (file < 0) {
        // With O_NOFOLLOW, ELOOP means that the name itself is now a symbolic link.
        cannot(OpenErrorMessage, errno == ELOOP
                                     ? "replaced by a symbolic link since the tree was read"
                                     : strerror(errno));
        continue;
      }
      struct stat info;
      // Checked on the open descriptor, so what is compared with the walk's device and inode is
      // the very file read below.
      if (Sys.fstat(file, &info) != 0 || !S_ISREG(info.st_mode) || info.st_dev != e.device ||
          info.st_ino != e.inode) {
        cannot(OpenErrorMessage, "replaced since the tree was read");
        Sys.close(file);
        continue;
      }
      size_t length = 0;
      // Stays above 0 when the buffer fills, so that n == 0 after the loop means the file's end
      // was reached: a file of exactly KindHeadBytes bytes does not count as ended.
      ssize_t n = 1;
      while (length < head.size()) {
        n = Sys.read(file, head.data() + length, head.size() - length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        length += static_cast<size_t>(n);
      }
      // Kept before close, which may change errno.
      const int error = errno;
      Sys.close(file);
      if (n < 0) {
        cannot(TranslationErrorMessage, strerror(error));
        continue;
      }
      e.content = KindOf(head.data(), length, n == 0);
      e.looked = true;
    }
    return true;
  };
  struct stat root;
  if (Sys.fstat(plan.sourceFd, &root) == 0) look(0, plan.sourceFd, root);
  ForEachFolder(plan.sourceFd, tree, true, look);
}

}  // namespace tree
