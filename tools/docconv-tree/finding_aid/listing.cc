// The listing of a finding aid, from the records (listing.h).
#include "tools/docconv-tree/finding_aid/listing.h"

#include <algorithm>
#include <map>

namespace tree {
namespace {

// The outcomes in the order the totals give them: what needs a person
// first.
const char* const OutcomeOrder[] = {"failed",      "conflict", "converted", "copied",
                                    "up to date",  "newer",    "edited",    "gone",
                                    "gone edited", "removed",  "skipped",   "left out"};

// An outcome that is not in the list gets the count, 12, and so sorts after all the known ones.
size_t OrderOf(const std::string& outcome) {
  const size_t count = sizeof OutcomeOrder / sizeof OutcomeOrder[0];
  for (size_t i = 0; i < count; ++i) {
    if (outcome == OutcomeOrder[i]) return i;
  }
  return count;
}

// "a/b/c.doc" gives "a/b", without the slash; a path with no slash gives "", the top folder.
std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

const char* LabelOf(const std::string& format) {
  return format == "text" ? "text" : format == "html" ? "HTML" : "target";
}

}  // namespace

// Keeps one outcome for each path, the one with the greatest atNs. At equal times the one added
// later wins, so the order of the calls matters.
void ListingBuilder::Add(const OutcomeRow& outcome) {
  const auto found = latest_.find(outcome.path);
  if (found == latest_.end()) {
    latest_.emplace(outcome.path, outcome);
  } else if (outcome.atNs >= found->second.atNs) {
    found->second = outcome;
  }
}

// Merges two sequences sorted by path, the files rows and the latest outcomes, into one row for
// each path; then sorts the rows by folder, numbers them, and takes the totals while moving them
// into their folders.
Listing ListingBuilder::Finish() {
  Listing listing;
  listing.runs = set_.runs;
  std::vector<AidRow> rows;
  // The files rows, sorted by path and format: each path's together.
  const std::vector<FileRow>& files = set_.files;
  // An ordered copy of latest_'s keys, since an unordered map cannot be merged. The pointers go
  // into latest_, which must not change while they are in use.
  std::map<std::string, const OutcomeRow*> outcomes;
  for (const auto& [path, outcome] : latest_) outcomes.emplace(path, &outcome);
  size_t f = 0;
  auto next = outcomes.begin();
  while (f < files.size() || next != outcomes.end()) {
    // The next path of either, in byte order.
    std::string path;
    // At equal paths the files row is taken here, and the outcome of the same path is picked up
    // below, so that a path in both gives a single row.
    if (f < files.size() && (next == outcomes.end() || files[f].path <= next->first)) {
      path = files[f].path;
    } else {
      path = next->first;
    }
    const OutcomeRow* outcome = nullptr;
    // Each pass uses up this outcome, the files rows of the path, or both, which is what ends the
    // loop.
    if (next != outcomes.end() && next->first == path) outcome = (next++)->second;
    AidRow row;
    row.path = path;
    row.name = NameOf(path);
    const FileRow* latest = nullptr;
    int64_t titleNs = 0;
    for (; f < files.size() && files[f].path == path; ++f) {
      const FileRow& file = files[f];
      // The row converted last describes the source; at equal times the later row in the set's
      // order wins.
      if (latest == nullptr || file.convertedNs >= latest->convertedNs) latest = &file;
      const bool copy = file.kind != "document" && file.target == file.path;
      row.copy = row.copy || copy;
      const std::string label = copy ? "copy" : LabelOf(file.format);
      bool known = false;
      // Rows that share a target give one link, with the label of the first.
      for (const auto& link : row.links) known = known || link.second == file.target;
      if (!known) row.links.emplace_back(label, file.target);
      // The title comes from the newest row that has one, which need not be the latest row: with
      // text converted at 20 without a title and HTML at 10 titled "A", the size is the text row's
      // and the title is "A".
      if (!file.title.empty() && (row.title.empty() || file.convertedNs >= titleNs)) {
        row.title = file.title;
        titleNs = file.convertedNs;
      }
    }
    // A file whose target and record entry were removed is no longer there.
    if (latest == nullptr && (outcome == nullptr || outcome->outcome == "removed")) continue;
    if (latest != nullptr) {
      row.kind = latest->kind;
      row.size = latest->size;
      row.mtimeNs = latest->mtimeNs;
      row.sha256 = latest->sha256;
    }
    if (outcome != nullptr) {
      row.outcome = outcome->outcome;
      row.message = outcome->message;
      // What the outcome knew is newer than a conversion before it.
      if (!outcome->kind.empty()) row.kind = outcome->kind;
      // A value the outcome lacks leaves the one from the files row standing.
      if (outcome->size) row.size = outcome->size;
      if (outcome->mtimeNs) row.mtimeNs = outcome->mtimeNs;
      if (!outcome->sha256.empty()) row.sha256 = outcome->sha256;
    }
    rows.push_back(std::move(row));
  }
  // Folder by folder, and by name in each: the length of each row's
  // folder, so that the sort compares in place.
  std::vector<std::pair<size_t, size_t>> order;  // folder's length, row
  order.reserve(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    // For "a/b.doc" this is 7 - 5 = 2, the folder with its slash; 0 means the top.
    order.emplace_back(rows[i].path.size() - rows[i].name.size(), i);
  }
  std::stable_sort(order.begin(), order.end(), [&](const auto& a, const auto& b) {
    const std::string& pa = rows[a.second].path;
    const std::string& pb = rows[b.second].path;
    // Its folder, without the '/' before the name.
    const size_t la = a.first == 0 ? 0 : a.first - 1, lb = b.first == 0 ? 0 : b.first - 1;
    // Compared without the slash, "a" comes before "a-b"; with it, "a-b/" would come before "a/",
    // as '-' is less than '/'.
    const int folders = pa.compare(0, la, pb, 0, lb);
    return folders != 0 ? folders < 0 : rows[a.second].name < rows[b.second].name;
  });
  std::vector<AidRow> sorted;
  sorted.reserve(rows.size());
  for (const auto& [length, i] : order) sorted.push_back(std::move(rows[i]));
  rows.swap(sorted);

  AidTotals& t = listing.totals;
  std::map<std::string, size_t> copies, counts;
  std::map<std::string, std::vector<size_t>> digests;
  for (size_t i = 0; i < rows.size(); ++i) {
    AidRow& row = rows[i];
    // Numbered only after the sort, so that the ids follow the order of the listing.
    row.id = i + 1;
    ++t.files;
    // An unknown size adds nothing, though the file is still counted.
    t.bytes += row.size.value_or(0);
    if (row.kind == "document") ++t.documents;
    if (row.copy) ++copies[row.kind];
    if (!row.outcome.empty()) ++counts[row.outcome];
    if (row.mtimeNs) {
      if (!t.earliestNs || *row.mtimeNs < *t.earliestNs) t.earliestNs = row.mtimeNs;
      if (!t.latestNs || *row.mtimeNs > *t.latestNs) t.latestNs = row.mtimeNs;
    }
    // Files without a known digest are left out, or they would all form one false group of
    // duplicates.
    if (!row.sha256.empty()) digests[row.sha256].push_back(row.id);
    const std::string folder = FolderOf(row.path);
    // Looking at the last folder alone is enough, because the sort put the rows of a folder next
    // to each other.
    if (listing.folders.empty() || listing.folders.back().path != folder) {
      listing.folders.push_back(AidFolder{folder, {}});
    }
    // The row is empty of its data after this move, so whatever the totals need is read above.
    listing.folders.back().rows.push_back(std::move(row));
  }
  t.copies.assign(copies.begin(), copies.end());
  t.outcomes.assign(counts.begin(), counts.end());
  // The counts arrive by name from the map, and the stable sort keeps that order among outcomes
  // not in the list.
  std::stable_sort(t.outcomes.begin(), t.outcomes.end(), [](const auto& a, const auto& b) {
    return OrderOf(a.first) < OrderOf(b.first);
  });
  for (auto& [sha256, ids] : digests) {
    if (ids.size() > 1) t.duplicates.emplace_back(sha256, std::move(ids));
  }
  // The ids in a group ascend, so its front is its first file in the listing; an id is in one
  // group only, so no two fronts are equal.
  std::sort(t.duplicates.begin(), t.duplicates.end(),
            [](const auto& a, const auto& b) { return a.second.front() < b.second.front(); });
  return listing;
}

// The listing is assigned only when records were found and everything was read. No records is not
// a failure: the caller has to look at anyRecord as well as the result.
RecordFailure ReadListing(const std::string& top, bool* anyRecord, Listing* listing, bool below) {
  RecordSet set;
  RecordFailure failed = ReadRecordsBelow(top, &set, below);
  *anyRecord = !set.records.empty();
  if (failed || set.records.empty()) return failed;
  // The builder keeps a reference to the set, which must outlive it.
  ListingBuilder builder(set);
  failed = ReadOutcomesBelow(set, [&](OutcomeRow& o) {
    builder.Add(o);
    return true;
  });
  if (failed) return failed;
  *listing = builder.Finish();
  return RecordFailure{};
}

}  // namespace tree
