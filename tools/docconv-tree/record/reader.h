// The record opened for reading only, for the exports and --verify: no run
// lock, no writes, SQLite's quick check and the marks checked as a run
// checks them. A record of a run still going is read as it was at its
// last commit.
// Its functions that return bool return false on failure, which failure()
// then tells.
#ifndef DOCCONV_TOOLS_DOCCONV_TREE_RECORD_READER_H
#define DOCCONV_TOOLS_DOCCONV_TREE_RECORD_READER_H

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "tools/docconv-tree/record/failure.h"
#include "tools/docconv-tree/record/rows.h"

struct sqlite3;

namespace tree {

class RecordReader {
 public:
  RecordReader() = default;
  ~RecordReader();
  RecordReader(const RecordReader&) = delete;
  RecordReader& operator=(const RecordReader&) = delete;

  // Opens the record file at path: false with failure(). quickCheck as
  // CheckConnection's (open.h).
  bool Open(const std::string& path, bool quickCheck = true);
  void Close();
  // Each false with failure(); rows are appended.
  bool Runs(std::vector<RunRow>* runs);
  bool Files(const std::string* format, std::vector<FileRow>* files);  // null: every format
  // Every outcome of a run (0: of every run) in the order noted, each
  // handed to each until it returns false.
  bool Outcomes(int64_t run, const std::function<bool(OutcomeRow&)>& each);

  const RecordFailure& failure() const { return failure_; }
  const std::string& path() const { return path_; }
  // The open connection, for a reader of tables of its own (the search
  // index), or nullptr.
  sqlite3* database() const { return db_; }

 private:
  bool Fail(RecordFailure failure);
  bool Done(int rc);

  std::string path_;
  sqlite3* db_ = nullptr;
  RecordFailure failure_;
};

}  // namespace tree

#endif
