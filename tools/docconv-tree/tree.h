// docconv-tree: the types and routines its rooms share. The rooms:
//   options   the command line
//   walk      the source tree, read once before any work
//   single    one document as SOURCE: where it is, where its target goes
//   select    which documents are converted, and their target names
//   plan      where SOURCE_DIR and TARGET_DIR are, and what is refused
//   dates     the times targets keep, and which targets are up to date
//   convert   the worker threads: folders entered, documents converted
//   judge     a conversion judged by the console lines it printed
//   platform  the DOS services the converter's core calls, one set a thread
//   place     temporaries, their names, collisions
//   placer    converted documents named, in batches synced to disk
//   console   what the user sees while it runs, and the summary
//   report    the report file
//   main      the run from start to end
#ifndef DOCCONV_TOOLS_DOCCONV_TREE_TREE_H
#define DOCCONV_TOOLS_DOCCONV_TREE_TREE_H

#include <pthread.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tree {

inline constexpr const char* Program = "docconv-tree";
inline constexpr int ExitConverted = 0;
inline constexpr int ExitFailed = 1;
inline constexpr int ExitRefused = 2;
inline constexpr size_t None = static_cast<size_t>(-1);

inline const std::string Complete = "Conversion Complete";
inline const std::string Starting = "Starting Conversion";

enum class Kind { Folder, Document, Link, Special, Unreadable };
enum class Outcome { Pending, Converted, Failed, Skipped, UpToDate, LeftOut };

struct Entry {
  std::string name;    // its name in its folder
  std::string target;  // the name of its target: its own, or with --suffix applied
  Kind kind;
  off_t size = 0;
  mode_t mode = 0;
  dev_t device = 0;  // as the walk found it
  ino_t inode = 0;
  struct timespec atime {};  // likewise
  struct timespec mtime {};
  size_t folder = 0;   // the folder that holds it (an index into Tree::folders)
  size_t self = None;  // a folder's own index into Tree::folders
  Outcome outcome = Outcome::Pending;
  std::string message;  // what ended it: a console message or a reason
};

struct Folder {
  size_t entry;   // its entry, None for the root
  size_t parent;  // None for the root
  dev_t device;
  ino_t inode;
  mode_t mode;
  struct timespec atime, mtime;  // as the walk found them, before reading it
  bool fileSystemRoot = false;   // its times are its file system's, none to keep
  bool timesKept = false;        // its target folder was given them
  size_t targetId = None;        // which target folder it went to, among the run's
};

// What the walk found: every entry in name order, depth first; the folders
// (the root first, each after the folder that holds it); and every source
// folder's device and inode, so that no target folder can be one of them,
// whatever bind mount or link leads there. Entries hold their names alone,
// so memory grows with the number of entries, whatever the depth; a path
// is made when it is shown. Once selected: the documents to convert and
// their bytes, and how many were left out.
struct Tree {
  std::vector<Entry> entries;
  std::vector<Folder> folders;
  std::set<std::pair<dev_t, ino_t>> sourceFolders;
  size_t documents = 0;
  double bytes = 0;
  size_t leftOut = 0;
  std::string rootFailure;  // why TARGET_DIR, made by the run, could not keep SOURCE_DIR's times
  std::string rootNote;     // why TARGET_DIR, there before, keeps its own
  std::string shown;        // one document as SOURCE: its name as given

  // The path below SOURCE_DIR of an entry, of the folder's name inside a
  // folder, and of a folder ("" for the root).
  std::string Path(const Entry& e) const;
  std::string PathTo(size_t folder, const std::string& name) const;
  std::string PathOfFolder(size_t folder) const;
  // The same below TARGET_DIR: an entry's target.
  std::string TargetPath(const Entry& e) const;
  size_t IndexOf(const Entry& e) const { return static_cast<size_t>(&e - entries.data()); }
};

struct Options {
  int jobs = 0;
  bool quiet = false;
  bool dryRun = false;
  bool sync = true;
  bool force = false;
  std::vector<std::string> include, exclude;
  std::string suffix;  // empty: target names are the documents' own
  std::string report;
  std::string source;
  std::string target;
};

// Set by the handler of SIGINT, SIGTERM and SIGHUP; read by every thread.
extern std::atomic<int> Interrupted;

// options
[[noreturn]] void Refuse(const std::string& text);
[[noreturn]] void Usage(const std::string& text);
Options ParseOptions(int argc, char** argv);

// walk: false when interrupted.
bool Walk(int rootFd, Tree& tree);
// folders: opens a file or folder without changing its access time where
// the system allows that (the owner's files, or root), else as openat
// would.
int OpenQuietly(int folderFd, const char* name, int flags);

// plan
struct Plan {
  std::string source, target;  // canonical paths: of the folders, for one document too
  int sourceFd = -1;           // SOURCE_DIR, open
  bool targetExists = false;
  bool single = false;  // SOURCE is one document; source and target are its folders
  // Target folders that exist before the run, by device and inode: the
  // folder of the source tree each stands for.
  std::map<std::pair<dev_t, ino_t>, size_t> targetFolders;
};
std::string Join(const std::string& root, const std::string& rel);
std::string Parent(const std::string& path);
std::string FoldCase(const std::string& text);
bool Canonical(const std::string& path, std::string* out);
// Where SOURCE and TARGET are; for one document as SOURCE, the tree of that
// one document too.
Plan ResolveRoots(const Options& o, Tree& tree);
void CheckTarget(const Options& o, const Tree& tree, Plan& plan);
int MakeTargetRoot(const Plan& plan, const Tree& tree, std::string* why);
// True when the name, or its ASCII case folded, is the target name of an
// entry of the folder (a source folder's index).
bool FolderHolds(const Tree& tree, size_t folder, const std::string& name);

// single: the plan and the tree for SOURCE, a document, and TARGET, a file
// name or an existing folder; refuses what cannot be done.
Plan ResolveDocument(const Options& o, const std::string& resolved, Tree& tree);

// select
// Why a pattern of --include or --exclude cannot be used, or nullptr.
const char* PatternProblem(const std::string& pattern);
// Why a --suffix cannot be used, or nullptr.
const char* SuffixProblem(const std::string& suffix);
// The name with its extension (from its last period, unless that is its
// first character) replaced by suffix; suffix empty: the name.
std::string TargetName(const std::string& name, const std::string& suffix);
// True when a document passes --include and --exclude: name is matched by
// patterns without a slash, path by those with one.
bool Selected(const Options& o, const std::string& name, const std::string& path);
// Gives every entry its target name and path, leaves out the documents
// not selected, and counts what is to be converted.
void Select(const Options& o, const Plan& plan, Tree& tree);

// dates
// The unit of the times a file system keeps, in nanoseconds, learnt by
// setting the times of a file of it open as fd (which it changes); 0 when
// unknown.
int64_t ProbeTimeUnit(int fd);
// The same, learnt without leaving a trace (from an unnamed file in the
// folder, where the file system makes them); 0 when unknown.
int64_t ProbeTimeUnitQuietly(int folderFd);
// True when t is s as kept at that unit; with unit 0, as kept at any unit
// some file system keeps (from 1 ns to FAT's 2 s).
bool SameTime(const struct timespec& s, const struct timespec& t, int64_t unit);
// True when the target of document e in the target folder open as
// folderFd is up to date: a regular file that could be a conversion, of
// the document's modification time as kept at unit.
bool IsUpToDate(int folderFd, const Entry& e, int64_t unit);
// For a dry run: marks the documents whose targets are up to date, from
// the target folders that exist, entered as a run would, changing nothing.
void FindUpToDate(const Plan& plan, Tree& tree);
// Gives an open file or folder the access and modification times: 0, or
// an errno.
int KeepTimes(int fd, const struct timespec& atime, const struct timespec& mtime);
// True when the folder open as fd is the root of a file system (its parent
// open as parentFd, or -1 to look through ".."): such a folder belongs to
// its file system and keeps its own times.
bool IsFileSystemRoot(int fd, int parentFd);
// True when path, or any existing folder above it, is a folder of the source
// tree.
bool IsInSourceTree(const std::string& path, const Tree& tree);

// platform: one conversion through the converter's core, on the calling
// thread, with the source and the target reached through descriptors.
inline constexpr size_t HostBufferBytes = 128 * 1024;
inline constexpr size_t ConsoleCapacity = 512;

struct Temporary {
  int fd = -1;
  bool named = false;  // an O_TMPFILE file has no name until it is placed
  char name[40] = "";
  dev_t device = 0;
  ino_t inode = 0;
};

struct Job {
  // Set by the caller.
  int sourceFolder = -1;
  const char* sourceName = nullptr;
  dev_t device = 0;  // the document as the walk found it
  ino_t inode = 0;
  int targetFolder = -1;
  bool tmpfile = false;           // the target folder takes O_TMPFILE files
  mode_t mode = 0;                // the target's permission bits
  uint8_t* readBuffer = nullptr;  // HostBufferBytes each
  uint8_t* writeBuffer = nullptr;
  // What the run did.
  Temporary temp;
  off_t sourceSize = -1;     // as opened
  struct timespec atime {};  // likewise, before it was read
  struct timespec mtime {};
  const char* failure = nullptr;  // the first failure below the core, and its errno
  int error = 0;
  bool interrupted = false;  // a stop abandoned it
  char console[ConsoleCapacity];
  size_t consoleLength = 0;
  bool consoleFull = false;
};
// Runs one conversion: ResetState, then RunConversion over the job. The
// temporary, when made, is left open in job.temp.
void RunJob(Job& job);

// place: the temporaries a target is written to, and their names.
//
// Reads the test hooks: DOCCONV_TREE_TEST_PAUSE=PHASE:REL stops the process
// (SIGSTOP) when the walk reaches REL (walk), before the document REL is
// opened (open), or once its temporary holds a name just before it gets its
// own (name); DOCCONV_TREE_TEST_NO_TMPFILE=1 makes every temporary a named
// one.
void SetUpPlacing();
// The REL of the pause hook, empty when there is none.
const std::string& PauseAt();
void TestPause(const char* phase, const std::string& rel);
bool IsTemporaryName(const char* name);
// What a target folder's file system can do.
struct TargetFs {
  bool tmpfile;      // O_TMPFILE files can be made there, and linked
  bool foldsCase;    // names that differ in ASCII case are one name
  int64_t timeUnit;  // of the times it keeps, in nanoseconds; 0 unknown
};
// What the file system of the target folder open as fd can do, learnt once
// for each file system.
TargetFs TargetFsOf(int fd);
bool MakeTemporary(int folderFd, bool tmpfile, mode_t mode, Temporary* temp, int* error);
void DiscardTemporary(int folderFd, Temporary* temp);
// Makes a named temporary file in a folder, held locked while this process
// lives, so that no other run takes it for one left behind.
int MakeNamedTemporary(int folderFd, mode_t mode, char (&name)[40]);
// Removes the temporaries a killed run left in the folder: each only once
// its lock is taken and while its name still leads to the file locked, and
// never one this run made.
void RemoveLeftTemporaries(int folderFd);

// Claims a target for a document: its name in a target folder (the run's
// number for that folder: two source folders that land in one target
// folder have one number). False, with why, when an earlier document
// claimed it, or the same name with ASCII case folded where the file
// system folds case. Claims are made in walk order and kept, so the earlier
// document in that order always wins, whatever becomes of it; a target
// found up to date is claimed as a converted one is.
bool ClaimTarget(const Tree& tree, size_t targetFolder, const std::string& name, bool foldsCase,
                 size_t entry, std::string* why);
// True when the file is one this run has given a target's name to, or the
// name one a document of this run has claimed in that target folder
// (None: in none).
bool IsPlacedFile(const struct stat& info, size_t targetFolder, const std::string& name);

// One converted document to be given its name.
struct Placement {
  size_t entry;
  size_t folder;  // its folder (an index into Tree::folders)
  Temporary temp;
  struct timespec atime {
  }, mtime{};  // its document's
  bool placed = false;
  std::string why;  // why not, when not
};
// Gives the temporary of a claimed target its name in the target folder
// open as folderFd, unless that name holds a file this run placed already;
// false with why when not. The temporary stays open.
bool PlaceTarget(const Tree& tree, Placement& p, int folderFd);

class Folders;

// Gives converted documents their names: at once with --no-sync; otherwise
// in batches on a thread of its own, each document synced to disk before it
// gets its name, and the folders synced after. A document whose folder's
// sync fails is not left looking up to date: its target gets a time that
// no document of that time matches.
class Placer {
 public:
  using Done = std::function<void(Placement&)>;
  // False, with errno set, when its thread cannot start.
  bool Start(bool sync, size_t maxPending, const Tree& tree, Folders& folders, Done done);
  // Places p, at once or later, then calls done; may wait while too many
  // are pending.
  void Hand(Placement p);
  // A folder was made in folder f (an index into Tree::folders): its name
  // is synced with the next batch.
  void NoteNewEntry(size_t f);
  // Places everything handed so far, and stops.
  void Finish();

 private:
  void Loop();
  void Commit(std::vector<Placement>& batch, std::vector<size_t>& newEntries);
  void PlaceOne(Placement& p);
  static void* Main(void* self);

  bool sync_ = false, started_ = false, finishing_ = false;
  size_t maxPending_ = 1, batch_ = 1;
  size_t committing_ = 0;  // documents of the batch being committed
  const Tree* tree_ = nullptr;
  Folders* folders_ = nullptr;
  Done done_;
  std::mutex mutex_;
  std::condition_variable wake_, space_;
  std::vector<Placement> pending_;
  std::vector<size_t> newEntries_;  // folders whose new entries are to be synced
  pthread_t thread_;
};

// console
std::string Escape(const std::string& text);
double Now();
std::string Bytes(double n);
std::string Duration(double seconds);
// "Failed: 3 (Error in Opening Files: 2, Error in Translation: 1)", of
// documents or of folders; "Up to date: 5" for an outcome without reasons.
void PrintCounts(const char* title, const std::vector<Entry>& entries, Outcome outcome,
                 bool folders);

// Console output: on a terminal one progress line, redrawn in place;
// otherwise one plain line per document. Failures go to standard error.
// Every thread may call it.
class Console {
 public:
  Console(const Tree& tree, bool quiet, size_t total, double totalBytes);
  void Done(const Entry& e);
  // A line on standard error that is no failure.
  void Note(const std::string& text);
  void Draw(bool force);
  void Clear();
  double Elapsed() const;

 private:
  void DrawLocked(bool force);
  void ClearLocked();

  const Tree& tree_;
  std::mutex mutex_;
  bool quiet_, live_;
  size_t total_, done_ = 0;
  double totalBytes_, doneBytes_ = 0, start_, drawn_ = 0;
};

// convert: converts every pending document into the target folder open as
// targetFd; false when interrupted, or, with refused set, when no thread
// could be started.
bool ConvertAll(const Options& o, const Plan& plan, Tree& tree, int targetFd, Console& console,
                std::string* refused);
// The whole run, from the command line to the exit status.
int Main(int argc, char** argv);
// Judges a conversion by what it printed: true when it is complete;
// message is what ended it.
bool Judge(const Job& job, std::string* message);

// report
class Report {
 public:
  // Checks that the report can be written, before any work: false, with
  // why, when it cannot.
  bool Open(const std::string& path, const Plan& plan, const Tree& tree, std::string* why);
  // Writes it and, for a regular file, gives it its name: false, with why,
  // when it cannot.
  bool Write(const Tree& tree, bool sync, std::string* why);
  // Removes a temporary report that will not be written.
  void Discard();
  // The target folder (an index into Tree::folders) the report is written
  // in, or None.
  size_t TargetFolder() const { return targetFolder_; }
  // The times that folder keeps once the report has its name.
  void KeepFolderTimes(const Folder& f) { folderTimes_ = &f; }

 private:
  int fd_ = -1;
  int folderFd_ = -1;  // the folder of a report given its name by rename
  char temp_[40] = "";
  std::string name_, targetRel_;
  size_t targetFolder_ = None;
  const Folder* folderTimes_ = nullptr;
};

}  // namespace tree

#endif
