// The finding aid of a target tree, index.html at its top (and a page of
// its own for a folder of many files), made from its record of conversions
// and the records below it, never from a walk of its files.
#ifndef DOCCONV_TOOLS_DOCCONV_TREE_FINDING_AID_AID_H
#define DOCCONV_TOOLS_DOCCONV_TREE_FINDING_AID_AID_H

#include <stddef.h>

#include <string>

namespace tree {

// A folder of more files than this has a page of its own.
inline constexpr size_t FolderPageRows = 3000;

struct FindingAidSettings {
  size_t rowsPerPage = FolderPageRows;
  bool sync = true;  // each page reaches the disk before it gets its name
  // True: the records of the folders below as well (--index); false: the
  // top's own alone, as a run into the folder has just written it.
  bool below = true;
};

// Writes the finding aid at the top of the target folder top, each page a
// temporary renamed into place through Sys, so that a reader finds the old
// page or the new, whole; pages of an earlier finding aid no longer needed
// go. The folder keeps its times. False, with why, where it could not: no
// record there or below (noRecord set), a record that cannot be read, a
// name of its pages that a target or another program's file has (never
// replaced), or a write that failed. A run into a target folder calls it
// once its record is closed: closing a reader of the record would drop the
// run's lock on it.
bool WriteFindingAid(const std::string& top, std::string* why, bool* noRecord = nullptr,
                     const FindingAidSettings& settings = FindingAidSettings{});

// docconv-tree --index TARGET_DIR: the finding aid alone. The exit status:
// 0 written; 1 where it could not be written; 2 where nothing was (no
// folder, no record, a record that cannot be read, a page's name taken).
// Each but 0 is said on standard error.
int IndexRecords(const std::string& top);

}  // namespace tree

#endif
