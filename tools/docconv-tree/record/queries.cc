// The record's tables read into rows.
#include "tools/docconv-tree/record/queries.h"

#include <sqlite3.h>

#include "tools/docconv-tree/record/database.h"

namespace tree {

// Each reader here prepares one SELECT on the caller's connection, steps it and copies columns
// into row structs by position, so a column added to or moved in a SELECT must be matched by the
// indexes below it. Steps go on while SQLite answers SQLITE_ROW; the code that ends the loop
// decides the result. None of them takes a lock: Record::Files holds its mutex around the call.
int ReadRuns(sqlite3* db, std::vector<RunRow>* runs) {
  Statement s;
  int rc = s.Prepare(db,
                     "SELECT id, started_ns, ended_ns, version, arguments, source, target, format, "
                     "ending, converted, copied, up_to_date, newer, edited, conflicts, gone, "
                     "removed, failed, skipped, left_out, files, folders_failed, host "
                     "FROM runs ORDER BY id");
  if (rc != SQLITE_OK) return rc;
  while ((rc = s.Step()) == SQLITE_ROW) {
    RunRow r;
    r.id = s.Int(0);
    r.startedNs = s.Int(1);
    r.endedNs = s.OptionalInt(2);
    r.start.version = s.String(3);
    r.start.arguments = s.String(4);
    r.start.source = s.String(5);
    r.start.target = s.String(6);
    r.start.format = s.String(7);
    r.ending = s.String(8);
    // StartRun inserts a run without its counts and EndRun sets all thirteen in one UPDATE, so a
    // null in converted stands for the whole group: a run with no recorded end gets no counts, not
    // zeros.
    if (!s.IsNull(9)) {
      Counts c;
      int64_t* const fields[] = {&c.converted, &c.copied, &c.upToDate,     &c.newer,  &c.edited,
                                 &c.conflicts, &c.gone,   &c.removed,      &c.failed, &c.skipped,
                                 &c.leftOut,   &c.files,  &c.foldersFailed};
      // The array follows the SELECT's order: i = 0 reads column 9, converted, and i = 12 reads
      // column 21, folders_failed; host comes next, at 22.
      for (int i = 0; i < 13; ++i) *fields[i] = s.Int(9 + i);
      r.counts = c;
    }
    r.host = s.String(22);
    runs->push_back(std::move(r));
  }
  // On an error, the rows read before it stay in the vector.
  return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

int ReadFiles(sqlite3* db, const std::string* format, std::vector<FileRow>* files) {
  Statement s;
  const std::string sql =
      std::string(
          "SELECT path, format, kind, size, mtime_ns, sha256, target, target_size, "
          "target_mtime_ns, target_sha256, converted_ns, run, racy, title, ctime_ns, "
          "target_ctime_ns, target_sha512 FROM files") +
      (format != nullptr ? " WHERE format = ?1" : "") + " ORDER BY path, format";
  int rc = s.Prepare(db, sql.c_str());
  if (rc != SQLITE_OK) return rc;
  // The ?1 is in the SQL only when a format is given, so it is bound under the same test.
  if (format != nullptr) s.Text(1, *format);
  while ((rc = s.Step()) == SQLITE_ROW) {
    files->emplace_back();
    FileRow& f = files->back();
    f.path = s.String(0);
    f.format = s.String(1);
    f.kind = s.String(2);
    f.size = s.Int(3);
    f.mtimeNs = s.Int(4);
    f.sha256 = s.String(5);
    f.target = s.String(6);
    f.targetSize = s.Int(7);
    f.targetMtimeNs = s.Int(8);
    f.targetSha256 = s.String(9);
    f.convertedNs = s.Int(10);
    f.run = s.Int(11);
    f.racy = s.Int(12) != 0;
    f.title = s.String(13);
    f.ctimeNs = s.OptionalInt(14);
    f.targetCtimeNs = s.OptionalInt(15);
    f.targetSha512 = s.String(16);
  }
  return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

int ReadOutcomes(sqlite3* db, int64_t run, const std::function<bool(OutcomeRow&)>& each) {
  Statement s;
  const std::string sql =
      std::string(
          "SELECT run, path, format, kind, size, mtime_ns, sha256, target, target_size, "
          "target_mtime_ns, target_sha256, target_sha512, outcome, message, at_ns "
          "FROM outcomes") +
      (run != 0 ? " WHERE run = ?1" : "") + " ORDER BY rowid";
  int rc = s.Prepare(db, sql.c_str());
  if (rc != SQLITE_OK) return rc;
  if (run != 0) s.Int(1, run);
  // One row serves the whole loop: each step assigns every selected field again, so the callback
  // may move strings out of it but must copy what it keeps.
  OutcomeRow o;
  while ((rc = s.Step()) == SQLITE_ROW) {
    o.run = s.Int(0);
    o.path = s.String(1);
    o.format = s.String(2);
    o.kind = s.String(3);
    o.size = s.OptionalInt(4);
    o.mtimeNs = s.OptionalInt(5);
    o.sha256 = s.String(6);
    o.target = s.String(7);
    o.targetSize = s.OptionalInt(8);
    o.targetMtimeNs = s.OptionalInt(9);
    o.targetSha256 = s.String(10);
    o.targetSha512 = s.String(11);
    o.outcome = s.String(12);
    o.message = s.String(13);
    o.atNs = s.Int(14);
    // Stopping early counts as success, so the caller cannot tell it from reaching the last row by
    // the code alone.
    if (!each(o)) return SQLITE_OK;
  }
  return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

}  // namespace tree
