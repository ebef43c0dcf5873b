// The records below a folder, read as one: the several-machines layout has
// a record at the top of each folder's target (TARGET/folder/) from its
// own runs, and one at the top from runs over the whole tree. Each
// record's paths are given below the top, its folder put before them; a
// file that two records hold is the one converted last.
#ifndef DOCCONV_TOOLS_DOCCONV_TREE_RECORD_BELOW_H
#define DOCCONV_TOOLS_DOCCONV_TREE_RECORD_BELOW_H

#include <functional>
#include <string>
#include <vector>

#include "tools/docconv-tree/record/failure.h"
#include "tools/docconv-tree/record/rows.h"

namespace tree {

struct FoundRecord {
  std::string folder;  // below the top, "" for the top's own
  std::string path;    // of the record's file
};

// Every record at the top and in every folder below it (links not
// followed), the top's first, then by folder: none, or why not. With below
// false, the top's alone, and no folder is read. Folders are read without
// a change to their access times where the file system allows it: a
// target folder has its source folder's.
RecordFailure FindRecords(const std::string& top, std::vector<FoundRecord>* found,
                          bool below = true);

struct RecordSet {
  std::vector<FoundRecord> records;
  std::vector<RunRow> runs;    // every record's, record by record, each with its record's index
  std::vector<FileRow> files;  // the latest of each path and format, below the top, sorted
};

// Finds and reads them: none, or the failure of the first that cannot be
// read (an export that left a record out would tell less than it seems to).
RecordFailure ReadRecordsBelow(const std::string& top, RecordSet* set, bool below = true);
// Every outcome of every record of the set, below the top, record by
// record, each handed to each until it returns false.
RecordFailure ReadOutcomesBelow(const RecordSet& set, const std::function<bool(OutcomeRow&)>& each);

}  // namespace tree

#endif
