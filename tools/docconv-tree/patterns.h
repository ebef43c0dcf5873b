// The patterns of --include and --exclude, and the extension of --suffix:
// what the command line may give, and how a path is matched.
// Its functions that return bool answer a question: true where it is so.
#ifndef DOCCONV_TOOLS_DOCCONV_TREE_PATTERNS_H
#define DOCCONV_TOOLS_DOCCONV_TREE_PATTERNS_H

#include <stddef.h>

#include <functional>
#include <string>
#include <vector>

namespace tree {

// Why a pattern of --include or --exclude cannot be used, or nullptr.
const char* PatternProblem(const std::string& pattern);
// Why a --suffix cannot be used, or nullptr.
const char* SuffixProblem(const std::string& suffix);
// The extension a --suffix gives: with a period first where it holds none
// (txt means .txt), else as it stands (-new.txt gives LETTER-new.txt).
std::string Extension(const std::string& suffix);
// The case folding of patterns: every letter of a name that is UTF-8 (as
// the C library's C.UTF-8 locale folds it); ASCII letters alone of any
// other name.
std::string FoldForPattern(const std::string& text);

// The patterns of one run, each counting the documents it matched.
class Patterns {
 public:
  struct Pattern {
    std::string folded;  // case folded, without a leading "/" or "./"
    bool byPath;
    bool include;
    size_t matched;  // documents it matched
    std::string given;
  };

  Patterns(const std::vector<std::string>& include, const std::vector<std::string>& exclude);
  bool Empty() const { return patterns_.empty(); }
  // True when the document at path (below SOURCE_DIR; its last name
  // replaced by name where that is given) passes --include and --exclude:
  // patterns without a slash match its name or the name of any folder on
  // its path, those with one its path or that of any folder above it.
  bool Selects(const std::string& path, const std::string& name);
  // Tells of each pattern that matched no document: its option and itself.
  void ForEachUnmatched(
      const std::function<void(const char* option, const std::string& pattern)>& tell) const;

 private:
  std::vector<Pattern> patterns_;
};

}  // namespace tree

#endif
