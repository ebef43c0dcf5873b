// The patterns of --include and --exclude: checked, folded and matched.
// They are shell patterns (fnmatch) with case ignored (every letter of a
// UTF-8 name, ASCII letters of any other), since DOS names have none, and
// mean what tar and rsync make of them: one without a slash matches a
// document's name or the name of any folder on its path below SOURCE_DIR
// (--exclude Programs leaves out everything in every folder of that name);
// one with a slash matches the path below SOURCE_DIR of a document or of
// any folder above it, where * and ? match a slash too (as tar's --exclude
// does), so that 'letters/*' is everything below letters.
#include "tools/docconv-tree/patterns.h"

#include <fnmatch.h>
#include <limits.h>
#include <locale.h>
#include <wctype.h>

#include <string>
#include <vector>

#include "tools/docconv-tree/paths.h"

namespace tree {
namespace {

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

// In the UTF-8 locale, so that ? and [...] take a whole character of a
// UTF-8 name (the C library matches any other name byte by byte).
bool Match(const Patterns::Pattern& p, const std::string& folded) {
  const locale_t utf8 = Utf8();
  const locale_t old =
      utf8 != static_cast<locale_t>(0) ? uselocale(utf8) : static_cast<locale_t>(0);
  const bool matched = fnmatch(p.folded.c_str(), folded.c_str(), 0) == 0;
  if (old != static_cast<locale_t>(0)) uselocale(old);
  return matched;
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

Patterns::Patterns(const std::vector<std::string>& include,
                   const std::vector<std::string>& exclude) {
  for (const auto* list : {&include, &exclude}) {
    for (const std::string& text : *list) {
      Pattern p{"", text.find('/') != std::string::npos, list == &include, 0, text};
      // The path is relative to SOURCE_DIR already: a leading "/" or "./"
      // says so again.
      size_t start = 0;
      if (p.byPath && text.compare(0, 2, "./") == 0) start = 2;
      if (p.byPath && text[0] == '/') start = 1;
      p.folded = FoldForPattern(text.substr(start));
      patterns_.push_back(p);
    }
  }
}

bool Patterns::Selects(const std::string& path, const std::string& name) {
  if (patterns_.empty()) return true;
  std::vector<std::string> names, paths;
  Split(path, &names, &paths);
  if (!name.empty()) names.back() = FoldForPattern(name);
  // Which patterns it matches: by its own name and path, or by those of the
  // folders above it.
  bool anyInclude = false, included = false, excluded = false;
  for (Pattern& p : patterns_) {
    bool matched = false;
    for (const std::string& text : p.byPath ? paths : names) {
      if (Match(p, text)) {
        matched = true;
        ++p.matched;
        break;
      }
    }
    if (p.include) {
      anyInclude = true;
      included = included || matched;
    } else {
      excluded = excluded || matched;
    }
  }
  return !excluded && (!anyInclude || included);
}

void Patterns::ForEachUnmatched(
    const std::function<void(const char* option, const std::string& pattern)>& tell) const {
  for (const Pattern& p : patterns_) {
    if (p.matched == 0) tell(p.include ? "--include" : "--exclude", p.given);
  }
}

}  // namespace tree
