// The record of conversions as a run uses it: what it knew of each file
// before the run (the latest conversion of its path in this format), the
// decision of the record's table for a file it knows, the files it knows
// that the walk did not find, and what the run tells it of each file.
//
// The decision of a file the record knows, its document and its target
// each compared with what was recorded (size and modification time; and
// the SHA-256 with --checksum, or where the document's time lay too near
// its reading to tell a change):
//
//   document   target               outcome
//   as it was  as it was            up to date
//   changed    as it was, or gone   converted again
//   as it was  changed              edited: kept
//   as it was  gone                 converted again
//   changed    changed              conflict: kept, told, exit 1
//   gone       as it was            gone: kept (--delete removes it)
//   gone       changed              gone, edited: kept, even with --delete
//
// A file the record does not know is decided by the times, as without a
// record, and recorded once done. Those that return bool return false on
// failure.
// Its functions that return bool return false on failure, with the message
// in *why; Active answers a question.
#ifndef DOCCONV_TOOLS_DOCCONV_TREE_RUN_RECORD_H
#define DOCCONV_TOOLS_DOCCONV_TREE_RUN_RECORD_H

#include <stdint.h>

#include <functional>
#include <memory>
#include <string>

#include "tools/docconv-tree/options.h"
#include "tools/docconv-tree/record/record.h"
#include "tools/docconv-tree/record/rows.h"
#include "tools/docconv-tree/types.h"

namespace tree {

class Digest;

// How a file stands against what the record says of it.
enum class Seen { Same, Changed, Missing };

// The outcome of the table for a document and its target as seen: Pending
// for one to convert again.
Outcome Decide(Seen document, Seen target);

// What the record's table makes of a file it knows.
struct Verdict {
  Outcome outcome = Outcome::Pending;  // Pending: to convert again
  std::string targetName;              // its target's name in its folder, as recorded
  std::string detail;                  // what a conflict tells
  Fixity fixity;                       // of a target up to date: as recorded
};
// Weighs a document the walk found against what the record says of it
// (known) and of its target in the target folder open as folderFd: by size
// and time, and by content where checksum asks it or the document's time
// lay too near its reading (open opens the document and gives its
// descriptor, or -1; the digests are the caller's, started again after).
// byOpening looks at the target through a descriptor rather than by its
// name: a FUSE file system that gives one folder a node for each spelling
// of a name (fusefat) may answer a lookup for a file removed under another
// spelling, as none answers an open.
Verdict WeighKnown(const FileRow& known, const Entry& e, int folderFd, bool checksum,
                   bool byOpening, Digest& documentDigest, Digest& targetDigest,
                   const std::function<int()>& open);
// Gives e a verdict's outcome, and what goes with it.
void Settle(Entry& e, const Verdict& verdict);

// The format's word in the record: "target", "text" or "html".
const char* FormatWord(Format format);

class RunRecord {
 public:
  // Opens the record at the top of the target folder for the run, and
  // reads what it knows of the format: false with why (the run is then
  // refused). A dry run only reads, and knows nothing where there is none.
  // In a bag (--bag) the record is at the bag's top, recordDir, and the
  // targets below it in targetPrefix ("data/"): the record keeps their
  // paths below recordDir, and hands them to the run below the target
  // folder.
  bool Open(const std::string& recordDir, const std::string& targetPrefix, Format format, bool dry,
            std::string* why);
  bool Active() const { return active_; }
  // The latest conversion of a path (below SOURCE_DIR) in this format, or
  // nullptr.
  const FileRow* Known(const std::string& path) const;
  const KnownFiles& All() const { return known_; }
  // The run's row: false with why.
  bool Start(const RunStart& start, std::string* why);
  // Tells the record what became of a file walked (or gone): its outcome,
  // and, where it was converted, copied or found up to date with its
  // fixity known, its files row. Any thread may call it.
  // searchText is its readable text, for the search index, where the run
  // made one (search/search_text.h).
  void Note(const Tree& tree, const Entry& e, std::string searchText = std::string());
  // The run's end: false with why, where a note or the end could not be
  // written.
  bool End(Ending ending, const Counts& counts, std::string* why);

 private:
  void StripPrefix();

  std::unique_ptr<Record> record_;
  bool active_ = false, dry_ = false;
  std::string format_;
  std::string prefix_;  // of the targets' paths in the record: "data/" in a bag
  KnownFiles known_;
};

// The summary's counts of a run, for its row.
Counts CountsOf(const Tree& tree);

}  // namespace tree

#endif
