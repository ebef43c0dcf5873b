// The bounded cache of folder descriptors.
#include "tools/docconv-tree/folder_cache.h"

#include <utility>

#include "tools/docconv-tree/system.h"

namespace tree {

FolderCache::FolderCache(const Tree& tree, size_t capacity, Reopen reopen)
    : tree_(tree), held_(tree.folders.size()), capacity_(capacity), reopen_(std::move(reopen)) {}

void FolderCache::SetRoot(int sourceFd, int targetFd) {
  held_[0].fd[SourceSide] = sourceFd;
  held_[0].fd[TargetSide] = targetFd;
}

int FolderCache::Pin(Side side, size_t f, std::string* why) {
  Held& h = held_[f];
  if (h.fd[side] >= 0) {
    ++h.pins[side];
    if (f != 0) MakeNewest(f);
    return h.fd[side];
  }
  // Opened again from the nearest folder above it that is open; the root
  // always is.
  std::vector<size_t> chain;
  size_t g = f;
  for (; held_[g].fd[side] < 0; g = tree_.folders[g].parent) {
    if (g == 0) {
      *why = "its folder is not open";
      return -1;
    }
    chain.push_back(g);
  }
  ++held_[g].pins[side];
  int parentFd = held_[g].fd[side];
  for (size_t i = chain.size(); i-- > 0;) {
    const size_t c = chain[i];
    const int fd = reopen_(side, c, parentFd, why);
    --held_[g].pins[side];
    if (fd < 0) return -1;
    // Pinned before it is held, so that letting go of others to make room
    // never closes it again before its caller has it.
    ++held_[c].pins[side];
    Hold(side, c, fd);
    g = c;
    parentFd = fd;
  }
  return parentFd;
}

void FolderCache::Unpin(Side side, size_t f) {
  if (held_[f].pins[side] > 0) --held_[f].pins[side];
}

void FolderCache::Hold(Side side, size_t f, int fd) {
  held_[f].fd[side] = fd;
  ++open_;
  MakeNewest(f);
  LetGo();
}

void FolderCache::Unlink(size_t f) {
  Held& h = held_[f];
  if (h.older != None) held_[h.older].newer = h.newer;
  if (h.newer != None) held_[h.newer].older = h.older;
  if (oldest_ == f) oldest_ = h.newer;
  if (newest_ == f) newest_ = h.older;
  h.older = h.newer = None;
}

void FolderCache::MakeNewest(size_t f) {
  if (newest_ == f) return;
  Unlink(f);
  Held& h = held_[f];
  h.older = newest_;
  if (newest_ != None) held_[newest_].newer = f;
  newest_ = f;
  if (oldest_ == None) oldest_ = f;
}

void FolderCache::Close(size_t f) {
  if (f == 0) return;  // the caller's
  for (int& fd : held_[f].fd) {
    if (fd < 0) continue;
    Sys.close(fd);
    fd = -1;
    --open_;
  }
  Unlink(f);
}

// The least recently used folders that no one holds let go of their
// descriptors, until no more than the capacity are open.
void FolderCache::LetGo() {
  for (size_t f = oldest_; open_ > capacity_ && f != None;) {
    const size_t next = held_[f].newer;
    if (held_[f].pins[0] == 0 && held_[f].pins[1] == 0) Close(f);
    f = next;
  }
}

}  // namespace tree
