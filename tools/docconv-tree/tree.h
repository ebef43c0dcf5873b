// docconv-tree: the types and routines its rooms share. The rooms: options
// (command line), walk (the source tree), plan (paths and target folders),
// convert (the conversions), console (what the user sees), report (the
// report file) and main (the run from start to end).
#ifndef DOCCONV_TOOLS_DOCCONV_TREE_TREE_H
#define DOCCONV_TOOLS_DOCCONV_TREE_TREE_H

#include <sys/stat.h>
#include <sys/types.h>

#include <atomic>
#include <string>
#include <vector>

namespace tree {

inline constexpr const char* Program = "docconv-tree";
inline constexpr int ExitConverted = 0;
inline constexpr int ExitFailed = 1;
inline constexpr int ExitRefused = 2;

inline const std::string Complete = "Conversion Complete";
inline const std::string Starting = "Starting Conversion";

enum class Kind { Folder, Document, Link, Special, Unreadable };
enum class Outcome { Pending, Converted, Failed, Skipped };

struct Entry {
  std::string rel;  // path relative to both roots
  Kind kind;
  off_t size;
  Outcome outcome;
  std::string message;  // the console message or reason that ended it
};

struct Options {
  int jobs = 0;
  bool quiet = false;
  bool dryRun = false;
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

// walk
void Walk(int dirFd, const std::string& prefix, std::vector<Entry>& out);

// plan
std::string Join(const std::string& root, const std::string& rel);
std::string Parent(const std::string& path);
bool Canonical(const std::string& path, std::string* out);
bool IsWithin(const std::string& path, const struct stat& inside);
std::string FindDocconv();
bool MakeFolder(const std::string& path, std::string* why);
bool MakeFolders(const std::string& path, std::string* why);

// console
std::string Escape(const std::string& text);
double Now();
std::string Bytes(double n);
std::string Duration(double seconds);
void PrintCounts(const char* title, const std::vector<Entry>& entries, Outcome outcome);

// Console output: on a terminal one progress line, redrawn in place;
// otherwise one plain line per document. Failures go to standard error.
class Console {
 public:
  Console(bool quiet, size_t total, double totalBytes);
  void Done(const Entry& e);
  void Draw(bool force);
  void Clear();
  double Elapsed() const;

 private:
  bool quiet_, live_;
  size_t total_, done_ = 0;
  double totalBytes_, doneBytes_ = 0, start_, drawn_ = 0;
};

// convert: converts every pending document; false when interrupted.
bool ConvertAll(const Options& o, const std::string& docconv, const std::string& source,
                const std::string& target, std::vector<Entry>& entries, Console& console);

// report
bool WriteReport(const std::string& path, const std::vector<Entry>& entries);

}  // namespace tree

#endif
