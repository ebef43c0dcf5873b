// The pages of a finding aid: index.html at the top of the target tree,
// with the totals and every folder's rows; a folder of more rows than a
// page should hold has a page of its own beside it, index-N.html, which
// index.html links to. Plain HTML5 that opens from file:// anywhere: every
// link relative, every name escaped, no remote resource; a few lines of
// script filter the rows, and without them the page is whole.
#ifndef DOCCONV_TOOLS_DOCCONV_TREE_FINDING_AID_PAGES_H
#define DOCCONV_TOOLS_DOCCONV_TREE_FINDING_AID_PAGES_H

#include <stddef.h>

#include <functional>
#include <string>
#include <vector>

#include "tools/docconv-tree/finding_aid/listing.h"

namespace tree {

inline constexpr char FindingAidName[] = "index.html";

struct AidPage {
  std::string name;             // index.html, index-1.html, ...
  std::vector<size_t> folders;  // the listing's folders it holds rows of
};

// Which page shows which folder's rows: index.html first, then a page for
// each folder of more than rowsPerPage rows, in folder order.
std::vector<AidPage> PlanPages(const Listing& listing, size_t rowsPerPage);

// Whether a name is one of a finding aid's pages: index.html, index-N.html.
bool IsAidPageName(const std::string& name);

// Writes page which of the plan, a part at a time, to write; title names
// the tree (its folder's name).
void WriteAidPage(const Listing& listing, const std::vector<AidPage>& pages, size_t which,
                  const std::string& title, const std::function<void(const std::string&)>& write);

// What a page made by docconv-tree says of itself in its first bytes,
// which tells it from a page of another's that must not be replaced.
inline constexpr char GeneratorMark[] = "<meta name=\"generator\" content=\"docconv-tree ";

}  // namespace tree

#endif
