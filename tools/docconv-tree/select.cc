// Which documents are converted, and the names of their targets. Patterns
// are shell patterns (fnmatch) with ASCII case ignored, since DOS names
// have none: one without a slash is matched against a document's name,
// one with a slash against its path below SOURCE_DIR, where * and ? match
// a slash too (as tar's --exclude does), so that 'letters/*' is everything
// below letters.
#include "tools/docconv-tree/select.h"

#include <fnmatch.h>
#include <limits.h>

#include <string>
#include <vector>

#include "tools/docconv-tree/paths.h"

namespace tree {
namespace {

bool Matches(const std::vector<std::string>& patterns, const std::string& name,
             const std::string& path) {
  const std::string foldedName = FoldCase(name), foldedPath = FoldCase(path);
  for (const std::string& pattern : patterns) {
    const bool byPath = pattern.find('/') != std::string::npos;
    // The path is relative to SOURCE_DIR already: a leading "/" or "./"
    // says so again.
    size_t start = 0;
    if (byPath && pattern.compare(0, 2, "./") == 0) start = 2;
    if (byPath && pattern[0] == '/') start = 1;
    const std::string folded = FoldCase(pattern.substr(start));
    if (fnmatch(folded.c_str(), (byPath ? foldedPath : foldedName).c_str(), 0) == 0) return true;
  }
  return false;
}

}  // namespace

const char* PatternProblem(const std::string& pattern) {
  if (pattern.empty()) return "needs a pattern, such as '*.doc'";
  if (pattern.back() == '/') {
    return "matches documents, and a pattern ending in '/' matches none; for everything in a "
           "folder, end it in '/*'";
  }
  return nullptr;
}

const char* SuffixProblem(const std::string& suffix) {
  if (suffix.empty()) return "needs an extension, such as .txt";
  if (suffix.find('/') != std::string::npos) return "may not hold a '/'";
  if (suffix.size() >= NAME_MAX) return "is longer than any name";
  return nullptr;
}

std::string TargetName(const std::string& name, const std::string& suffix) {
  if (suffix.empty()) return name;
  const size_t dot = name.find_last_of('.');
  const size_t stem = dot == std::string::npos || dot == 0 ? name.size() : dot;
  return name.substr(0, stem) + suffix;
}

bool Selected(const Options& o, const std::string& name, const std::string& path) {
  if (!o.include.empty() && !Matches(o.include, name, path)) return false;
  return !Matches(o.exclude, name, path);
}

void Select(const Options& o, const Plan& plan, Tree& tree) {
  tree.documents = 0;
  tree.bytes = 0;
  tree.leftOut = 0;
  bool byPath = false;
  for (const auto* patterns : {&o.include, &o.exclude}) {
    for (const std::string& p : *patterns) byPath = byPath || p.find('/') != std::string::npos;
  }
  for (Entry& e : tree.entries) {
    if (e.kind != Kind::Document) continue;
    // One document as SOURCE has its target named already, and is known by
    // the name it was given.
    if (!plan.single) e.target = TargetName(e.name, o.suffix);
    const std::string given =
        plan.single ? tree.shown.substr(tree.shown.find_last_of('/') + 1) : "";
    const std::string& name = plan.single ? given : e.name;
    if (!Selected(o, name, plan.single ? given : byPath ? tree.Path(e) : e.name)) {
      e.outcome = Outcome::LeftOut;
      e.message = "left out";
      ++tree.leftOut;
      continue;
    }
    ++tree.documents;
    tree.bytes += static_cast<double>(e.size);
  }
}

}  // namespace tree
