// Which documents are converted, and the names of their targets. Patterns
// are shell patterns (fnmatch) with ASCII case ignored, since DOS names
// have none, and mean what tar and rsync make of them: one without a slash
// matches a document's name or the name of any folder on its path below
// SOURCE_DIR (--exclude Programs leaves out everything in every folder of
// that name); one with a slash matches the path below SOURCE_DIR of a
// document or of any folder above it, where * and ? match a slash too (as
// tar's --exclude does), so that 'letters/*' is everything below letters.
#include "tools/docconv-tree/select.h"

#include <fnmatch.h>
#include <limits.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "tools/docconv-tree/paths.h"

namespace tree {
namespace {

struct Pattern {
  std::string folded;  // case folded, without a leading "/" or "./"
  bool byPath;
  bool include;
  size_t matched = 0;  // documents it matched
  const std::string* given;
};

std::vector<Pattern> Compile(const Options& o) {
  std::vector<Pattern> patterns;
  for (const auto* list : {&o.include, &o.exclude}) {
    for (const std::string& text : *list) {
      Pattern p{"", text.find('/') != std::string::npos, list == &o.include, 0, &text};
      // The path is relative to SOURCE_DIR already: a leading "/" or "./"
      // says so again.
      size_t start = 0;
      if (p.byPath && text.compare(0, 2, "./") == 0) start = 2;
      if (p.byPath && text[0] == '/') start = 1;
      p.folded = FoldCase(text.substr(start));
      patterns.push_back(p);
    }
  }
  return patterns;
}

bool Match(const Pattern& p, const std::string& folded) {
  return fnmatch(p.folded.c_str(), folded.c_str(), 0) == 0;
}

// Which patterns a document matches: by its own name and path, or by those
// of the folders above it (given, case folded, from the top).
std::vector<bool> Matched(std::vector<Pattern>& patterns, const std::vector<std::string>& names,
                          const std::vector<std::string>& paths) {
  std::vector<bool> matched(patterns.size(), false);
  for (size_t i = 0; i < patterns.size(); ++i) {
    for (const std::string& text : patterns[i].byPath ? paths : names) {
      if (Match(patterns[i], text)) {
        matched[i] = true;
        ++patterns[i].matched;
        break;
      }
    }
  }
  return matched;
}

bool Decide(const std::vector<Pattern>& patterns, const std::vector<bool>& matched) {
  bool anyInclude = false, included = false;
  for (size_t i = 0; i < patterns.size(); ++i) {
    if (patterns[i].include) {
      anyInclude = true;
      included = included || matched[i];
    } else if (matched[i]) {
      return false;
    }
  }
  return !anyInclude || included;
}

// The names and paths, case folded, of a document at path and of the
// folders above it.
void Split(const std::string& path, std::vector<std::string>* names,
           std::vector<std::string>* paths) {
  const std::string folded = FoldCase(path);
  size_t start = 0;
  for (size_t slash; (slash = folded.find('/', start)) != std::string::npos; start = slash + 1) {
    names->push_back(folded.substr(start, slash - start));
    paths->push_back(folded.substr(0, slash));
  }
  names->push_back(folded.substr(start));
  paths->push_back(folded);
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
  if (suffix.empty() || suffix == ".") return "needs an extension, such as .txt";
  if (suffix.find('/') != std::string::npos) return "may not hold a '/'";
  if (suffix.size() >= NAME_MAX) return "is longer than any name";
  return nullptr;
}

std::string Extension(const std::string& suffix) {
  return suffix.find('.') != std::string::npos ? suffix : "." + suffix;
}

std::string TargetName(const std::string& name, const std::string& suffix) {
  if (suffix.empty()) return name;
  const size_t dot = name.find_last_of('.');
  const size_t stem = dot == std::string::npos || dot == 0 ? name.size() : dot;
  return name.substr(0, stem) + suffix;
}

std::string TargetNameOf(const Options& o, const std::string& name) {
  if (!o.suffix.empty()) return TargetName(name, o.suffix);
  return o.to == Format::Text ? name + ".txt" : name;
}

bool Selected(const Options& o, const std::string& name, const std::string& path) {
  std::vector<Pattern> patterns = Compile(o);
  std::vector<std::string> names, paths;
  Split(path, &names, &paths);
  names.back() = FoldCase(name);
  return Decide(patterns, Matched(patterns, names, paths));
}

void Select(const Options& o, const Plan& plan, Tree& tree) {
  tree.documents = 0;
  tree.bytes = 0;
  tree.leftOut = 0;
  std::vector<Pattern> patterns = Compile(o);
  for (Entry& e : tree.entries) {
    if (e.kind != Kind::Document) continue;
    // One document as SOURCE has its target named already, and is known by
    // the name it was given.
    if (!plan.single) e.target = TargetNameOf(o, e.name);
    std::vector<std::string> names, paths;
    if (!patterns.empty()) {
      Split(plan.single ? tree.shown.substr(tree.shown.find_last_of('/') + 1) : tree.Path(e),
            &names, &paths);
    }
    if (!patterns.empty() && !Decide(patterns, Matched(patterns, names, paths))) {
      e.outcome = Outcome::LeftOut;
      e.message = "left out";
      ++tree.leftOut;
      continue;
    }
    ++tree.documents;
    tree.bytes += static_cast<double>(e.size);
  }
  for (const Pattern& p : patterns) {
    if (p.matched > 0) continue;
    fprintf(stderr, "%s: %s '%s' matched nothing\n", Program, p.include ? "--include" : "--exclude",
            Escape(*p.given).c_str());
  }
}

}  // namespace tree
