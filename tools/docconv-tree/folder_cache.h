// The descriptors of the folders of both trees that a run holds open: at
// most a fixed number, the least recently used let go first; a folder let
// go is opened again, when it is needed, from the nearest folder above it
// that is open. The caller holds one lock around every call.
#ifndef DOCCONV_TOOLS_DOCCONV_TREE_FOLDER_CACHE_H
#define DOCCONV_TOOLS_DOCCONV_TREE_FOLDER_CACHE_H

#include <stddef.h>

#include <functional>
#include <string>
#include <vector>

#include "tools/docconv-tree/types.h"

namespace tree {

enum Side { SourceSide = 0, TargetSide = 1 };

class FolderCache {
 public:
  // Opens folder f on one side again, from its parent open as parentFd: its
  // descriptor, or -1 with why.
  using Reopen = std::function<int(Side side, size_t f, int parentFd, std::string* why)>;

  FolderCache(const Tree& tree, size_t capacity, Reopen reopen);
  // The root's descriptors are the caller's, and never let go.
  void SetRoot(int sourceFd, int targetFd);
  // Folder f's descriptor on one side, held until Unpin; -1 with why when it
  // cannot be opened again.
  int Pin(Side side, size_t f, std::string* why);
  void Unpin(Side side, size_t f);
  // A descriptor just opened for folder f, now the cache's.
  void Hold(Side side, size_t f, int fd);
  // Closes both of folder f's descriptors.
  void Close(size_t f);

 private:
  struct Held {
    int fd[2] = {-1, -1};
    unsigned pins[2] = {0, 0};
    size_t older = None, newer = None;  // among the folders that hold a descriptor
  };
  void Unlink(size_t f);
  void MakeNewest(size_t f);
  void LetGo();

  const Tree& tree_;
  std::vector<Held> held_;
  size_t capacity_, open_ = 0;
  size_t oldest_ = None, newest_ = None;
  Reopen reopen_;
};

}  // namespace tree

#endif
