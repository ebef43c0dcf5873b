// Temporaries: every target is written to a temporary file made through its
// target folder's descriptor: an O_TMPFILE file where the file system has
// them (it has no name, so a killed run leaves nothing), else a file of a
// name that tells it for what it is,
//   .docconv-tree-<16 hexadecimal digits>.tmp
// held locked (flock) while its run lives, and marked by its access time,
// which no write changes and which it keeps until it has its final name:
// the last day of 2099, which FAT keeps too (as a date) and no file of an
// archive has. The next run into that folder removes such a file, unlocked
// and marked, once the run that made it is gone; a file that only has such
// a name is the user's, and stays. No run ever names a target so.
// Make returns false on failure; IsTemporaryName and IsLive answer a question.
#ifndef DOCCONV_TOOLS_DOCCONV_TREE_TEMPORARY_H
#define DOCCONV_TOOLS_DOCCONV_TREE_TEMPORARY_H

#include <sys/types.h>

#include <atomic>
#include <mutex>
#include <set>
#include <string>

namespace tree {

struct Temporary {
  int fd = -1;
  bool named = false;  // an O_TMPFILE file has no name until it is placed
  char name[40] = "";
  dev_t device = 0;
  ino_t inode = 0;
};

bool IsTemporaryName(const char* name);
// Why a target of such a name is refused.
inline constexpr char TemporaryNameRefused[] =
    "its target's name is kept for the temporary files of docconv-tree";

// The temporaries of one run: the names it holds, so that it never takes
// one of its own for one left behind, and how its kernel names an unnamed
// file. Every thread may call it. Those that return bool return false on
// failure; those that return int return 0 (or a descriptor) on success and
// an errno (or -1) on failure.
class Temporaries {
 public:
  // Makes a temporary in the folder: an O_TMPFILE file where tmpfile is set
  // and the file system makes one, else a named one; false with error when
  // neither can be made.
  bool Make(int folderFd, bool tmpfile, mode_t mode, Temporary* temp, int* error);
  // Makes a named temporary file in a folder, held locked while this process
  // lives, so that no other run takes it for one left behind: its
  // descriptor, or -1.
  int MakeNamed(int folderFd, mode_t mode, char (&name)[40]);
  // Gives an O_TMPFILE temporary a name of its own, held locked and marked
  // as every named one is: 0, or an errno.
  int Name(int folderFd, Temporary* temp);
  // The temporary's name is now a target's.
  void Renamed(Temporary* temp);
  // Removes the temporary's name, if it has one, and closes it.
  void Discard(int folderFd, Temporary* temp);
  // Gives an O_TMPFILE file a name in the folder: 0, or an errno.
  int LinkUnnamed(int fd, int folderFd, const char* name);
  // Removes the temporaries a killed run left in the folder: each only once
  // its lock is taken and while its name still leads to the file locked, and
  // never one this run made. Returns what could not be done, or "".
  std::string RemoveLeft(int folderFd);

 private:
  // How an O_TMPFILE file gets a name: through AT_EMPTY_PATH, which needs a
  // capability on older kernels, or through its /proc/self/fd link.
  enum class LinkWay { Unknown, EmptyPath, ProcPath };

  void Live(const char* name);
  void Gone(const char* name);
  bool IsLive(const char* name);

  std::atomic<LinkWay> linking_{LinkWay::Unknown};  // learnt by the first link
  std::mutex mutex_;
  std::set<std::string> live_;  // the named temporaries this run holds
};

}  // namespace tree

#endif
