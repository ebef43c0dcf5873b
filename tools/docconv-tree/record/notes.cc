// The writer of notes.
#include "tools/docconv-tree/record/notes.h"

#include <sqlite3.h>

#include <chrono>

namespace tree {
namespace {

// The longest a note waits in an open transaction.
constexpr std::chrono::milliseconds CommitEvery(1000);
constexpr size_t BlockSize = 256;  // notes in a block of the queue

const char OutcomeSql[] =
    "INSERT INTO outcomes(run, path, format, kind, size, mtime_ns, sha256, target, target_size, "
    "target_mtime_ns, target_sha256, outcome, message, at_ns, target_sha512) "
    "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15)";
// REPLACE deletes the conflicting row and inserts a new one, so a column missing from this list
// would fall back to its default and not keep its old value.
const char FileSql[] =
    "INSERT OR REPLACE INTO files(path, format, kind, size, mtime_ns, sha256, target, target_size, "
    "target_mtime_ns, target_sha256, converted_ns, run, racy, title, ctime_ns, target_ctime_ns, "
    "target_sha512) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, "
    "?17)";
const char ForgetSql[] = "DELETE FROM files WHERE path = ?1 AND format = ?2";

int StepOnce(Statement& s) {
  const int rc = s.Step();
  // Done on failure as well, so that no binding outlives the note whose strings it points to. The
  // step's code is taken first and is the one returned.
  s.Reset();
  return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

}  // namespace

NoteWriter::~NoteWriter() {
  int ignored;
  // Destroying a joinable std::thread ends the process, so a writer still running is finished
  // here, its failure unreported.
  if (running()) Finish(&ignored);
}

int NoteWriter::Start(sqlite3* db, std::mutex* dbMutex, int64_t run, int* systemErrno) {
  db_ = db;
  dbMutex_ = dbMutex;
  run_ = run;
  finishing_ = false;
  failure_ = SQLITE_OK;
  failureErrno_ = 0;
  // All is set up before the thread exists, so mutex_ is not needed yet. If a Prepare fails, no
  // thread starts and running() stays false.
  int rc = outcome_.Prepare(db, OutcomeSql);
  if (rc == SQLITE_OK) rc = file_.Prepare(db, FileSql);
  if (rc == SQLITE_OK) rc = forget_.Prepare(db, ForgetSql);
  if (rc == SQLITE_OK) rc = texts_.Prepare(db);
  if (rc != SQLITE_OK) {
    *systemErrno = sqlite3_system_errno(db);
    return rc;
  }
  thread_ = std::thread(&NoteWriter::Loop, this);
  return SQLITE_OK;
}

void NoteWriter::Note(OutcomeRow outcome, std::optional<FileRow> file, bool forget) {
  outcome.run = run_;
  // Stamped on the caller's thread, so the time is that of the note and not of its later write.
  if (outcome.atNs == 0) outcome.atNs = NowNs();
  if (file) file->run = run_;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Once writing has failed nothing would empty the queue, so it must not grow.
    if (failure_ != SQLITE_OK || finishing_) return;
    // A new block starts when the last is full: 600 waiting notes lie in blocks of 256, 256 and
    // 88.
    if (queue_.empty() || queue_.back().size() == BlockSize) {
      queue_.emplace_back();
      queue_.back().reserve(BlockSize);
    }
    queue_.back().push_back(Noted{std::move(outcome), std::move(file), forget});
  }
  wake_.notify_one();
}

int NoteWriter::failure(int* systemErrno) const {
  std::lock_guard<std::mutex> lock(mutex_);
  *systemErrno = failureErrno_;
  return failure_;
}

int NoteWriter::Finish(int* systemErrno) {
  if (running()) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Set under the mutex, so that the thread cannot miss it between testing its condition and
      // going to sleep.
      finishing_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }
  // Only after the join, as the thread uses these statements until it ends.
  outcome_.Finalize();
  file_.Finalize();
  forget_.Finalize();
  texts_.Finalize();
  return failure(systemErrno);
}

// Called from Loop with the database mutex held, and takes mutex_ inside it. Loop lets go of
// mutex_ before it takes the database mutex, so the two cannot deadlock. What was written since
// the last commit is lost with the rollback.
void NoteWriter::Fail(int rc) {
  // A failed statement may have rolled the transaction back itself.
  if (!sqlite3_get_autocommit(db_)) Execute(db_, "ROLLBACK");
  std::lock_guard<std::mutex> lock(mutex_);
  failure_ = rc;
  failureErrno_ = sqlite3_system_errno(db_);
  queue_.clear();
}

int NoteWriter::Write(const Noted& n) {
  const OutcomeRow& o = n.outcome;
  // Before the insert below, so that a note with both forget and a file ends with the new row in
  // place.
  if (n.forget) {
    forget_.Blob(1, o.path);
    forget_.Text(2, o.format);
    int rc = StepOnce(forget_);
    // Its text goes with it (a target format's has none).
    if (rc == SQLITE_OK && o.format != "target") rc = texts_.Forget(o.path, o.format);
    if (rc != SQLITE_OK) return rc;
  }
  outcome_.Int(1, o.run);
  outcome_.Blob(2, o.path);
  outcome_.Text(3, o.format);
  outcome_.TextOrNull(4, o.kind);
  outcome_.Int(5, o.size);
  outcome_.Int(6, o.mtimeNs);
  outcome_.TextOrNull(7, o.sha256);
  outcome_.BlobOrNull(8, o.target);
  outcome_.Int(9, o.targetSize);
  outcome_.Int(10, o.targetMtimeNs);
  outcome_.TextOrNull(11, o.targetSha256);
  outcome_.Text(12, o.outcome);
  outcome_.TextOrNull(13, o.message);
  outcome_.Int(14, o.atNs);
  outcome_.TextOrNull(15, o.targetSha512);
  int rc = StepOnce(outcome_);
  if (rc != SQLITE_OK || !n.file) return rc;
  const FileRow& f = *n.file;
  file_.Blob(1, f.path);
  file_.Text(2, f.format);
  file_.Text(3, f.kind);
  file_.Int(4, f.size);
  file_.Int(5, f.mtimeNs);
  file_.Text(6, f.sha256);
  file_.Blob(7, f.target);
  file_.Int(8, f.targetSize);
  file_.Int(9, f.targetMtimeNs);
  file_.Text(10, f.targetSha256);
  file_.Int(11, f.convertedNs);
  file_.Int(12, f.run);
  file_.Int(13, f.racy ? 1 : 0);
  file_.TextOrNull(14, f.title);
  file_.Int(15, f.ctimeNs);
  file_.Int(16, f.targetCtimeNs);
  file_.TextOrNull(17, f.targetSha512);
  rc = StepOnce(file_);
  // Without search text the index is not touched.
  if (rc != SQLITE_OK || !f.searchText) return rc;
  return texts_.Replace(f.path, f.format, *f.searchText);
}

void NoteWriter::Loop() {
  using Clock = std::chrono::steady_clock;
  std::vector<std::vector<Noted>> batch;
  bool open = false;  // a transaction holds notes not yet committed
  Clock::time_point began;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    const auto ready = [this] { return !queue_.empty() || finishing_; };
    if (!open) {
      wake_.wait(lock, ready);
    } else {
      // Wakes at the deadline even if nothing is queued, so a lone note is still committed. With a
      // transaction begun at 0 ms, a note at 400 ms joins it and both are committed at about 1000
      // ms.
      wake_.wait_until(lock, began + CommitEvery, ready);
    }
    batch.swap(queue_);
    const bool finishing = finishing_;
    // Released while the database is written, so that callers of Note do not wait on the disk.
    lock.unlock();
    {
      std::lock_guard<std::mutex> db(*dbMutex_);
      int rc = SQLITE_OK;
      if (!batch.empty() && !open) {
        // Takes SQLite's write lock at once, so a lock held elsewhere shows here and not at the
        // first insert.
        rc = Execute(db_, "BEGIN IMMEDIATE");
        open = rc == SQLITE_OK;
        began = Clock::now();
      }
      for (size_t b = 0; b < batch.size(); ++b) {
        for (size_t i = 0; rc == SQLITE_OK && i < batch[b].size(); ++i) rc = Write(batch[b][i]);
      }
      if (rc == SQLITE_OK && open && (finishing || Clock::now() >= began + CommitEvery)) {
        rc = Execute(db_, "COMMIT");
        if (rc == SQLITE_OK) open = false;
      }
      if (rc != SQLITE_OK) {
        Fail(rc);
        open = false;
      }
    }
    // Must be empty before the next swap, or notes already written would go back into the queue.
    batch.clear();
    lock.lock();
    // Tests the copy taken with the batch: if Finish came after it, another round runs and commits
    // what is still open.
    if (finishing && queue_.empty()) break;
  }
}

}  // namespace tree
