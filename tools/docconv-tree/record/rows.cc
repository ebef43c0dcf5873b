// The record's rows: the words of a run's ending, the files of one format
// found by path, the time, and a command line as the runs row keeps it.
#include "tools/docconv-tree/record/rows.h"

#include <string.h>
#include <time.h>

#include <algorithm>

namespace tree {

const char* EndingWord(Ending ending) {
  switch (ending) {
    case Ending::Complete:
      return "complete";
    case Ending::Stopped:
      return "stopped";
    case Ending::Failed:
      return "failed";
  }
  return "failed";
}

const FileRow* KnownFiles::Find(const std::string& path) const {
  const auto at =
      std::lower_bound(rows.begin(), rows.end(), path,
                       [](const FileRow& row, const std::string& p) { return row.path < p; });
  return at != rows.end() && at->path == path ? &*at : nullptr;
}

int64_t NowNs() {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

std::string ShellQuoted(int count, const char* const* arguments) {
  static const char plain[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789@%+=:,./_-";
  std::string line;
  for (int i = 0; i < count; ++i) {
    const std::string word = arguments[i];
    if (i > 0) line += ' ';
    if (!word.empty() && word.find_first_not_of(plain) == std::string::npos) {
      line += word;
      continue;
    }
    line += '\'';
    for (const char c : word) {
      if (c == '\'') {
        line += "'\\''";
      } else {
        line += c;
      }
    }
    line += '\'';
  }
  return line;
}

}  // namespace tree
