// What the user sees while it runs: on a terminal one progress line,
// redrawn in place; otherwise one plain line per document; failures on
// standard error; and the counts of the summary.
#ifndef DOCCONV_TOOLS_DOCCONV_TREE_CONSOLE_H
#define DOCCONV_TOOLS_DOCCONV_TREE_CONSOLE_H

#include <stddef.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "tools/docconv-tree/types.h"

namespace tree {

double Now();
std::string Bytes(double n);
std::string Duration(double seconds);
// "Failed: 3 (Error in Opening Files: 2, Error in Translation: 1)", of the
// entries that which takes (files, folders, files gone); "Up to date: 5"
// for an outcome without reasons. reason tells the entries apart in the
// parentheses (nothing when it is not given, or gives "").
using CountReason = std::function<std::string(const Entry& e)>;
using EntryFilter = std::function<bool(const Entry& e)>;
void PrintCounts(const std::string& title, const std::vector<Entry>& entries, Outcome outcome,
                 const EntryFilter& which, const CountReason& reason = {});
// The line that lists what became of a file: "converted PATH", "copied
// PATH (binary)"; for a dry run what would: "would convert PATH".
std::string ListingLine(const Tree& tree, const Entry& e, bool dry);
// The line on standard error that tells of a failure, without its end of
// line: "docconv-tree: PATH: MESSAGE".
std::string FailureLine(const Tree& tree, const Entry& e);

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

}  // namespace tree

#endif
