// The files the record knows that the walk did not find: each told and
// counted in its place in the listing, its target kept unless --delete
// removes it where it is as converted. A target edited since its
// conversion is kept, even with --delete.
#ifndef DOCCONV_TOOLS_DOCCONV_TREE_GONE_H
#define DOCCONV_TOOLS_DOCCONV_TREE_GONE_H

namespace tree {

struct Run;

// Adds an entry to the run's tree for each file of the record's format
// whose document the walk did not find (none where a folder that could
// hold it failed to be listed), with its outcome: gone, gone and edited,
// or removed (--delete: its target removed, from the folder tree below the
// target open as targetRootFd, and forgotten by the record; a dry run only
// says it would be). targetRootFd may be -1 where the target is not there.
void FindGone(Run& run, int targetRootFd);

}  // namespace tree

#endif
