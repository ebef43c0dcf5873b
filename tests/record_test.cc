// The record of conversions and its checksums, on real SQLite files in a
// scratch folder: the record made and opened again, with its marks; the
// run lock; files that are no record to use, each refused with its
// message and left as they were; folders and files that cannot be
// written; a file system without WAL's shared memory, and one without
// locks; notes from many threads; a writer killed at any moment; a full
// disk; the readers of the records below a folder; the digests against
// known values and against sha256sum and sha512sum. RecordDoc makes the
// record that the queries of docs/record.md are run on.
#include "tools/docconv-tree/record/record.h"

#include <ctype.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sqlite3.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/scratch.h"
#include "tools/docconv-tree/digest.h"
#include "tools/docconv-tree/record/below.h"
#include "tools/docconv-tree/record/failure.h"
#include "tools/docconv-tree/record/lock.h"
#include "tools/docconv-tree/record/reader.h"
#include "tools/docconv-tree/record/rows.h"
#include "tools/docconv-tree/record/schema.h"
#include "tools/docconv-tree/system.h"

namespace {

using tree::Counts;
using tree::Digest;
using tree::DigestKind;
using tree::Ending;
using tree::FileRow;
using tree::OutcomeRow;
using tree::Record;
using tree::RecordError;
using tree::RecordFailed;
using tree::RecordName;
using tree::RecordReader;
using tree::RunRow;
using tree::RunStart;

// ---- Scratch folders, files, and looking into a record with SQLite ----

using scratch::ReadBytes;
using scratch::Scratch;
using scratch::WriteBytes;

// lstat looks at the name itself, so a dangling link still counts as there. Any failure of lstat
// reads as absent.
bool Exists(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

// Every row of a query on the database at path, opened read-only (or as
// a plain SQLite program opens it, which mends what a killed one left),
// its columns joined by '|' and its rows by '\n'; "error: ..." where it
// fails.
std::string Query(const std::string& path, const std::string& sql, bool readOnly = true) {
  sqlite3* db = nullptr;
  std::string out;
  const int flags = readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
  // SQLite hands back a handle even when the open fails, so the message is read from it first and
  // the handle is closed afterwards.
  if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
    out = std::string("error: ") + sqlite3_errmsg(db);
    sqlite3_close(db);
    return out;
  }
  sqlite3_stmt* s = nullptr;
  int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr);
  // rc comes in from the prepare: on an error there the loop is never entered and the message
  // below is returned. After that each step sets rc, and the loop goes on only while a row comes
  // back, so a complete run leaves SQLITE_DONE.
  while (rc != SQLITE_DONE && (rc == SQLITE_OK || rc == SQLITE_ROW) &&
         (rc = sqlite3_step(s)) == SQLITE_ROW) {
    if (!out.empty()) out += '\n';
    for (int c = 0; c < sqlite3_column_count(s); ++c) {
      if (c > 0) out += '|';
      // Reading as a blob keeps every byte, also those that are not valid text, and gives numbers
      // as their digits. SQLite returns a null pointer for NULL and for an empty blob alike, so
      // both print as nothing; a query that must tell them apart asks with IS NULL.
      const void* bytes = sqlite3_column_blob(s, c);
      out.append(static_cast<const char*>(bytes),
                 bytes == nullptr ? 0 : static_cast<size_t>(sqlite3_column_bytes(s, c)));
    }
  }
  // A failure halfway replaces the rows gathered so far, so that a partial answer cannot pass for
  // a whole one. The message has to be taken before the statement and the connection are gone.
  if (rc != SQLITE_DONE) out = std::string("error: ") + sqlite3_errmsg(db);
  sqlite3_finalize(s);
  sqlite3_close(db);
  return out;
}

// Runs SQL on a database as a plain SQLite program would, read-write.
void Change(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  char* error = nullptr;
  // sqlite3_exec runs every statement in the string, where Query prepares only the first. The
  // message it may allocate belongs to the caller and goes back through sqlite3_free, which
  // accepts null.
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
      << (error ? error : "");
  sqlite3_free(error);
  sqlite3_close(db);
}

// The files SQLite keeps beside a database while it is open.
std::vector<std::string> SideFiles(const std::string& record) {
  std::vector<std::string> found;
  // The rollback journal, the write-ahead log and the log's shared-memory index. Their absence
  // after a run shows that the record is one self-contained file again.
  for (const char* suffix : {"-journal", "-wal", "-shm"}) {
    if (Exists(record + suffix)) found.push_back(record + suffix);
  }
  return found;
}

// KeepsRunsFilesAndOutcomesAcrossRuns compares the version and the arguments with what it reads
// back, so a change here has to be made there too.
RunStart AStart(const std::string& format = "target") {
  return RunStart{"1.0.0", "-q /srv/archive /srv/converted", "/srv/archive", "/srv/converted",
                  format};
}

// A document's path for note i, in the order of i as bytes too.
std::string Numbered(size_t i) {
  char name[32];
  // Eight digits with leading zeros make byte order and number order agree up to 99999999. The
  // digits start at the third character, which is where CheckAfterKill cuts them out with
  // substr(path, 3, 8); the two must change together.
  snprintf(name, sizeof name, "d/%08zu.doc", i);
  return name;
}

OutcomeRow AnOutcome(const std::string& path, const std::string& word = "converted",
                     const std::string& format = "target") {
  OutcomeRow o;
  o.path = path;
  o.format = format;
  o.kind = "document";
  o.size = 1000;
  o.mtimeNs = 1700000000000000000;
  // The hash is taken of the path's own bytes, since there is no document behind it: it differs
  // from path to path and comes out the same in every run.
  o.sha256 = tree::DigestOf(DigestKind::Sha256, path.data(), path.size());
  o.target = path;
  o.targetSize = 1024;
  o.targetMtimeNs = o.mtimeNs;
  o.targetSha256 = tree::DigestOf(DigestKind::Sha256, "t", 1);
  o.outcome = word;
  return o;
}

FileRow AFile(const std::string& path, const std::string& format = "target") {
  FileRow f;
  f.path = path;
  f.format = format;
  f.kind = "document";
  f.size = 1000;
  f.mtimeNs = 1700000000000000000;
  f.sha256 = tree::DigestOf(DigestKind::Sha256, path.data(), path.size());
  // The row of the text format gets a target of its own, so b.doc and its text copy b.doc.txt can
  // stand side by side in one record.
  f.target = format == "text" ? path + ".txt" : path;
  f.targetSize = 1024;
  f.targetMtimeNs = f.mtimeNs;
  f.targetSha256 = tree::DigestOf(DigestKind::Sha256, "t", 1);
  f.convertedNs = 1700000001000000000;
  return f;
}

// A record in folder with one complete run that converted count documents.
void MakeRecord(const std::string& folder, size_t count) {
  // The ASSERTs in this helper return from the helper alone; the caller goes on, and its own
  // checks then meet a missing or unfinished record. The Record is destroyed on return, so the
  // caller finds the folder free for a run of its own.
  Record r;
  ASSERT_TRUE(r.OpenForRun(folder)) << r.failure().message;
  ASSERT_TRUE(r.StartRun(AStart()));
  for (size_t i = 0; i < count; ++i) r.Note(AnOutcome(Numbered(i)), AFile(Numbered(i)));
  Counts c;
  c.converted = c.files = static_cast<int64_t>(count);
  ASSERT_TRUE(r.EndRun(Ending::Complete, c)) << r.failure().message;
}

// Runs body in a child process, its standard output and error caught:
// the child's exit status (1 where a check in it failed, 77 where it
// skipped) and what it printed.
struct Child {
  int status;
  std::string said;
};
Child InChild(const std::function<void()>& body) {
  int out[2];
  if (pipe(out) != 0) return Child{-1, strerror(errno)};
  // Output still buffered at the fork would exist in both processes and could be printed twice, so
  // it is written out first.
  fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    close(out[0]);
    dup2(out[1], 1);
    dup2(out[1], 2);
    body();
    fflush(nullptr);
    // _exit leaves without unwinding: the child's copies of the caller's objects are not
    // destroyed, so their destructors cannot touch what the parent still uses. HasFailure also
    // sees checks that failed before the fork, because the child inherits the test's results; such
    // a child ends with 1 even if its own body succeeded.
    _exit(testing::Test::HasFailure() ? 1 : 0);
  }
  // Were the parent to keep its copy of the writing end, the read loop would never see the end of
  // the output and would hang.
  close(out[1]);
  std::string said;
  char buffer[4096];
  ssize_t n;
  while ((n = read(out[0], buffer, sizeof buffer)) > 0) said.append(buffer, static_cast<size_t>(n));
  close(out[0]);
  int status = 0;
  // Reaped only once the output has been read to its end. Waiting first could deadlock, with the
  // child blocked on a full pipe and the parent on the child.
  waitpid(pid, &status, 0);
  // A signal is reported as a shell does it, 128 plus its number: a child that kills itself with
  // SIGKILL, number 9, gives 137.
  return Child{WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), said};
}

// In a child: gives up root, so that modes bind it as they bind a user.
void AsUser() {
  if (geteuid() != 0) return;
  // The order matters: the groups go first and the user last, because a process that has given up
  // uid 0 may no longer change its groups. Setting the real, effective and saved ids together
  // leaves no way back, which is why this runs only in a child.
  if (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 ||
      setresuid(65534, 65534, 65534) != 0) {
    printf("cannot become nobody: %s\n", strerror(errno));
    _exit(77);
  }
}

// ---- Making the record, and opening it again ----

TEST(RecordMaking, MakesTheRecordWithItsMarksAndTheContractsColumns) {
  Scratch scratch;
  const std::string folder = scratch.Folder("target");
  const std::string file = folder + "/" + RecordName;
  Record r;
  ASSERT_TRUE(r.OpenForRun(folder)) << r.failure().message;
  EXPECT_EQ(r.path(), file);
  EXPECT_TRUE(r.wal());
  // Asked over a second connection while the run is open: WAL mode is stored in the database file,
  // so another connection sees it too.
  EXPECT_EQ(Query(file, "PRAGMA journal_mode"), "wal");
  ASSERT_TRUE(r.StartRun(AStart()));
  EXPECT_EQ(r.run(), 1);
  // r stays alive through all the checks below, so it must be EndRun, and not the destructor, that
  // turns the journal back and removes the side files.
  ASSERT_TRUE(r.EndRun(Ending::Complete, Counts{}));

  EXPECT_EQ(Query(file, "PRAGMA application_id"), std::to_string(0x64637472));
  EXPECT_EQ(Query(file, "PRAGMA user_version"), std::to_string(tree::RecordSchemaVersion));
  // Back to one file with a rollback journal, nothing beside it.
  EXPECT_EQ(Query(file, "PRAGMA journal_mode"), "delete");
  EXPECT_TRUE(SideFiles(file).empty());
  EXPECT_EQ(Query(file, "PRAGMA integrity_check"), "ok");
  // The columns of each table begin with the contract's, in its order.
  const struct {
    const char* table;
    const char* columns;
  } tables[] = {
      {"runs",
       "id,started_ns,ended_ns,version,arguments,source,target,format,ending,converted,copied,"
       "up_to_date,newer,edited,conflicts,gone,removed,failed,skipped,left_out,files,"
       "folders_failed"},
      {"files",
       "path,format,kind,size,mtime_ns,sha256,target,target_size,target_mtime_ns,target_sha256,"
       "converted_ns,run,racy,title"},
      {"outcomes",
       "run,path,format,kind,size,mtime_ns,sha256,target,target_size,target_mtime_ns,"
       "target_sha256,outcome,message,at_ns"},
  };
  for (const auto& t : tables) {
    const std::string names = Query(
        file, std::string("SELECT group_concat(name) FROM pragma_table_info('") + t.table + "')");
    // Only the beginning is compared. A column added at the end of a table passes, as host does in
    // runs, which other tests read though it is not listed here; one that is renamed, moved or
    // inserted among these fails.
    EXPECT_EQ(names.substr(0, strlen(t.columns)), t.columns) << t.table;
  }
  // The pattern has no % at its end, so the table's SQL must finish with these very words.
  EXPECT_EQ(Query(file,
                  "SELECT count(*) FROM sqlite_schema WHERE name = 'files' AND "
                  "sql LIKE '%WITHOUT ROWID'"),
            "1");
  EXPECT_EQ(Query(file,
                  "SELECT group_concat(name) FROM pragma_index_list('outcomes') "
                  "WHERE name = 'outcomes_by_file'"),
            "outcomes_by_file");
}

TEST(RecordMaking, KeepsRunsFilesAndOutcomesAcrossRuns) {
  Scratch scratch;
  const std::string folder = scratch.Folder("target");
  const std::string file = folder + "/" + RecordName;
  {
    Record r;
    ASSERT_TRUE(r.OpenForRun(folder)) << r.failure().message;
    ASSERT_TRUE(r.StartRun(AStart()));
    // The byte e9 followed by a newline is not valid UTF-8, and the name holds a control character
    // as well. Paths have to come back byte for byte, so nothing on the way may treat them as
    // text.
    FileRow named = AFile(std::string("caf\xe9\n\x01 name.doc"));  // any bytes
    named.title = "A title";
    named.racy = true;
    r.Note(AnOutcome(named.path), named);
    r.Note(AnOutcome("b.doc"), AFile("b.doc"));
    // The same path in another format is a row of its own: b.doc is in the files table twice after
    // this, once for each format.
    r.Note(AnOutcome("b.doc", "converted", "text"), AFile("b.doc", "text"));
    r.Note(AnOutcome("gone.doc"), AFile("gone.doc"));
    OutcomeRow failed = AnOutcome("bad.doc", "failed");
    // An empty string and an unset size stand for "not known" and must reach the table as NULL,
    // which the query on the failed outcome checks further down.
    failed.kind.clear();
    failed.size.reset();
    failed.target.clear();
    failed.message = "Error in Translation (Input/output error)";
    // Without a FileRow only the outcome is written; a document that failed gets no row in files.
    r.Note(failed);
    Counts c;
    c.converted = 4;
    c.failed = 1;
    c.files = 5;
    ASSERT_TRUE(r.EndRun(Ending::Complete, c)) << r.failure().message;
  }
  Record r;
  ASSERT_TRUE(r.OpenForRun(folder)) << r.failure().message;
  tree::KnownFiles known;
  ASSERT_TRUE(r.Files("target", &known));
  ASSERT_EQ(known.rows.size(), 3u);  // sorted as bytes, the text row not among them
  EXPECT_EQ(known.rows[0].path, "b.doc");
  EXPECT_EQ(known.rows[1].path, std::string("caf\xe9\n\x01 name.doc"));
  EXPECT_EQ(known.rows[2].path, "gone.doc");
  const FileRow* named = known.Find(std::string("caf\xe9\n\x01 name.doc"));
  ASSERT_NE(named, nullptr);
  EXPECT_EQ(named->title, "A title");
  EXPECT_TRUE(named->racy);
  EXPECT_EQ(named->run, 1);
  EXPECT_EQ(named->sha256, AFile(named->path).sha256);
  EXPECT_EQ(known.Find("missing.doc"), nullptr);
  // The same KnownFiles is filled a second time. Its size of one shows that Files replaces what
  // was there and does not add to the three rows of the first call.
  ASSERT_TRUE(r.Files("text", &known));
  ASSERT_EQ(known.rows.size(), 1u);
  EXPECT_EQ(known.rows[0].target, "b.doc.txt");

  ASSERT_TRUE(r.StartRun(AStart()));
  EXPECT_EQ(r.run(), 2);
  FileRow again = AFile("b.doc");
  again.size = 2000;
  r.Note(AnOutcome("b.doc"), again);                   // the latest replaces the row
  // An empty FileRow with true as the last argument asks for the file's row to be dropped. The
  // outcome is noted all the same, so the history keeps what the files table forgets.
  r.Note(AnOutcome("gone.doc", "removed"), {}, true);  // the row goes
  ASSERT_TRUE(r.EndRun(Ending::Stopped, Counts{}));

  // Paths are stored as blobs, and SQLite never finds a text equal to a blob, so without the CAST
  // the condition would match nothing. The row of the text format is left out by its format, which
  // leaves the one that run 2 replaced.
  EXPECT_EQ(Query(file,
                  "SELECT size, run FROM files WHERE path = CAST('b.doc' AS BLOB) AND "
                  "format = 'target'"),
            "2000|2");
  EXPECT_EQ(Query(file, "SELECT count(*) FROM files WHERE path = CAST('gone.doc' AS BLOB)"), "0");
  EXPECT_EQ(Query(file,
                  "SELECT run, outcome FROM outcomes WHERE path = CAST('gone.doc' AS BLOB) "
                  "ORDER BY rowid"),
            "1|converted\n2|removed");
  EXPECT_EQ(Query(file,
                  "SELECT kind IS NULL, size IS NULL, target IS NULL, message FROM outcomes "
                  "WHERE outcome = 'failed'"),
            "1|1|1|Error in Translation (Input/output error)");
  // The host differs from machine to machine, so it is only checked to be filled in. The second
  // run was ended with Counts{}, hence its zeros, although it noted two outcomes: the counts are
  // the caller's and are not tallied from the notes.
  EXPECT_EQ(Query(file,
                  "SELECT id, ending, converted, failed, files, ended_ns >= started_ns, "
                  "host <> '', version, arguments, format FROM runs ORDER BY id"),
            "1|complete|4|1|5|1|1|1.0.0|-q /srv/archive /srv/converted|target\n"
            "2|stopped|0|0|0|1|1|1.0.0|-q /srv/archive /srv/converted|target");
}

TEST(RecordMaking, MakesAnEmptyFileAtItsNameARecord) {
  // All a run killed while it made the record can leave.
  Scratch scratch;
  const std::string folder = scratch.Folder("target");
  WriteBytes(folder + "/" + RecordName, "");
  MakeRecord(folder, 2);
  EXPECT_EQ(Query(folder + "/" + RecordName, "SELECT count(*) FROM files"), "2");
}

TEST(RecordMaking, MakesARecordAgainThatARunKilledWhileMakingItLeftHalfWritten) {
  // Its first pages written, with the marks, and the journal that undoes
  // them beside it: what a kill in the middle of the first commit leaves.
  Scratch scratch;
  const std::string folder = scratch.Folder("target");
  const std::string file = folder + "/" + RecordName;
  // The half-made record needs a real process death: closing the connection, or leaving the
  // process in good order, would let SQLite roll back and tidy up.
  const Child killed = InChild([&] {
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    // With a cache of two pages SQLite cannot hold the transaction in memory. It has to write
    // changed pages into the file before any commit, and for that it must first put the journal on
    // disk.
    sqlite3_exec(db, "PRAGMA cache_size = 2; BEGIN", nullptr, nullptr, nullptr);
    tree::MakeSchema(db);
    // Two thousand rows are far more than two pages hold, so the spill is certain to begin before
    // the kill.
    sqlite3_exec(db,
                 "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
                 "INSERT INTO runs(started_ns, version, arguments, source, target, format) "
                 "SELECT i, 'v', 'a', 's', 't', 'target' FROM n",
                 nullptr, nullptr, nullptr);
    raise(SIGKILL);
  });
  // These three checks guard the scene itself: a child really killed, a journal left behind and
  // pages in the file. Without them the rest could pass on an ordinary empty file.
  ASSERT_EQ(killed.status, 128 + SIGKILL) << killed.said;
  ASSERT_TRUE(Exists(file + "-journal")) << "no journal left to roll back";
  ASSERT_GT(ReadBytes(file).size(), 100u) << "no pages written before the kill";
  RecordReader reader;
  EXPECT_FALSE(reader.Open(file));  // a reader writes nothing, so cannot mend it
  EXPECT_EQ(reader.failure().error, RecordError::Unfinished);
  MakeRecord(folder, 2);
  // One run, the one MakeRecord made: none of the 2000 rows inserted before the kill survived.
  EXPECT_EQ(Query(file, "SELECT count(*) FROM runs"), "1");
  EXPECT_EQ(Query(file, "SELECT count(*) FROM files"), "2");
}

TEST(RecordMaking, QuotesTheCommandLineForTheShell) {
  const char* const words[] = {"-q", "--include=*.doc", "/srv/my archive", "it's",
                               "",   "caf\xc3\xa9"};
  // A plain word stays bare, while a space, an asterisk or a byte beyond ASCII brings quotes. An
  // apostrophe cannot stand inside single quotes, so the quotes are closed, an escaped one is
  // written and they are opened again. An empty word becomes '' because it would otherwise vanish
  // from the command line.
  EXPECT_EQ(tree::ShellQuoted(6, words),
            "-q '--include=*.doc' '/srv/my archive' 'it'\\''s' '' 'caf\xc3\xa9'");
}

// ---- The run lock ----

TEST(RecordLock, RefusesASecondRunWhileTheFirstHoldsItAndLetsItInAfter) {
  Scratch scratch;
  const std::string folder = scratch.Folder("target");
  const std::string file = folder + "/" + RecordName;
  Record first;
  ASSERT_TRUE(first.OpenForRun(folder)) << first.failure().message;
  ASSERT_TRUE(first.StartRun(AStart()));
  first.Note(AnOutcome("a.doc"), AFile("a.doc"));

  // Both Records live in one process. Ordinary fcntl locks belong to the process and would let the
  // second in, so this holds only as long as the lock tells two holders in one process apart.
  Record second;
  EXPECT_FALSE(second.OpenForRun(folder));
  EXPECT_EQ(second.failure().error, RecordError::Held);
  EXPECT_EQ(second.failure().message, "another run holds the record '" + file +
                                          "': one run at a time writes into a target folder");
  // Another process is refused the same way.
  const Child child = InChild([&] {
    // The child is born with a copy of first and of its open descriptors. That copy is not
    // destroyed here, as InChild leaves with _exit, and the parent's hold must outlast the child.
    Record r;
    EXPECT_FALSE(r.OpenForRun(folder));
    EXPECT_EQ(r.failure().error, RecordError::Held);
  });
  EXPECT_EQ(child.status, 0) << child.said;
  // A reader reads what was committed, meanwhile.
  RecordReader reader;
  ASSERT_TRUE(reader.Open(file)) << reader.failure().message;
  std::vector<RunRow> runs;
  ASSERT_TRUE(reader.Runs(&runs));
  ASSERT_EQ(runs.size(), 1u);
  // The run is visible already, so its start is committed at once and not together with the first
  // notes; an empty ending is how a run still going, or one that was killed, looks to a reader.
  EXPECT_TRUE(runs[0].ending.empty());
  // SQLite can leave WAL mode only when no other connection has the database open, so the reader
  // goes before EndRun turns the journal back.
  reader.Close();

  ASSERT_TRUE(first.EndRun(Ending::Complete, Counts{}));
  // first has not been destroyed, so the lock was given up by EndRun. second is the object that
  // was refused before, which shows that a refusal leaves a Record fit to be opened again.
  ASSERT_TRUE(second.OpenForRun(folder)) << second.failure().message;
  ASSERT_TRUE(second.StartRun(AStart()));
  EXPECT_EQ(second.run(), 2);
  ASSERT_TRUE(second.EndRun(Ending::Complete, Counts{}));
}

// Takes the place of the locking call in tree::Sys. The text for ENOLCK, "No locks available",
// turns up in the message expected below.
int NoLocks(int, int, struct flock*) {
  errno = ENOLCK;
  return -1;
}

TEST(RecordLock, RefusesAFileSystemThatLocksNothing) {
  Scratch scratch;
  const std::string fresh = scratch.Folder("fresh");
  const std::string used = scratch.Folder("used");
  MakeRecord(used, 3);
  const std::string before = ReadBytes(used + "/" + RecordName);
  // tree::Sys is shared by the whole process. The results are therefore kept in variables and the
  // real call is put back before anything is checked; used was made earlier, while locks still
  // worked.
  tree::Sys.lockRange = NoLocks;
  Record r;
  const bool freshOpened = r.OpenForRun(fresh);
  // Copied, because the next OpenForRun on the same Record may put another failure in its place.
  const tree::RecordFailure freshFailure = r.failure();
  const bool usedOpened = r.OpenForRun(used);
  const tree::RecordFailure usedFailure = r.failure();
  tree::Sys.lockRange = tree::RealSystem.lockRange;
  EXPECT_FALSE(freshOpened);
  EXPECT_EQ(freshFailure.error, RecordError::CannotLock);
  EXPECT_EQ(freshFailure.message,
            "the record '" + fresh + "/" + RecordName +
                "' cannot be locked (No locks available): its file system locks no files, and "
                "two runs could write it at once");
  EXPECT_FALSE(Exists(fresh + "/" + RecordName));  // what it made is gone
  EXPECT_FALSE(usedOpened);
  EXPECT_EQ(usedFailure.error, RecordError::CannotLock);
  EXPECT_EQ(ReadBytes(used + "/" + RecordName), before);
}

// ---- Files that are no record to use: refused, and left as they are ----

struct BadFile {
  const char* what;
  // Puts the file at path; good is a good record to start from.
  std::function<void(const std::string& path, const std::string& good)> make;
  RecordError error;
  long long version;  // of a newer record
};

// GoogleTest prints a parameter through this; without it a failed case would show the struct as
// raw bytes.
void PrintTo(const BadFile& c, std::ostream* os) {
  *os << c.what;
}

std::string Cut(const std::string& bytes, size_t length) {
  return bytes.substr(0, length);
}

// Every byte of the record's third page garbled: a page of the files
// table's tree or of an index, which SQLite's quick check walks.
std::string Garbled(std::string bytes) {
  // SQLite numbers pages from 1, so at 4096 bytes a page the third one covers the bytes 8192 to
  // 12287. The second bound keeps a shorter file from being written past its end.
  for (size_t i = 2 * 4096; i < 3 * 4096 && i < bytes.size(); ++i) bytes[i] = '\x5a';
  return bytes;
}

class Refusal : public testing::TestWithParam<BadFile> {};

TEST_P(Refusal, RefusesWithItsMessageAndLeavesTheFileAsItIs) {
  const BadFile& c = GetParam();
  Scratch scratch;
  const std::string good = scratch.Folder("good");
  // Four hundred files make the record many pages long, so that garbling the third page or cutting
  // the file in half hits pages in use.
  MakeRecord(good, 400);
  const std::string folder = scratch.Folder("target");
  const std::string file = folder + "/" + RecordName;
  c.make(file, ReadBytes(good + "/" + RecordName));
  // lstat, so that in the case of the link it is the link that is compared before and after, and
  // not the record it points to.
  struct stat before;
  ASSERT_EQ(lstat(file.c_str(), &before), 0);
  // Only a regular file is read. Opening the FIFO here would block for want of a writer, and
  // OpenForRun and the reader have to get past it without hanging too.
  const std::string bytes = S_ISREG(before.st_mode) ? ReadBytes(file) : "";
  // The wording comes from the same function the code under test uses. What is checked here is the
  // kind of failure, the path and the version, not the phrasing.
  const std::string expected = RecordFailed(c.error, file, std::string(), c.version).message;

  Record r;
  EXPECT_FALSE(r.OpenForRun(folder));
  EXPECT_EQ(r.failure().error, c.error);
  EXPECT_EQ(r.failure().message, expected);
  RecordReader reader;
  EXPECT_FALSE(reader.Open(file));
  EXPECT_EQ(reader.failure().error, c.error);
  EXPECT_EQ(reader.failure().message, expected);

  struct stat after;
  ASSERT_EQ(lstat(file.c_str(), &after), 0);
  EXPECT_EQ(after.st_mode, before.st_mode);
  // The same inode shows that the file was not replaced by a copy with equal bytes.
  EXPECT_EQ(after.st_ino, before.st_ino);
  if (S_ISREG(after.st_mode)) {
    // Compared inside EXPECT_TRUE, so that a mismatch prints the short note and not two whole
    // databases.
    EXPECT_TRUE(ReadBytes(file) == bytes) << "the file was changed";
  }
  EXPECT_TRUE(SideFiles(file).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, Refusal,
    testing::Values(
        BadFile{"a page of it garbled",
                [](const std::string& p, const std::string& good) { WriteBytes(p, Garbled(good)); },
                RecordError::Damaged, 0},
        BadFile{"cut to half its length",
                [](const std::string& p, const std::string& good) {
                  // The header is whole and still gives the full number of pages, but half of them
                  // are missing.
                  WriteBytes(p, Cut(good, good.size() / 2));
                },
                RecordError::Damaged, 0},
        BadFile{"cut inside SQLite's header",
                [](const std::string& p, const std::string& good) { WriteBytes(p, Cut(good, 50)); },
                RecordError::Damaged, 0},
        BadFile{"another program's SQLite database",
                [](const std::string& p, const std::string&) {
                  // A sound database that carries none of the record's marks, so it has to be told
                  // from a damaged record by its content.
                  Change(p, "CREATE TABLE notes(a, b); INSERT INTO notes VALUES(1, 2);");
                },
                RecordError::NotARecord, 0},
        BadFile{"an empty SQLite database of another program",
                [](const std::string& p, const std::string&) {
                  // Creating and dropping a table leaves a file with a header and no tables.
                  // Unlike the file of zero bytes, which MakesAnEmptyFileAtItsNameARecord expects
                  // to be taken over, it bears another program's mark and must be left alone.
                  Change(p, "PRAGMA application_id = 1; CREATE TABLE t(x); DROP TABLE t;");
                },
                RecordError::NotARecord, 0},
        BadFile{"a text file",
                [](const std::string& p, const std::string&) {
                  // At 31 bytes this is even shorter than the record cut to 50, yet the answer
                  // differs: that one still begins with SQLite's signature and counts as damaged,
                  // this one never was a database.
                  WriteBytes(p, "Minutes of the committee, 1987\n");
                },
                RecordError::NotARecord, 0},
        BadFile{"a record of a newer schema",
                [](const std::string& p, const std::string& good) {
                  // A good record in all but its version number, so nothing except the version can
                  // be the ground for refusing it.
                  WriteBytes(p, good);
                  Change(p,
                         "PRAGMA user_version = " + std::to_string(tree::RecordSchemaVersion + 1));
                },
                RecordError::Newer, tree::RecordSchemaVersion + 1},
        BadFile{"a folder",
                [](const std::string& p, const std::string&) { mkdir(p.c_str(), 0755); },
                RecordError::NotARecord, 0},
        BadFile{"a link to a record",
                [](const std::string& p, const std::string& good) {
                  // The link leads to a perfectly good record, so it is refused for being a link.
                  WriteBytes(p + ".real", good);
                  if (symlink((p + ".real").c_str(), p.c_str()) != 0) perror("symlink");
                },
                RecordError::NotARecord, 0},
        BadFile{"a FIFO", [](const std::string& p, const std::string&) { mkfifo(p.c_str(), 0644); },
                RecordError::NotARecord, 0}),
    [](const testing::TestParamInfo<BadFile>& param) {
      std::string name;
      // GoogleTest allows only letters, digits and underscores in these names, and no two alike:
      // "a FIFO" becomes aFIFO. The cast is needed because isalnum is undefined for a negative
      // char.
      for (const char* c = param.param.what; *c != '\0'; ++c) {
        if (isalnum(static_cast<unsigned char>(*c))) name += *c;
      }
      return name;
    });

// ---- Folders and files that cannot be written ----

struct Unwritable {
  const char* what;
  bool recordThere;
  mode_t folderMode, fileMode;
  // The reason as it must appear in the message: the system's own words where the system refused,
  // and the record's where the file could be written but its folder cannot.
  const char* why;
};

void PrintTo(const Unwritable& c, std::ostream* os) {
  *os << c.what;
}

class CannotWrite : public testing::TestWithParam<Unwritable> {};

TEST_P(CannotWrite, RefusesTheRunLeavesTheFileAndStillReads) {
  const Unwritable& c = GetParam();
  Scratch scratch;
  const std::string folder = scratch.Folder("target");
  const std::string file = folder + "/" + RecordName;
  if (c.recordThere) {
    MakeRecord(folder, 5);
    // The file's mode is set before the folder's. The modes in the table leave one obstacle in
    // each case: 0666 in a 0555 folder is stopped by the folder alone, 0444 in a 0777 folder by
    // the file alone.
    chmod(file.c_str(), c.fileMode);
  }
  chmod(folder.c_str(), c.folderMode);
  const std::string before = c.recordThere ? ReadBytes(file) : "";
  const Child child = InChild([&] {
    // Root passes over permission bits, so under root the open would succeed. The step down
    // happens in the child because it cannot be undone, and the parent still has to look at the
    // files.
    AsUser();
    Record r;
    EXPECT_FALSE(r.OpenForRun(folder));
    EXPECT_EQ(r.failure().error, RecordError::Unwritable);
    EXPECT_EQ(r.failure().message, RecordFailed(RecordError::Unwritable, file, c.why).message);
    if (c.recordThere) {
      RecordReader reader;
      std::vector<FileRow> files;
      // The && keeps Files from being called on a reader that did not open. Reading must work
      // although SQLite can create nothing beside the record here.
      EXPECT_TRUE(reader.Open(file) && reader.Files(nullptr, &files)) << reader.failure().message;
      EXPECT_EQ(files.size(), 5u);
    }
  });
  if (child.status == 77) GTEST_SKIP() << child.said;
  EXPECT_EQ(child.status, 0) << child.said;
  EXPECT_EQ(Exists(file), c.recordThere);
  if (c.recordThere) {
    EXPECT_TRUE(ReadBytes(file) == before) << "the record was changed";
  }
  EXPECT_TRUE(SideFiles(file).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, CannotWrite,
    testing::Values(Unwritable{"NewInAReadOnlyFolder", false, 0555, 0, "Permission denied"},
                    Unwritable{"ThereInAReadOnlyFolder", true, 0555, 0666,
                               "its folder cannot be written"},
                    Unwritable{"AReadOnlyFile", true, 0777, 0444, "Permission denied"}),
    [](const testing::TestParamInfo<Unwritable>& param) { return std::string(param.param.what); });

// ---- A file system where WAL's shared memory cannot be mapped ----

// SQLite's own file layer, but every file's shared-memory map fails, as it
// does on some FUSE and network mounts.
sqlite3_vfs* RealVfs = nullptr;
// SQLite keeps pointers to this and to the method table below, not copies, so both are globals
// that outlive every file opened through them.
sqlite3_vfs NoSharedMemory;
sqlite3_io_methods NoSharedMemoryMethods;

int FailShmMap(sqlite3_file*, int, int, int, void volatile**) {
  return SQLITE_IOERR_SHMMAP;
}

int OpenWithoutSharedMemory(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags,
                            int* outFlags) {
  // The real layer is called with its own object, not with the wrapper that was passed in.
  const int rc = RealVfs->xOpen(RealVfs, name, file, flags, outFlags);
  // Only the database file itself gets the altered methods; journals go through this function too
  // and keep theirs. pMethods is null when nothing was opened.
  if (rc == SQLITE_OK && file->pMethods != nullptr && (flags & SQLITE_OPEN_MAIN_DB) != 0) {
    // The methods are copied from the file just opened, and one entry is changed, so that reading,
    // writing and locking stay real. The one table serves every open and is filled again at each.
    NoSharedMemoryMethods = *file->pMethods;
    NoSharedMemoryMethods.xShmMap = FailShmMap;
    file->pMethods = &NoSharedMemoryMethods;
  }
  return rc;
}

TEST(RecordJournal, TakesARollbackJournalWhereWalsMemoryCannotBeShared) {
  Scratch scratch;
  const std::string folder = scratch.Folder("target");
  const std::string file = folder + "/" + RecordName;
  RealVfs = sqlite3_vfs_find(nullptr);
  ASSERT_NE(RealVfs, nullptr);
  NoSharedMemory = *RealVfs;
  NoSharedMemory.zName = "no-shared-memory";
  NoSharedMemory.xOpen = OpenWithoutSharedMemory;
  // The 1 makes this the default layer, so that the record's own opens go through it without
  // knowing of it.
  ASSERT_EQ(sqlite3_vfs_register(&NoSharedMemory, 1), SQLITE_OK);
  // The first pass makes the record and the second opens an existing one; both have to fall back
  // to the rollback journal.
  for (int run = 1; run <= 2; ++run) {
    Record r;
    ASSERT_TRUE(r.OpenForRun(folder)) << r.failure().message;
    EXPECT_FALSE(r.wal());
    ASSERT_TRUE(r.StartRun(AStart()));
    for (size_t i = 0; i < 100; ++i) r.Note(AnOutcome(Numbered(i)), AFile(Numbered(i)));
    Record second;
    // One run at a time must hold without WAL as well.
    EXPECT_FALSE(second.OpenForRun(folder));
    EXPECT_EQ(second.failure().error, RecordError::Held);
    ASSERT_TRUE(r.EndRun(Ending::Complete, Counts{})) << r.failure().message;
  }
  // The real layer becomes the default again before the other is taken out. Each Record was
  // destroyed at the end of its pass, so no open file still depends on the layer that goes.
  sqlite3_vfs_register(RealVfs, 1);
  sqlite3_vfs_unregister(&NoSharedMemory);
  EXPECT_EQ(Query(file, "PRAGMA journal_mode"), "delete");
  EXPECT_EQ(Query(file, "PRAGMA integrity_check"), "ok");
  // Two runs with the same 100 paths: 200 outcomes, 100 different paths.
  EXPECT_EQ(Query(file, "SELECT count(*), count(DISTINCT path) FROM outcomes"), "200|100");
}

// ---- Notes from many threads ----

TEST(RecordNotes, KeepsEveryNoteOfEightThreadsAtOnce) {
  Scratch scratch;
  const std::string folder = scratch.Folder("target");
  const std::string file = folder + "/" + RecordName;
  constexpr size_t Threads = 8, Each = 2000;
  Record r;
  ASSERT_TRUE(r.OpenForRun(folder)) << r.failure().message;
  ASSERT_TRUE(r.StartRun(AStart()));
  std::vector<std::thread> threads;
  for (size_t t = 0; t < Threads; ++t) {
    threads.emplace_back([&r, t] {
      for (size_t i = 0; i < Each; ++i) {
        // Each thread has a range of its own: thread 3 notes the numbers 6000 to 7999. No two
        // threads share a path, so a lost or doubled note shows in the counts.
        const std::string path = Numbered(t * Each + i);
        // One note in ten carries no file: 200 of each thread's 2000, 1600 in all. That leaves
        // 14400 rows for the files table.
        if (i % 10 == 9) {
          r.Note(AnOutcome(path, "gone"), {}, true);  // no row to forget: nothing goes
        } else {
          r.Note(AnOutcome(path), AFile(path));
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  // Looked at before EndRun, so that a failure while the notes were being written is told apart
  // from one in ending the run.
  EXPECT_FALSE(r.WriteFailure());
  Counts c;
  c.files = static_cast<int64_t>(Threads * Each);
  ASSERT_TRUE(r.EndRun(Ending::Complete, c)) << r.failure().message;
  r.Note(AnOutcome("late.doc"));  // after the end: dropped

  EXPECT_EQ(Query(file, "SELECT count(*), count(DISTINCT path) FROM outcomes"), "16000|16000");
  EXPECT_EQ(Query(file, "SELECT count(*) FROM outcomes WHERE outcome = 'gone'"), "1600");
  EXPECT_EQ(Query(file, "SELECT count(*) FROM files"), "14400");
  // Catches a note whose outcome and file row were mixed up with those of another thread: no path
  // marked gone may have a row.
  EXPECT_EQ(Query(file,
                  "SELECT count(*) FROM files f JOIN outcomes o ON o.path = f.path "
                  "WHERE o.outcome <> 'converted'"),
            "0");
  EXPECT_EQ(Query(file, "SELECT files, ending FROM runs"), "16000|complete");
}

// ---- A writer killed with SIGKILL ----

// Kills a child that opens the record and notes documents d/00000000.doc,
// d/00000001.doc, ... as fast as it can, waitMs after its run started
// (at once where waitMs is negative: while the record is being made).
void KillWhileNoting(const std::string& folder, int waitMs) {
  // The child sends one byte through this pipe once its run has started, so that the wait is
  // counted from there and not from the fork.
  int started[2];
  ASSERT_EQ(pipe(started), 0);
  fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    close(started[0]);
    Record r;
    if (!r.OpenForRun(folder) || !r.StartRun(AStart())) _exit(1);
    if (write(started[1], "s", 1) != 1) _exit(1);
    for (size_t i = 0;; ++i) {
      r.Note(AnOutcome(Numbered(i)), AFile(Numbered(i)));
      // A pause of at least a millisecond after every 50 notes holds the child to 50000 notes a
      // second at most.
      if (i % 50 == 49) usleep(1000);
    }
  }
  // With the parent's copy closed, a child that fails before its run starts ends the read with 0
  // bytes, and the parent does not hang.
  close(started[1]);
  if (waitMs >= 0) {
    char byte;
    EXPECT_EQ(read(started[0], &byte, 1), 1) << "the child never started its run";
    usleep(static_cast<useconds_t>(waitMs) * 1000);
  } else {
    // A negative wait is in microseconds, not milliseconds: -301 sleeps for 301 microseconds after
    // the fork, whatever the child has reached by then.
    usleep(static_cast<useconds_t>(-waitMs));
  }
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  close(started[0]);
  // A child that gave up by itself, because the open or the start failed, left with _exit(1) and
  // is caught here.
  EXPECT_TRUE(WIFSIGNALED(status)) << "the child ended before it was killed";
}

// The record after a kill: whole, with a prefix of what was noted, in
// both tables, and the killed run without an ending; and a run can open it.
void CheckAfterKill(const std::string& folder, bool mustHoldNotes) {
  const std::string file = folder + "/" + RecordName;
  // The first look rolls back a first transaction the kill cut short (its
  // journal is hot), which leaves a file of no tables: no record yet.
  const bool some = Exists(file) && !ReadBytes(file).empty();
  if (some) {
    // The queries here open the file for writing, since rolling back a journal or recovering a log
    // needs that. The order counts too: this first one does the mending that the later ones rely
    // on.
    EXPECT_EQ(Query(file, "PRAGMA integrity_check", false), "ok");
  }
  if (some && Query(file, "SELECT count(*) FROM sqlite_master", false) != "0") {
    // The notes are numbered from 0 without gaps, so a prefix of n notes has n rows and n - 1 as
    // its highest number. With 0, 1 and 2 kept this gives 3|3; were 1 lost it would give 2|3. In
    // an empty table max is NULL, and coalesce turns the second figure into 0 as well.
    const std::string counts =
        Query(file,
              "SELECT count(*), coalesce(max(CAST(substr(path, 3, 8) AS INTEGER)), -1) + 1 "
              "FROM outcomes",
              false);
    const std::string files =
        Query(file,
              "SELECT count(*), coalesce(max(CAST(substr(path, 3, 8) AS INTEGER)), -1) + 1 "
              "FROM files",
              false);
    EXPECT_EQ(counts.substr(0, counts.find('|')), counts.substr(counts.find('|') + 1))
        << "not a prefix of the notes: " << counts;
    // Equal in both figures: an outcome and its file row are committed together, so a kill may not
    // leave one without the other.
    EXPECT_EQ(files, counts);
    if (mustHoldNotes) {
      EXPECT_NE(counts.substr(0, counts.find('|')), "0");
    }
    const std::string runs =
        Query(file, "SELECT count(*), count(ending), count(ended_ns) FROM runs", false);
    // No run at all is possible too, when the kill falls between the making of the tables and the
    // start of the run.
    EXPECT_TRUE(runs == "1|0|0" || runs == "0|0|0") << runs;
  } else {
    EXPECT_FALSE(mustHoldNotes) << "no record after the run had started";
  }
  Record r;
  // The dead process can release nothing by itself, so this also shows that its lock went with it.
  ASSERT_TRUE(r.OpenForRun(folder)) << r.failure().message;
  ASSERT_TRUE(r.StartRun(AStart()));
  ASSERT_TRUE(r.EndRun(Ending::Complete, Counts{})) << r.failure().message;
}

TEST(RecordKilled, KeepsACommittedPrefixWhenKilledWhileNotesFlow) {
  for (const int waitMs : {0, 300, 1500, 2600}) {
    SCOPED_TRACE("killed " + std::to_string(waitMs) + " ms into the run");
    Scratch scratch;
    const std::string folder = scratch.Folder("target");
    KillWhileNoting(folder, waitMs);
    // At 0 and 300 ms there may be no commit of notes yet, so an empty table is accepted there,
    // but not the loss of the run's start being checked for consistency.
    CheckAfterKill(folder, waitMs >= 1500);  // a commit a second
  }
}

TEST(RecordKilled, LeavesARecordOrNoneWhenKilledWhileItIsMade) {
  for (const int waitUs : {0, 100, 300, 600, 1000, 2000, 4000, 8000, 16000}) {
    SCOPED_TRACE("killed " + std::to_string(waitUs) + " us after the child began");
    Scratch scratch;
    const std::string folder = scratch.Folder("target");
    // The 1 is added so that a wait of 0 is still negative; as plain 0 it would mean to wait for
    // the run to start.
    KillWhileNoting(folder, -(waitUs + 1));
    CheckAfterKill(folder, false);
  }
}

// ---- A full disk ----

// In a child, in a mount namespace of its own, a tmpfs of 1 MiB at
// folder; skips, saying why, where it cannot be had.
void SmallDisk(const std::string& folder) {
  if (unshare(CLONE_NEWNS) != 0) {
    printf("cannot make a private mount namespace: %s\n", strerror(errno));
    _exit(77);
  }
  // The mounts are made private first, because in many systems they are shared and the tmpfs would
  // otherwise show up outside. The parent never sees what is in it, and it goes when the child
  // ends, so everything inside has to be checked by the child.
  if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=1m,mode=0755") != 0) {
    printf("cannot mount a small tmpfs: %s\n", strerror(errno));
    _exit(77);
  }
}

// Fills the file system of folder with one file.
void Fill(const std::string& folder) {
  const int fd = open((folder + "/filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  static const char block[4096] = {};
  // Writes until the system takes no more. A short write still counts as progress, and the next
  // one then fails. If the file could not be opened, the loop does not run.
  while (fd >= 0 && write(fd, block, sizeof block) > 0) {
  }
  close(fd);
}

TEST(RecordFull, RefusesANewRecordOnAFullDisk) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to mount a small tmpfs of its own";
  Scratch scratch;
  const std::string folder = scratch.Folder("small");
  const Child child = InChild([&] {
    // SmallDisk has to come before Fill: it either mounts the small file system or ends the child.
    // In the other order Fill would fill the real disk.
    SmallDisk(folder);
    Fill(folder);
    Record r;
    EXPECT_FALSE(r.OpenForRun(folder));
    EXPECT_EQ(r.failure().error, RecordError::Full);
    EXPECT_EQ(r.failure().message,
              RecordFailed(RecordError::Full, folder + "/" + RecordName).message);
    EXPECT_FALSE(Exists(folder + "/" + RecordName)) << "a record it could not make is left";
  });
  if (child.status == 77) GTEST_SKIP() << child.said;
  EXPECT_EQ(child.status, 0) << child.said;
}

TEST(RecordFull, KeepsWhatWasCommittedWhenTheDiskFillsWhileNoting) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to mount a small tmpfs of its own";
  Scratch scratch;
  const std::string folder = scratch.Folder("small");
  const Child child = InChild([&] {
    SmallDisk(folder);
    const std::string file = folder + "/" + RecordName;
    Record r;
    // Inside the lambda an ASSERT returns from the lambda only; InChild then finds the failure and
    // ends the child with 1.
    ASSERT_TRUE(r.OpenForRun(folder)) << r.failure().message;
    ASSERT_TRUE(r.StartRun(AStart()));
    size_t i = 0;
    // About 100 notes a second: the disk fills after a commit or two.
    for (int waited = 0; !r.WriteFailure() && waited < 2000; ++waited, ++i) {
      OutcomeRow o = AnOutcome(Numbered(i), "failed");
      o.message.assign(3000, 'm');
      r.Note(o);
      usleep(10000);
    }
    EXPECT_EQ(r.WriteFailure().error, RecordError::Full) << "the disk never filled";
    // The run cannot be ended as complete once notes were lost, and the failure it reports must
    // still be the full disk.
    EXPECT_FALSE(r.EndRun(Ending::Complete, Counts{}));
    EXPECT_EQ(r.failure().message, RecordFailed(RecordError::Full, file).message);
    EXPECT_EQ(Query(file, "PRAGMA integrity_check"), "ok");
    // The same measure of a prefix as in CheckAfterKill. coalesce is not needed, since an empty
    // table fails the check for 0 anyway.
    const std::string counts =
        Query(file, "SELECT count(*), max(CAST(substr(path, 3, 8) AS INTEGER)) + 1 FROM outcomes");
    EXPECT_EQ(counts.substr(0, counts.find('|')), counts.substr(counts.find('|') + 1)) << counts;
    EXPECT_NE(counts.substr(0, counts.find('|')), "0");
    RecordReader reader;
    std::vector<RunRow> runs;
    // What was committed must still open for a reader, although the run never got its ending.
    EXPECT_TRUE(reader.Open(file) && reader.Runs(&runs)) << reader.failure().message;
  });
  if (child.status == 77) GTEST_SKIP() << child.said;
  EXPECT_EQ(child.status, 0) << child.said;
}

// ---- The records below a folder, read as one ----

// A record in folder, of one run whose files are named with their time.
void RecordOf(const std::string& folder, const std::vector<std::pair<std::string, int64_t>>& files,
              const std::string& version) {
  Record r;
  ASSERT_TRUE(r.OpenForRun(folder)) << r.failure().message;
  RunStart start = AStart();
  // The version serves as a label here, to tell which record a run came from after the records are
  // joined.
  start.version = version;
  ASSERT_TRUE(r.StartRun(start));
  for (const auto& f : files) {
    FileRow row = AFile(f.first);
    row.convertedNs = f.second;
    OutcomeRow o = AnOutcome(f.first);
    o.atNs = f.second;
    r.Note(o, row);
  }
  ASSERT_TRUE(r.EndRun(Ending::Complete, Counts{}));
}

TEST(RecordsBelow, ReadsTheRecordsOfEveryFolderAsOne) {
  Scratch scratch;
  const std::string top = scratch.Folder("converted");
  scratch.Folder("converted/a");
  scratch.Folder("converted/b");
  scratch.Folder("converted/b/c");
  scratch.Folder("converted/empty");
  scratch.Folder("elsewhere");
  // A run over the whole tree first; then runs of folders a and b/c.
  RecordOf(top, {{"a/x.doc", 100}, {"b/y.doc", 100}}, "top");
  // x.doc here is the same file as a/x.doc in the record of the whole tree, but converted later,
  // at 200 against 100.
  RecordOf(top + "/a", {{"x.doc", 200}, {"z.doc", 200}}, "a");
  RecordOf(top + "/b/c", {{"w.doc", 300}}, "c");
  RecordOf(scratch / "elsewhere", {{"not.doc", 400}}, "link");
  ASSERT_EQ(symlink((scratch / "elsewhere").c_str(), (top + "/linked").c_str()), 0);

  std::vector<tree::FoundRecord> found;
  // A RecordFailure counts as true when something failed, so ASSERT_FALSE means success here and
  // below.
  ASSERT_FALSE(tree::FindRecords(top, &found));
  ASSERT_EQ(found.size(), 3u);  // the link is not followed
  EXPECT_EQ(found[0].folder, "");
  EXPECT_EQ(found[1].folder, "a");
  EXPECT_EQ(found[2].folder, "b/c");
  EXPECT_EQ(found[2].path, top + "/b/c/" + RecordName);

  tree::RecordSet set;
  const tree::RecordFailure failed = tree::ReadRecordsBelow(top, &set);
  ASSERT_FALSE(failed) << failed.message;
  ASSERT_EQ(set.runs.size(), 3u);
  EXPECT_EQ(set.runs[1].start.version, "a");
  // The index into set.records of the record that the run was read from; the loop below uses the
  // same index in the files.
  EXPECT_EQ(set.runs[1].record, 1u);
  std::string files;
  // Paths and targets come out relative to top: x.doc in the record of folder a is a/x.doc. The
  // file known to two records appears once, with the later conversion.
  for (const FileRow& f : set.files) {
    files += f.path + " " + f.target + " " + std::to_string(f.convertedNs) + " " +
             set.records[f.record].folder + ";";
  }
  // a/x.doc from folder a's record, converted after the whole tree's run.
  EXPECT_EQ(files,
            "a/x.doc a/x.doc 200 a;a/z.doc a/z.doc 200 a;b/c/w.doc b/c/w.doc 300 b/c;"
            "b/y.doc b/y.doc 100 ;");
  std::string outcomes;
  // Outcomes are history and are not merged: a/x.doc comes twice, once from the record of the
  // whole tree and once from that of folder a. They arrive record by record, not sorted by path
  // across all of them.
  ASSERT_FALSE(tree::ReadOutcomesBelow(set, [&](OutcomeRow& o) {
    outcomes += o.path + ";";
    return true;
  }));
  EXPECT_EQ(outcomes, "a/x.doc;b/y.doc;a/x.doc;a/z.doc;b/c/w.doc;");

  // A folder that cannot be read, and a damaged record below, are the
  // readers' failures, named.
  const tree::RecordFailure missing = tree::ReadRecordsBelow(scratch / "missing", &set);
  EXPECT_EQ(missing.message,
            "cannot read the folder '" + (scratch / "missing") + "': No such file or directory");
  const std::string damaged = top + "/b/c/" + RecordName;
  // The same cut as in the Refusal cases. One damaged record makes the whole reading fail although
  // the other two are sound, and the message names the one at fault.
  WriteBytes(damaged, Cut(ReadBytes(damaged), 50));
  const tree::RecordFailure bad = tree::ReadRecordsBelow(top, &set);
  EXPECT_EQ(bad.error, RecordError::Damaged);
  EXPECT_EQ(bad.message, RecordFailed(RecordError::Damaged, damaged).message);
}

// ---- Digests ----

struct Vector {
  DigestKind kind;
  std::string bytes;
  const char* hex;
};

TEST(Digests, GiveTheStandardsVectorsStreamedInPiecesOfAnySize) {
  // These are 56 bytes, one block of SHA-256 that the padding no longer fits into: 56 and 1 and 8
  // for the length are more than 64, so a second block is needed.
  const std::string message = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
  const std::string million(1000000, 'a');
  const Vector vectors[] = {
      {DigestKind::Sha256, "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {DigestKind::Sha256, "abc",
       "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {DigestKind::Sha256, message,
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {DigestKind::Sha256, million,
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      {DigestKind::Sha512, "",
       "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d2877"
       "ee"
       "c2f63b931bd47417a81a538327af927da3e"},
      {DigestKind::Sha512, "abc",
       "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3f"
       "ee"
       "bbd454d4423643ce80e2a9ac94fa54ca49f"},
      {DigestKind::Sha512, message,
       "204a8fc6dda82f0a0ced7beb8e08a41657c16ef468b228a8279be331a703c33596fd15c13b1b07f9aa1d3bea577"
       "89"
       "ca031ad85c7a71dd70354ec631238ca3445"},
      {DigestKind::Sha512, million,
       "e718483d0ce769644e2e42c7bc15b4638e1f98b13b2044285632a803afa973ebde0ff244877ea60a4cb0432ce57"
       "7c"
       "31beb009c5c2c49aa2e4eadb217ad8cc09b"},
  };
  // One context of each kind, started again for every vector and piece size.
  Digest sha256(DigestKind::Sha256), sha512(DigestKind::Sha512);
  for (const Vector& v : vectors) {
    Digest& d = v.kind == DigestKind::Sha256 ? sha256 : sha512;
    EXPECT_EQ(tree::DigestOf(v.kind, v.bytes.data(), v.bytes.size()), v.hex);
    // 63 and 64 lie just below and at SHA-256's block size, so that pieces straddle the blocks or
    // match them, and 65536 takes all the short vectors in one piece.
    for (const size_t piece : {size_t{1}, size_t{3}, size_t{63}, size_t{64}, size_t{65536}}) {
      // A million updates of one byte each would only cost time; the short vectors cover that
      // piece size.
      if (piece == 1 && v.bytes.size() > 100000) continue;
      d.Start();
      // Bytes fed and then abandoned: the second Start has to clear them, or every digest below
      // would be wrong.
      d.Update("discarded", 9);
      d.Start();
      // The last piece may be shorter: 56 bytes in pieces of 3 are 18 full ones and one of 2. For
      // the empty vector there is no Update at all, and Finish must still give its digest.
      for (size_t at = 0; at < v.bytes.size(); at += piece) {
        d.Update(v.bytes.data() + at, std::min(piece, v.bytes.size() - at));
      }
      const char* hex = d.Finish();
      ASSERT_NE(hex, nullptr);
      EXPECT_EQ(std::string(hex), v.hex) << "in pieces of " << piece;
    }
  }
  EXPECT_EQ(sha256.Finish(), nullptr);  // finished: nothing until started again
}

// What a command prints for a file: its first word.
std::string FirstWordOf(const std::string& command, const std::string& file) {
  // Errors are thrown away, so a command that is not installed prints nothing and the result is an
  // empty string.
  const std::string line = command + " '" + file + "' 2>/dev/null";
  FILE* p = popen(line.c_str(), "r");
  if (p == nullptr) return "";
  // The width in the format leaves room for the closing zero; the longest word wanted, a SHA-512
  // in hex, has 128 characters.
  char word[200] = "";
  if (fscanf(p, "%199s", word) != 1) word[0] = '\0';
  pclose(p);
  return word;
}

TEST(Digests, AgreeWithSha256sumAndSha512sumOnTheCorpus) {
  const std::string corpus = DOCCONV_CORPUS_DIR;
  DIR* dir = opendir(corpus.c_str());
  if (dir == nullptr) {
    GTEST_SKIP() << "no corpus of documents at " << corpus
                 << "; none ships with docconv: configure with -DDOCCONV_CORPUS_DIR=FOLDER";
  }
  std::vector<std::string> files;
  while (const struct dirent* e = readdir(dir)) {
    if (e->d_name[0] != '.') files.push_back(corpus + "/" + e->d_name);
  }
  closedir(dir);
  std::sort(files.begin(), files.end());
  // Hashing /dev/null tries out whether the commands exist: 64 and 128 are the lengths of the two
  // digests in hex.
  if (FirstWordOf("sha256sum", "/dev/null").size() != 64 ||
      FirstWordOf("sha512sum", "/dev/null").size() != 128) {
    GTEST_SKIP() << "sha256sum or sha512sum is missing (coreutils)";
  }
  Digest sha256(DigestKind::Sha256), sha512(DigestKind::Sha512);
  for (const std::string& file : files) {
    // Both contexts are used again from file to file, so nothing of one file may carry over into
    // the next.
    for (Digest* d : {&sha256, &sha512}) {
      const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
      ASSERT_GE(fd, 0) << file;
      std::string hex;
      EXPECT_EQ(tree::DigestFile(fd, *d, &hex), 0);
      close(fd);
      EXPECT_EQ(hex, FirstWordOf(d->kind() == DigestKind::Sha256 ? "sha256sum" : "sha512sum", file))
          << file;
    }
  }
  // A folder that is there but holds no documents fails, as otherwise nothing would have been
  // compared.
  EXPECT_FALSE(files.empty());
}

// ---- The record of docs/record.md's queries ----

// Two runs into /srv/converted a week apart, as a user's would be: the
// first converts three documents and fails one; in the second a target
// was edited by hand, the failed one converts, and another fails. The
// times, host and hashes are fixed, so that the queries print the same
// every time. Made in $DOCCONV_RECORD_FIXTURE where set (by
// tests/record_doc_test.sh), else in a scratch folder.
void MakeDocsRecord(const std::string& folder) {
  const int64_t day = 86400LL * 1000000000LL;
  const int64_t first = 1709283600LL * 1000000000LL;  // 2024-03-01 09:00 UTC
  const int64_t second = first + 7 * day;
  // The hashes are of short labels, not of documents, so they are the same on every machine;
  // source and target get different labels and so different hashes.
  const auto sha = [](const std::string& what) {
    return tree::DigestOf(DigestKind::Sha256, what.data(), what.size());
  };
  struct Doc {
    const char* path;
    int64_t size;
  };
  const Doc docs[] = {{"letters/1987/spring.doc", 5120},
                      {"letters/welcome.doc", 2304},
                      {"reports/annual.doc", 40960},
                      {"reports/broken.doc", 8192},
                      {"reports/q3.doc", 6144}};
  const auto row = [&](const Doc& d, int64_t when) {
    FileRow f;
    f.path = d.path;
    f.format = "target";
    f.kind = "document";
    f.size = d.size;
    f.mtimeNs = 567993600LL * 1000000000LL;  // 1987-12-31
    f.sha256 = sha(std::string("source ") + d.path);
    f.target = d.path;
    f.targetSize = d.size + 128;
    f.targetMtimeNs = f.mtimeNs;
    f.targetSha256 = sha(std::string("target ") + d.path);
    f.convertedNs = when;
    return f;
  };
  const auto outcome = [&](const Doc& d, const char* word, int64_t when, const char* message) {
    const FileRow f = row(d, when);
    OutcomeRow o;
    o.path = f.path;
    o.format = f.format;
    o.kind = f.kind;
    o.size = f.size;
    o.mtimeNs = f.mtimeNs;
    o.sha256 = f.sha256;
    // No message means that there is a target to describe; with a message the target's fields stay
    // unset, as for a document that failed.
    if (message == nullptr) {
      o.target = f.target;
      o.targetSize = f.targetSize;
      o.targetMtimeNs = f.targetMtimeNs;
      // An edited target has another hash than the one in its files row, and a query can find it
      // by that difference.
      o.targetSha256 = std::string(word) == "edited" ? sha("edited by hand") : f.targetSha256;
    } else {
      o.message = message;
    }
    o.outcome = word;
    o.atNs = when;
    return o;
  };
  const char* const noRead = "Error in Translation (Input/output error)";
  const char* const noOpen = "Error in Opening Files (Permission denied)";
  {
    Record r;
    ASSERT_TRUE(r.OpenForRun(folder)) << r.failure().message;
    ASSERT_TRUE(r.StartRun(AStart()));
    for (int i = 0; i < 3; ++i)
      r.Note(outcome(docs[i], "converted", first + i, nullptr), row(docs[i], first + i));
    r.Note(outcome(docs[3], "failed", first + 3, noRead));
    r.Note(outcome(docs[4], "converted", first + 4, nullptr), row(docs[4], first + 4));
    Counts c;
    // The documents 0, 1, 2 and 4 were converted and number 3 failed. The counts are given by
    // hand, so they have to be kept in step with the notes above.
    c.converted = 4;
    c.failed = 1;
    c.files = 5;
    ASSERT_TRUE(r.EndRun(Ending::Complete, c));
  }
  {
    Record r;
    ASSERT_TRUE(r.OpenForRun(folder)) << r.failure().message;
    ASSERT_TRUE(r.StartRun(AStart()));
    // Noted without a row: the one from the first run stays, with its time and run number.
    r.Note(outcome(docs[0], "up to date", second, nullptr));
    r.Note(outcome(docs[1], "edited", second + 1, nullptr));
    r.Note(outcome(docs[2], "up to date", second + 2, nullptr));
    r.Note(outcome(docs[3], "converted", second + 3, nullptr), row(docs[3], second + 3));
    // A failure does not take the row away either, so q3.doc keeps its conversion from the first
    // run. With broken.doc added just above, the files table ends up with five rows.
    r.Note(outcome(docs[4], "failed", second + 4, noOpen));
    Counts c;
    c.converted = 1;
    c.upToDate = 2;
    c.edited = 1;
    c.failed = 1;
    c.files = 5;
    ASSERT_TRUE(r.EndRun(Ending::Complete, c));
  }
  const std::string file = folder + "/" + RecordName;
  // The record fills in the host and the start of a run by itself, so they are overwritten
  // afterwards with plain SQL, once both runs are closed. Run 1 starts at first, as (1 - 1) * 7
  // days is 0, and run 2 seven days later.
  Change(file, "UPDATE runs SET host = 'archive-pc', started_ns = " + std::to_string(first) +
                   " + (id - 1) * " + std::to_string(7 * day) +
                   ", ended_ns = started_ns + 42000000000");
}

TEST(RecordDoc, MakesTheRecordThatTheManualsQueriesRead) {
  Scratch scratch;
  const char* wanted = getenv("DOCCONV_RECORD_FIXTURE");
  // The folder must hold no record yet: an existing one would be opened and continued, and the
  // count of two runs below would fail.
  const std::string folder = wanted != nullptr ? wanted : scratch.Folder("converted");
  MakeDocsRecord(folder);
  RecordReader reader;
  ASSERT_TRUE(reader.Open(folder + "/" + RecordName)) << reader.failure().message;
  std::vector<RunRow> runs;
  ASSERT_TRUE(reader.Runs(&runs));
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[1].startedNs - runs[0].startedNs, 7 * 86400LL * 1000000000LL);
  std::vector<FileRow> files;
  ASSERT_TRUE(reader.Files(nullptr, &files));
  EXPECT_EQ(files.size(), 5u);
}

}  // namespace
