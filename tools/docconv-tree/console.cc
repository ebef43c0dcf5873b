// What the user sees: paths as printable lines, sizes and times, and the
// counts of the summary.
#include "tools/docconv-tree/console.h"

#include <math.h>
#include <stdio.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tools/docconv-tree/outcome.h"
#include "tools/docconv-tree/paths.h"
#include "tools/docconv-tree/system.h"

namespace tree {

// Formats what the user reads and keeps one progress line from mixing with the other output.
// Console counts finished files in Done and redraws through DrawLocked; before anything goes to
// standard error the line is cleared and standard output flushed, so that the two streams do not
// overlap on a terminal. The public methods that print take the mutex and then call the Locked
// ones, which expect it held. PrintCounts works apart from this, from the entries alone.
double Now() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

std::string Bytes(double n) {
  const char* units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
  int u = 0;
  // The bound on u keeps the index inside units, so very large sizes stay in TiB. 1536 is divided
  // once and prints as "1.5 KiB"; plain bytes get no decimal.
  while (n >= 1024 && u < 4) {
    n /= 1024;
    ++u;
  }
  char text[32];
  snprintf(text, sizeof text, u == 0 ? "%.0f %s" : "%.1f %s", n, units[u]);
  return text;
}

std::string Duration(double seconds) {
  // Rounded before it is split, so that 59.6 gives "1:00" and not "0:60"; 3725 gives "1:02:05".
  const long s = lround(seconds);
  char text[32];
  if (s >= 3600) {
    snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  } else {
    snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
  }
  return text;
}

void PrintCounts(const std::string& title, const std::vector<Entry>& entries, Outcome outcome,
                 const EntryFilter& which, const CountReason& reason) {
  std::map<std::string, size_t> by;
  size_t n = 0;
  for (const Entry& e : entries) {
    if (e.outcome != outcome || !which(e)) continue;
    const std::string why = reason ? reason(e) : "";
    // An entry without a reason still counts in the total, so the numbers in parentheses can add
    // up to less than n.
    if (!why.empty()) ++by[why];
    ++n;
  }
  printf("%s: %zu", title.c_str(), n);
  // The first reason opens the parenthesis and later ones follow a comma; with no reasons neither
  // bracket is printed. The map puts the reasons in alphabetical order.
  const char* sep = " (";
  for (const auto& [why, count] : by) {
    printf("%s%s: %zu", sep, why.c_str(), count);
    sep = ", ";
  }
  printf("%s\n", by.empty() ? "" : ")");
}

Console::Console(const Tree& tree, bool quiet, size_t total, double totalBytes)
    : tree_(tree),
      quiet_(quiet),
      live_(!quiet && Sys.isatty(STDOUT_FILENO)),
      total_(total),
      totalBytes_(totalBytes),
      start_(Now()) {}

std::string ListingLine(const Tree& tree, const Entry& e, bool dry) {
  // The words in a column as wide as "converted", so that most paths line
  // up; a dry run's lines are the run's with "would" before the verb.
  char word[32];
  snprintf(word, sizeof word, "%-9s", ListingWord(e.outcome, dry));
  const std::string note = KindNote(e);
  return std::string(word) + " " + Escape(tree.Path(e)) + (note.empty() ? "" : " (" + note + ")");
}

std::string FailureLine(const Tree& tree, const Entry& e) {
  // The detail, where there is one, replaces the message.
  return std::string(Program) + ": " + Escape(tree.Path(e)) + ": " +
         (e.detail.empty() ? e.message : e.detail);
}

void Console::Done(const Entry& e) {
  // Quiet, there is nothing to count or show but failures, conflicts and
  // warnings, which go to standard error.
  const bool toErrors = e.outcome == Outcome::Failed || e.outcome == Outcome::Conflict;
  // Returns before the lock and the counters, so in quiet mode done_ and doneBytes_ do not cover
  // all files; nothing shows them then, as live_ is false.
  if (quiet_ && !toErrors && e.warnings.empty()) return;
  std::lock_guard<std::mutex> lock(mutex_);
  // Folders and files left out do not move the progress counts.
  if (e.kind == Kind::File && e.outcome != Outcome::LeftOut) {
    ++done_;
    doneBytes_ += static_cast<double>(e.size);
  }
  if (toErrors) {
    ClearLocked();
    fflush(stdout);
    fprintf(stderr, "%s\n", FailureLine(tree_, e).c_str());
    fflush(stderr);
    // Zero makes the last drawing look long past, so the DrawLocked call at the end puts the
    // cleared line back at once instead of waiting out the interval.
    drawn_ = 0;
  } else if (!quiet_ && !live_) {
    printf("%s\n", ListingLine(tree_, e, false).c_str());
  }
  if (!e.warnings.empty()) {
    ClearLocked();
    fflush(stdout);
    for (const std::string& warning : e.warnings) {
      fprintf(stderr, "%s: %s: warning: %s\n", Program, Escape(tree_.Path(e)).c_str(),
              warning.c_str());
    }
    fflush(stderr);
    drawn_ = 0;
  }
  DrawLocked(false);
}

void Console::Note(const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  ClearLocked();
  fflush(stdout);
  fprintf(stderr, "%s: %s\n", Program, text.c_str());
  fflush(stderr);
  drawn_ = 0;
  DrawLocked(false);
}

void Console::Draw(bool force) {
  std::lock_guard<std::mutex> lock(mutex_);
  DrawLocked(force);
}

void Console::DrawLocked(bool force) {
  if (!live_) return;
  const double now = Now();
  // At most about ten redraws a second, however fast documents finish, unless forced.
  if (!force && now - drawn_ < 0.1) return;
  drawn_ = now;
  // Kept above zero because the rate divides by it.
  const double elapsed = std::max(now - start_, 1e-6);
  const double rate = doneBytes_ / elapsed;
  std::string left = "--:--";
  // Until some bytes are done the rate is 0 and no time can be worked out. With 25 of 100 bytes
  // done in 10 seconds the rate is 2.5, which leaves 30 seconds, "0:30".
  if (doneBytes_ > 0) left = Duration((totalBytes_ - doneBytes_) / rate);
  // Returns to the start of the line and erases it first, so a shorter text leaves no tail of the
  // longer one; there is no newline, hence the flush.
  printf("\r\033[K%zu/%zu files  %s of %s  %s/s  %s left", done_, total_, Bytes(doneBytes_).c_str(),
         Bytes(totalBytes_).c_str(), Bytes(rate).c_str(), left.c_str());
  fflush(stdout);
}

void Console::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  ClearLocked();
}

void Console::ClearLocked() {
  if (!live_) return;
  printf("\r\033[K");
  fflush(stdout);
}

// Needs no lock: start_ is set in the constructor and not changed after.
double Console::Elapsed() const {
  return Now() - start_;
}

}  // namespace tree
