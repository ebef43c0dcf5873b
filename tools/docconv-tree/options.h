// The command line of docconv-tree, and the two ways a run is refused
// before any work.
#ifndef DOCCONV_TOOLS_DOCCONV_TREE_OPTIONS_H
#define DOCCONV_TOOLS_DOCCONV_TREE_OPTIONS_H

#include <string>
#include <vector>

namespace tree {

// What documents become: the target convention, readable text, or access
// copies (HTML pages).
enum class Format { Target, Text, Html };
// What becomes of files that are no documents: copied as they are, left
// out, or converted all the same.
enum class Others { Copy, Skip, Convert };
// What is made of TARGET_DIR's record in place of a run: nothing (a run),
// --premis, --premis-json, or the finding aid (--index).
enum class Export { Off, Premis, PremisJson, Index };

struct Options {
  int jobs = 0;
  Format to = Format::Target;
  Others others = Others::Copy;
  bool quiet = false;
  bool dryRun = false;
  bool sync = true;
  bool force = false;
  std::vector<std::string> include, exclude;
  std::string suffix;  // empty: target names are the documents' own
  std::string report;
  std::string source;
  std::string target;

  // Readable text.
  bool keepDotLines = false;      // --dot-lines keep: dot lines kept as typed
  std::string charset = "CP437";  // --charset: the code page of a plain DOS text
  Export exportAs = Export::Off;  // with TARGET_DIR alone, in target
  std::string agent;              // --agent's name

  // The record of conversions.
  bool checksum = false;  // --checksum: files as recorded by size and time compared by content too
  bool remove = false;    // --delete: targets whose documents are gone removed
  bool verify = false;    // --verify [SOURCE_DIR] TARGET_DIR: the record's fixity checked

  // A bag (--bag): TARGET_DIR is a bag of RFC 8493, the targets in its
  // data/; bag-info.txt's fields from the options (empty: as the bag had).
  bool bag = false;
  std::string sourceOrganization, contactName, externalIdentifier;

  // --search WORDS TARGET_DIR: the records' search index asked, at most
  // limit hits.
  bool search = false;
  std::string words;
  long limit = 0;  // 0: not given (DefaultSearchLimit)
};

inline constexpr long DefaultSearchLimit = 20;

Options ParseOptions(int argc, char** argv);
// Says why, and ends with exit status 2.
[[noreturn]] void Refuse(const std::string& text);
// The same, with the usage.
[[noreturn]] void Usage(const std::string& text);

}  // namespace tree

#endif
