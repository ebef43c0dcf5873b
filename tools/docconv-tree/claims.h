// The targets this run has claimed, by name and by file. Claims are made in
// walk order and kept, so the earlier document in that order always wins,
// whatever becomes of it.
#ifndef DOCCONV_TOOLS_DOCCONV_TREE_CLAIMS_H
#define DOCCONV_TOOLS_DOCCONV_TREE_CLAIMS_H

#include <stddef.h>
#include <sys/stat.h>

#include <string>

#include "tools/docconv-tree/types.h"

namespace tree {

// Claims a name in a target folder (the run's number for that folder: two
// source folders that land in one target folder have one number) for a
// document: false, with why, when an earlier document claimed it, or the
// same name with ASCII case folded where the file system folds case. A
// target found up to date is claimed as a converted one is.
bool ClaimTarget(const Tree& tree, size_t targetFolder, const std::string& name, bool foldsCase,
                 size_t entry, std::string* why);
// Claims a file, by device and inode, for the document whose target it is
// to become: false, with why, when another document's target is that file.
bool ClaimFile(const Tree& tree, dev_t device, ino_t inode, size_t entry, std::string* why);
void UnclaimFile(dev_t device, ino_t inode);
// True, with why, when the file is the target of a document other than
// entry.
bool IsOthersFile(const Tree& tree, dev_t device, ino_t inode, size_t entry, std::string* why);
// True when the file is the target of a document of this run, or its name
// one that a document of this run has claimed in that target folder (None:
// in none).
bool IsPlacedFile(const struct stat& info, size_t targetFolder, const std::string& name);

}  // namespace tree

#endif
