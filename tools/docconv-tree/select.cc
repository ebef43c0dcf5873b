// Which documents are converted, and the names of their targets. Patterns
// are shell patterns (fnmatch) with case ignored (every letter of a UTF-8
// name, ASCII letters of any other), since DOS names have none, and mean
// what tar and rsync make of them: one without a slash
// matches a document's name or the name of any folder on its path below
// SOURCE_DIR (--exclude Programs leaves out everything in every folder of
// that name); one with a slash matches the path below SOURCE_DIR of a
// document or of any folder above it, where * and ? match a slash too (as
// tar's --exclude does), so that 'letters/*' is everything below letters.
#include "tools/docconv-tree/select.h"

#include <fnmatch.h>
#include <limits.h>
#include <locale.h>
#include <stdio.h>
#include <wctype.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tools/docconv-tree/heads.h"
#include "tools/docconv-tree/paths.h"
#include "tools/docconv-tree/task.h"

namespace tree {
namespace {

struct Pattern {
  std::string folded;  // case folded, without a leading "/" or "./"
  bool byPath;
  bool include;
  size_t matched = 0;  // documents it matched
  const std::string* given;
};

// The C library's UTF-8 locale, which knows the case of every letter; made
// once, and never freed.
locale_t Utf8() {
  static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return locale;
}

// Decodes the UTF-8 character at text[i], moving i past it: false for a
// byte that begins no valid character (overlong forms and surrogates
// included).
bool DecodeUtf8(const std::string& text, size_t& i, uint32_t* c) {
  const auto byte = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
  const uint8_t b = byte(i);
  size_t length;
  uint32_t value, least;
  if (b < 0x80) {
    *c = b;
    ++i;
    return true;
  } else if (b >= 0xC2 && b <= 0xDF) {
    length = 2, value = b & 0x1F, least = 0x80;
  } else if (b >= 0xE0 && b <= 0xEF) {
    length = 3, value = b & 0x0F, least = 0x800;
  } else if (b >= 0xF0 && b <= 0xF4) {
    length = 4, value = b & 0x07, least = 0x10000;
  } else {
    return false;
  }
  if (i + length > text.size()) return false;
  for (size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return false;
    value = value << 6 | (byte(i + k) & 0x3F);
  }
  if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
  *c = value;
  i += length;
  return true;
}

void EncodeUtf8(uint32_t c, std::string* out) {
  if (c < 0x80) {
    *out += static_cast<char>(c);
  } else if (c < 0x800) {
    *out += static_cast<char>(0xC0 | c >> 6);
    *out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    *out += static_cast<char>(0xE0 | c >> 12);
    *out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    *out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    *out += static_cast<char>(0xF0 | c >> 18);
    *out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
    *out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    *out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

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
      p.folded = FoldForPattern(text.substr(start));
      patterns.push_back(p);
    }
  }
  return patterns;
}

// In the UTF-8 locale, so that ? and [...] take a whole character of a
// UTF-8 name (the C library matches any other name byte by byte).
bool Match(const Pattern& p, const std::string& folded) {
  const locale_t utf8 = Utf8();
  const locale_t old =
      utf8 != static_cast<locale_t>(0) ? uselocale(utf8) : static_cast<locale_t>(0);
  const bool matched = fnmatch(p.folded.c_str(), folded.c_str(), 0) == 0;
  if (old != static_cast<locale_t>(0)) uselocale(old);
  return matched;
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
  const std::string folded = FoldForPattern(path);
  size_t start = 0;
  for (size_t slash; (slash = folded.find('/', start)) != std::string::npos; start = slash + 1) {
    names->push_back(folded.substr(start, slash - start));
    paths->push_back(folded.substr(0, slash));
  }
  names->push_back(folded.substr(start));
  paths->push_back(folded);
}

}  // namespace

std::string FoldForPattern(const std::string& text) {
  const locale_t utf8 = Utf8();
  std::string folded;
  folded.reserve(text.size());
  for (size_t i = 0; utf8 != static_cast<locale_t>(0) && i < text.size();) {
    uint32_t c;
    if (!DecodeUtf8(text, i, &c)) return FoldCase(text);
    EncodeUtf8(c < 0x80 ? (c >= 'A' && c <= 'Z' ? c + 0x20 : c)
                        : static_cast<uint32_t>(towlower_l(static_cast<wint_t>(c), utf8)),
               &folded);
  }
  return utf8 != static_cast<locale_t>(0) ? folded : FoldCase(text);
}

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
  names.back() = FoldForPattern(name);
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

namespace tree {
namespace {

// The names a pending document's target may take, by the kind it may turn
// out to have: its conversion's, and its own as a copy.
std::vector<std::string> PossibleNames(const Options& o, const Plan& plan, const Entry& e) {
  std::vector<std::string> names{e.target};
  if (o.others == Others::Copy && !plan.targetNamed && e.name != e.target) names.push_back(e.name);
  return names;
}

}  // namespace

std::string FinalTargetName(const Options& o, const Plan& plan, const Entry& e) {
  if (!e.looked) return e.target;
  if (e.content != ContentKind::Document && o.others == Others::Skip) return "";
  if (MakingOf(o, e.content) == Making::Copy && !plan.targetNamed) return e.name;
  return TargetNameOf(o, e.name);
}

void FailSharedTargets(const Options& o, const Plan& plan, Tree& tree) {
  if (plan.single) return;
  using Key = std::pair<size_t, std::string>;  // a folder, a name
  std::map<Key, std::vector<size_t>> may;
  for (size_t i = 0; i < tree.entries.size(); ++i) {
    const Entry& e = tree.entries[i];
    if (e.kind != Kind::Document || e.outcome != Outcome::Pending) continue;
    for (const std::string& name : PossibleNames(o, plan, e)) may[{e.folder, name}].push_back(i);
  }
  std::set<size_t> meeting;
  for (const auto& [key, files] : may) {
    if (files.size() > 1) meeting.insert(files.begin(), files.end());
  }
  if (meeting.empty()) return;
  LookAtHeads(plan, tree, [&](const Entry& e) { return meeting.count(tree.IndexOf(e)) > 0; });
  std::map<Key, std::vector<size_t>> named;
  for (const size_t i : meeting) {
    const std::string name = FinalTargetName(o, plan, tree.entries[i]);
    if (!name.empty()) named[{tree.entries[i].folder, name}].push_back(i);
  }
  for (const auto& [key, files] : named) {
    if (files.size() < 2) continue;
    for (const size_t i : files) {
      std::string others;
      for (const size_t j : files) {
        if (j == i) continue;
        others += (others.empty() ? "'" : ", '") + Escape(tree.Path(tree.entries[j])) + "'";
      }
      Entry& e = tree.entries[i];
      Fail(e, "shares its target name with another file");
      e.detail = "its target '" + Escape(key.second) + "' would also be the target of " + others +
                 "; neither is converted under it";
      --tree.documents;
      tree.bytes -= static_cast<double>(e.size);
    }
  }
}

}  // namespace tree
