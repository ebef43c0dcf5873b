// What a finding aid lists, made from the records of a target tree alone
// (never from its files): one row per source file, folder by folder, with
// its latest outcome and the targets the records hold of it, and the
// totals of the whole.
#ifndef DOCCONV_TOOLS_DOCCONV_TREE_FINDING_AID_LISTING_H
#define DOCCONV_TOOLS_DOCCONV_TREE_FINDING_AID_LISTING_H

#include <stddef.h>
#include <stdint.h>

#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "tools/docconv-tree/record/below.h"
#include "tools/docconv-tree/record/rows.h"

namespace tree {

struct AidRow {
  size_t id = 0;     // its number in the listing, from 1: its anchor
  std::string path;  // below SOURCE_DIR, the bytes of the names
  std::string name;  // its last part
  std::string kind;  // document, binary, text, converted, dos-text; "" unknown
  std::optional<int64_t> size, mtimeNs;
  std::string sha256;   // the source's, "" unknown
  std::string outcome;  // its latest, "" where the records hold none
  std::string message;  // why, where the outcome says why
  std::string title;
  // What the records hold of it below the top, each with what it is:
  // "target" (the target convention), "text", "HTML", or "copy" (the file
  // as it is, for a file that is no document).
  std::vector<std::pair<std::string, std::string>> links;
  bool copy = false;  // it was copied as it is
};

struct AidFolder {
  std::string path;  // below SOURCE_DIR, "" for the top
  std::vector<AidRow> rows;
};

struct AidTotals {
  size_t files = 0;
  int64_t bytes = 0;
  size_t documents = 0;
  std::vector<std::pair<std::string, size_t>> copies;    // by kind, by name
  std::vector<std::pair<std::string, size_t>> outcomes;  // failed and conflicts first
  std::optional<int64_t> earliestNs, latestNs;           // of the files' dates
  // The files that have the same SHA-256 as another, a group each, by row id.
  std::vector<std::pair<std::string, std::vector<size_t>>> duplicates;
};

struct Listing {
  std::vector<AidFolder> folders;  // by path, as bytes
  AidTotals totals;
  std::vector<RunRow> runs;  // every record's
};

// The listing of a set of records and every outcome they hold (in the order
// noted, record by record): each file's latest outcome counts, a file whose
// target and record entry a run removed is no longer listed.
class ListingBuilder {
 public:
  explicit ListingBuilder(const RecordSet& set) : set_(set) {}
  void Add(const OutcomeRow& outcome);
  Listing Finish();

 private:
  const RecordSet& set_;
  std::unordered_map<std::string, OutcomeRow> latest_;  // of each path
};

// Reads the records below top into a listing: none, or the failure.
RecordFailure ReadListing(const std::string& top, bool* anyRecord, Listing* listing,
                          bool below = true);

}  // namespace tree

#endif
