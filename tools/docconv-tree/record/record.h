// The record of conversions as a run writes it: one SQLite database,
// docconv-record.sqlite, at the top of the target folder. Opened for a
// run, it is made where it is missing, checked where it is there (its first
// bytes, SQLite's quick check, its marks), and held by the run lock for
// the whole run, so that a second run into the folder is refused at once.
// It runs in WAL mode, so that readers read while the run writes, or with
// a rollback journal where the file system cannot share WAL's memory; at
// the end it goes back to a rollback journal, one file that travels with
// the target tree and opens anywhere, read-only media too.
//
// The run lock is a lock on a descriptor of the record's own, and closing
// any descriptor of a file drops every POSIX lock of the process on it: a
// process that also reads the record (RecordReader) while it runs closes
// that reader before the run's record ends.
// Its functions that return bool return false on failure, which failure()
// then tells; wal() answers a question.
#ifndef DOCCONV_TOOLS_DOCCONV_TREE_RECORD_RECORD_H
#define DOCCONV_TOOLS_DOCCONV_TREE_RECORD_RECORD_H

#include <stdint.h>

#include <mutex>
#include <optional>
#include <string>

#include "tools/docconv-tree/record/failure.h"
#include "tools/docconv-tree/record/notes.h"
#include "tools/docconv-tree/record/rows.h"

struct sqlite3;

namespace tree {

class Record {
 public:
  Record() = default;
  ~Record();  // as Close
  Record(const Record&) = delete;
  Record& operator=(const Record&) = delete;

  // Opens the record at the top of the target folder for a run, making it
  // where it is missing: false with failure() where it cannot be used, the
  // file left as it was (a record this call made and could not finish is
  // removed).
  bool OpenForRun(const std::string& folder);
  // Writes the run's row, committed at once, and starts the writer: false
  // with failure().
  bool StartRun(const RunStart& start);
  int64_t run() const { return run_; }
  // Every files row of one format: false with failure().
  bool Files(const std::string& format, KnownFiles* files);
  // From any thread, once the run has started: an outcome, the files row
  // it makes the latest of its path and format (if any), and whether the
  // files row of the outcome's path and format goes first (the target was
  // removed). Never waits on the disk; written within a second or so.
  void Note(OutcomeRow outcome, std::optional<FileRow> file = std::nullopt, bool forget = false);
  // The first failure of a write since the run started, while it goes on.
  RecordFailure WriteFailure() const;
  // Writes and commits every note, then the run's end, ending and counts;
  // closes the record. False with failure() where any of it failed; a run
  // whose notes were not all written ends 'failed' in its row, whatever
  // ending it is given.
  bool EndRun(Ending ending, const Counts& counts);
  // Commits what was noted and closes, the run's row left without an end,
  // as a crash would leave it.
  void Close();

  const RecordFailure& failure() const { return failure_; }
  const std::string& path() const { return path_; }
  bool wal() const { return wal_; }

 private:
  bool Fail(RecordFailure failure);
  bool FailBySqlite(int rc);
  bool Prepare(bool fresh, int64_t version);
  bool UseWal();

  std::string path_;
  int folderFd_ = -1, lockFd_ = -1;
  bool made_ = false;  // this open made the file
  sqlite3* db_ = nullptr;
  std::mutex dbMutex_;  // the connection is used by one thread at a time
  bool wal_ = false;
  int64_t run_ = 0;
  NoteWriter writer_;
  RecordFailure failure_;
};

}  // namespace tree

#endif
