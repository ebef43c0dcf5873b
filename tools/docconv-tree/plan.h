// Where SOURCE and TARGET are, and what is refused before any work: a
// target that is the source, lies inside it or holds it, compared by path
// and by device and inode, so that bind mounts and links count too.
// Its functions that return bool answer a question: true where it is so.
#ifndef DOCCONV_TOOLS_DOCCONV_TREE_PLAN_H
#define DOCCONV_TOOLS_DOCCONV_TREE_PLAN_H

#include <stddef.h>
#include <sys/types.h>

#include <map>
#include <string>
#include <utility>

#include "tools/docconv-tree/options.h"
#include "tools/docconv-tree/types.h"

namespace tree {

struct Plan {
  std::string source, target;  // canonical paths: of the folders, for one document too
  // --bag: TARGET_DIR, the bag's top, where the record and the tag files
  // are; target is then its payload folder, data (bag/bag.h).
  std::string bag;
  int sourceFd = -1;  // SOURCE_DIR, open
  bool targetExists = false;
  bool single = false;            // SOURCE is one document; source and target are its folders
  int sourceStream = -1;          // SOURCE is a stream, open: standard input, a FIFO, a device
  bool toStandardOutput = false;  // TARGET is "-"
  bool targetNamed = false;       // TARGET names the one target itself
  // Target folders that exist before the run, by device and inode: the
  // folder of the source tree each stands for.
  std::map<std::pair<dev_t, ino_t>, size_t> targetFolders;
};

class TargetFileSystems;

// Where SOURCE and TARGET are; for one document as SOURCE, the tree of that
// one document too. A target folder's file system is asked, for one
// document, whether it folds case.
Plan ResolveRoots(const Options& o, Tree& tree, TargetFileSystems& fileSystems);
// Refuses a run under a limit on open files too low for it, naming the
// least limit that works, as it started: before any work.
void CheckDescriptors(const Options& o);
// Refuses a TARGET_DIR in the source tree, or holding a folder of it.
void CheckTarget(const Options& o, const Tree& tree, Plan& plan);
// Makes TARGET_DIR where it is missing, and opens it: -1 with why when not.
int MakeTargetRoot(const Plan& plan, const Tree& tree, std::string* why);
// True when path, or any existing folder above it, is a folder of the source
// tree.
bool IsInSourceTree(const std::string& path, const Tree& tree);
// True when the name, or its ASCII case folded, is the target name of an
// entry of the folder (a source folder's index).
bool FolderHolds(const Tree& tree, size_t folder, const std::string& name);

// single.cc: the plan and the tree for SOURCE, a document, and TARGET, a
// file name or an existing folder; refuses what cannot be done.
Plan ResolveDocument(const Options& o, const std::string& resolved, Tree& tree,
                     TargetFileSystems& fileSystems);
// The same for SOURCE, a stream open as fd.
Plan ResolveStream(const Options& o, int fd, Tree& tree);

}  // namespace tree

#endif
