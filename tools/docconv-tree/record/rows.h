// The rows of the record of conversions, as the program holds them: a run,
// the latest conversion of one file in one format, and one file's outcome
// in one run. Text that may be absent is empty for NULL; numbers that may
// be absent are optional. Paths are the bytes of the names, whatever they
// are. docs/record.md says what each column means.
#ifndef DOCCONV_TOOLS_DOCCONV_TREE_RECORD_ROWS_H
#define DOCCONV_TOOLS_DOCCONV_TREE_RECORD_ROWS_H

#include <stddef.h>
#include <stdint.h>

#include <optional>
#include <string>
#include <vector>

namespace tree {

// The record's file name, at the top of a target folder.
inline constexpr char RecordName[] = "docconv-record.sqlite";

enum class Ending { Complete, Stopped, Failed };
// 'complete', 'stopped', 'failed'.
const char* EndingWord(Ending ending);

// The summary's counts, as a run's row keeps them at its end.
struct Counts {
  int64_t converted = 0, copied = 0, upToDate = 0, newer = 0, edited = 0, conflicts = 0, gone = 0,
          removed = 0, failed = 0, skipped = 0, leftOut = 0, files = 0, foldersFailed = 0;
};

// What a run says of itself as it starts.
struct RunStart {
  std::string version;    // the tool's
  std::string arguments;  // the command line after the program's name, shell-quoted
  std::string source, target;
  std::string format;  // 'target', 'text', 'html'
};

struct RunRow {
  int64_t id = 0;
  int64_t startedNs = 0;
  std::optional<int64_t> endedNs;
  RunStart start;
  std::string host;    // the machine that ran it
  std::string ending;  // empty while running, and after a crash
  std::optional<Counts> counts;
  size_t record = 0;  // read from several records: which one
};

// The latest conversion of one file in one format: what a run compares with.
struct FileRow {
  std::string path;  // below SOURCE_DIR
  std::string format;
  std::string kind;
  int64_t size = 0, mtimeNs = 0;
  std::optional<int64_t> ctimeNs;
  std::string sha256;
  std::string target;  // below TARGET_DIR
  int64_t targetSize = 0, targetMtimeNs = 0;
  std::optional<int64_t> targetCtimeNs;
  std::string targetSha256;
  std::string targetSha512;  // empty unless the run computed it
  int64_t convertedNs = 0;
  int64_t run = 0;  // set by the record when it is noted
  bool racy = false;
  std::string title;
  size_t record = 0;  // read from several records: which one
  // Written only: the readable text that replaces its text in the search
  // index (empty: none is left there); nullopt leaves the index as it is.
  std::optional<std::string> searchText;
};

// One file's outcome in one run, as that run's report said it.
struct OutcomeRow {
  std::string path;
  std::string format;
  std::string kind;
  std::optional<int64_t> size, mtimeNs;
  std::string sha256;
  std::string target;
  std::optional<int64_t> targetSize, targetMtimeNs;
  std::string targetSha256, targetSha512;
  std::string outcome;  // the listing's word: converted, copied, up to date, ...
  std::string message;
  int64_t atNs = 0;  // 0: the record sets the time it is noted
  int64_t run = 0;   // set by the record
  size_t record = 0;
};

// Every files row of one format, sorted by path (as bytes), as a run
// compares with them.
struct KnownFiles {
  std::vector<FileRow> rows;
  // The row of that path, or nullptr.
  const FileRow* Find(const std::string& path) const;
};

// The time now, in nanoseconds since 1970 (UTC).
int64_t NowNs();
// The arguments as a POSIX shell would take them back: each word that
// holds anything but letters, digits and @%+=:,./_- in single quotes.
std::string ShellQuoted(int count, const char* const* arguments);

}  // namespace tree

#endif
