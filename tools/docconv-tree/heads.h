// The kinds of files told before any work, from their first bytes, read as
// a run reads them (never through a link, the access time kept where that
// is allowed): every file of a dry run, and in a run those whose kinds
// decide whether their targets' names meet.
#ifndef DOCCONV_TOOLS_DOCCONV_TREE_HEADS_H
#define DOCCONV_TOOLS_DOCCONV_TREE_HEADS_H

#include <functional>
#include <string>

#include "tools/docconv-tree/plan.h"
#include "tools/docconv-tree/types.h"

namespace tree {

// Looks at every regular file the predicate wants and that is not looked at
// yet, setting its content and looked. A file that cannot be read is left
// unlooked, and told to unreadable where it is given, with the message its
// conversion would end with. A stream is never read ahead of its
// conversion.
using Unreadable = std::function<void(Entry& e, const std::string& message)>;
void LookAtHeads(const Plan& plan, Tree& tree, const std::function<bool(const Entry&)>& wanted,
                 const Unreadable& unreadable = {});

}  // namespace tree

#endif
