// docconv-tree's shared types: what the walk found, entry by entry and
// folder by folder, and how each ended.
#ifndef DOCCONV_TOOLS_DOCCONV_TREE_TYPES_H
#define DOCCONV_TOOLS_DOCCONV_TREE_TYPES_H

#include <stddef.h>
#include <stdint.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tools/docconv-tree/kinds.h"

namespace tree {

inline constexpr const char* Program = "docconv-tree";
inline constexpr int ExitConverted = 0;
inline constexpr int ExitFailed = 1;
inline constexpr int ExitRefused = 2;
inline constexpr size_t None = static_cast<size_t>(-1);

// What a job makes of its document: its conversion to the target
// convention, its readable text or its access copy, an HTML page (of a
// document, of a file in the target convention, of a plain DOS text), or a
// copy.
enum class Making {
  Target,
  Text,
  TextOfConverted,
  TextOfDosText,
  Copy,
  Html,
  HtmlOfConverted,
  HtmlOfDosText
};
inline bool MakesHtml(Making m) {
  return m == Making::Html || m == Making::HtmlOfConverted || m == Making::HtmlOfDosText;
}

// What the walk found: File is a regular file, whatever it holds (its
// ContentKind, once looked at, says whether it is a document); Gone is a
// file the record knows that the walk did not find, told in the run's
// listing but no file walked.
enum class Kind { Folder, File, Link, Special, Unreadable, Gone };
// What became of a file. With the record: Edited, a target changed since
// its conversion, kept; Conflict, a document and its target both changed,
// kept; Gone and GoneEdited, a file gone from the source whose target is as
// converted or changed since, kept; Removed, such a target removed by
// --delete.
enum class Outcome {
  Pending,
  Converted,
  Copied,
  Failed,
  Skipped,
  UpToDate,
  Newer,
  Edited,
  Conflict,
  LeftOut,
  Gone,
  GoneEdited,
  Removed
};

// What a conversion read and wrote, where the run knows it: the fixity of
// the document and of its target, for the report and the record.
struct Fixity {
  std::string sha256;              // of the document, from the bytes its conversion read
  std::string targetSha256;        // of the target, from the bytes it wrote
  std::string targetSha512;        // likewise, in a bag
  off_t targetSize = -1;           // -1: no target known
  struct timespec targetMtime {};  // as its file system keeps it
  int64_t convertedNs = 0;         // when its target got its name
  bool racy = false;        // the document's time lies too near its reading to tell a change by
  bool asRecorded = false;  // found as the record has it: nothing new to write of it
  bool replaced = false;    // its target's name holds this run's file, which is not recorded
};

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
  std::string detail;   // said on its own line in its place, where the message is shared
  bool looked = false;  // a regular file's content looked at: content is its kind
  ContentKind content = ContentKind::Document;
  std::vector<std::string> warnings;  // what its complete conversion warns of
  Fixity fixity;
  std::string title;  // its title or first line, where known
  // Its readable text, for the search index, from its conversion to its
  // note in the record (search/search_text.h).
  std::string searchText;
};

inline void Fail(Entry& e, const std::string& why) {
  e.outcome = Outcome::Failed;
  e.message = why;
}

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

  // The path below SOURCE_DIR of an entry, of a name inside a folder, and
  // of a folder ("" for the root).
  std::string Path(const Entry& e) const;
  std::string PathTo(size_t folder, const std::string& name) const;
  std::string PathOfFolder(size_t folder) const;
  // The same below TARGET_DIR: an entry's target.
  std::string TargetPath(const Entry& e) const;
  size_t IndexOf(const Entry& e) const { return static_cast<size_t>(&e - entries.data()); }
};

}  // namespace tree

#endif
