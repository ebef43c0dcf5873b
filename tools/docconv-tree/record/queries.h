// Reading the record's tables into rows: what a run compares with, and
// what the readers of the exports take. Each returns SQLite's code.
#ifndef DOCCONV_TOOLS_DOCCONV_TREE_RECORD_QUERIES_H
#define DOCCONV_TOOLS_DOCCONV_TREE_RECORD_QUERIES_H

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "tools/docconv-tree/record/rows.h"

struct sqlite3;

namespace tree {

// Every run, by id.
int ReadRuns(sqlite3* db, std::vector<RunRow>* runs);
// Every files row of one format (of every format where format is null),
// sorted by path, then format; appended.
int ReadFiles(sqlite3* db, const std::string* format, std::vector<FileRow>* files);
// Every outcome of one run (of every run where run is 0), in the order
// noted, each handed to each until it returns false.
int ReadOutcomes(sqlite3* db, int64_t run, const std::function<bool(OutcomeRow&)>& each);

}  // namespace tree

#endif
