// What a run adds to the search index.
#include "tools/docconv-tree/search/search_text.h"

namespace tree {

bool IndexesText(const Options& o, Making making, ContentKind kind) {
  if (o.to != Format::Text && o.to != Format::Html) return false;
  // A copy keeps its kind: only a modern text's copy is readable text.
  return making != Making::Copy || kind == ContentKind::Text;
}

void KeepSearchText(Job& job, const uint8_t* text, size_t length) {
  if (job.searchText != nullptr)
    job.searchText->append(reinterpret_cast<const char*>(text), length);
}

void KeepMarkedSearchText(Job& job, const uint8_t* marked, size_t length) {
  if (job.searchText == nullptr) return;
  for (size_t at = 0; at < length;) {
    size_t end = at;
    while (end < length && marked[end] < 0x80) ++end;
    job.searchText->append(reinterpret_cast<const char*>(marked + at), end - at);
    at = end + 1;
  }
}

}  // namespace tree
