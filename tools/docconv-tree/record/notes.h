// The record's writer: notes from any thread are queued, never waiting on
// the disk, and one thread of the writer's own writes them through
// prepared statements in transactions that it commits once the oldest note
// in them is a second old, and at the end. A process killed at any point
// leaves every committed transaction and nothing of the rest.
// Its functions that return bool answer a question: true where it is so.
#ifndef DOCCONV_TOOLS_DOCCONV_TREE_RECORD_NOTES_H
#define DOCCONV_TOOLS_DOCCONV_TREE_RECORD_NOTES_H

#include <stdint.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "tools/docconv-tree/record/database.h"
#include "tools/docconv-tree/record/rows.h"
#include "tools/docconv-tree/search/index.h"

struct sqlite3;

namespace tree {

class NoteWriter {
 public:
  ~NoteWriter();

  // Prepares its statements on db, which it uses under dbMutex, and starts
  // its thread; notes are of the run of that id. SQLite's code, with
  // *systemErrno, where it fails.
  int Start(sqlite3* db, std::mutex* dbMutex, int64_t run, int* systemErrno);
  bool running() const { return thread_.joinable(); }
  // Queues an outcome, the files row it makes the latest (if any), and
  // whether the files row of the outcome's path and format goes (which
  // comes first). Returns at once.
  void Note(OutcomeRow outcome, std::optional<FileRow> file, bool forget);
  // The first write that failed: SQLite's code and the errno behind it,
  // SQLITE_OK while none has. After a failure, notes are dropped.
  int failure(int* systemErrno) const;
  // Writes and commits everything noted, and stops its thread: failure().
  int Finish(int* systemErrno);

 private:
  struct Noted {
    OutcomeRow outcome;
    std::optional<FileRow> file;
    bool forget;
  };
  void Loop();
  int Write(const Noted& n);
  void Fail(int rc);

  sqlite3* db_ = nullptr;
  std::mutex* dbMutex_ = nullptr;
  int64_t run_ = 0;
  Statement outcome_, file_, forget_;
  TextIndex texts_;           // the search index
  mutable std::mutex mutex_;  // guards queue_, finishing_ and the failure
  std::condition_variable wake_;
  // In blocks of a fixed size, so that a long queue grows without moving
  // what it holds while a caller waits on the lock.
  std::vector<std::vector<Noted>> queue_;
  bool finishing_ = false;
  std::atomic<int> failure_{0};
  int failureErrno_ = 0;
  std::thread thread_;
};

}  // namespace tree

#endif
