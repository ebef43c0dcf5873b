// The words of each outcome.
#include "tools/docconv-tree/outcome.h"

#include <string>

namespace tree {
namespace {

// Turns an outcome into the words shown for it in the listing, the summary and the report. One
// table pairs the wording of a real run with that of a dry run, and the listing word, the summary
// title and the report's fallback are drawn from it. An entry's own message, detail or file kind
// is used where it tells more.
struct Words {
  const char* listed;
  const char* dryListed;
  const char* title;  // of its summary line, where it is not the listed word's
};

Words WordsOf(Outcome outcome) {
  switch (outcome) {
    case Outcome::Converted:
      return {"converted", "would convert", nullptr};
    case Outcome::Copied:
      return {"copied", "would copy", nullptr};
    case Outcome::UpToDate:
      return {"up to date", "up to date", nullptr};
    case Outcome::Newer:
      return {"newer", "newer", nullptr};
    case Outcome::Edited:
      return {"edited", "edited", nullptr};
    case Outcome::Conflict:
      return {"conflict", "conflict", "Conflicts"};
    case Outcome::Failed:
      return {"failed", "would fail", nullptr};
    case Outcome::Skipped:
      return {"skipped", "would skip", nullptr};
    case Outcome::LeftOut:
      return {"left out", "would leave out", nullptr};
    case Outcome::Gone:
      return {"gone", "gone", nullptr};
    case Outcome::GoneEdited:
      return {"gone, edited", "gone, edited", nullptr};
    case Outcome::Removed:
      return {"removed", "would remove", nullptr};
    // Shares the fallback wording after the switch. Without a default label, a compiler that warns
    // of unhandled enumerators can point out a new one.
    case Outcome::Pending:
      break;
  }
  return {"not converted", "not converted", nullptr};
}

}  // namespace

const char* ListingWord(Outcome outcome, bool dry) {
  const Words w = WordsOf(outcome);
  return dry ? w.dryListed : w.listed;
}

std::string SummaryTitle(Outcome outcome, bool dry) {
  const Words w = WordsOf(outcome);
  // A title of its own wins in a dry run too, so conflicts are headed "Conflicts" either way.
  if (w.title != nullptr) return w.title;
  std::string title = ListingWord(outcome, dry);
  // Holds only for a first letter from a to z, which the table's words must therefore have: "would
  // copy" becomes "Would copy".
  if (!title.empty()) title[0] = static_cast<char>(title[0] - 'a' + 'A');
  return title;
}

std::string ReportedOutcome(const Entry& e, bool dry) {
  switch (e.outcome) {
    case Outcome::Failed:
    case Outcome::Conflict:
      // The detail is preferred, and the message stands in when there is none.
      return e.detail.empty() ? e.message : e.detail;
    case Outcome::Converted:
      if (!dry) return e.message;  // the console message that ended it
      break;
    case Outcome::Skipped:
      return std::string(ListingWord(e.outcome, dry)) + ": " + e.message;
    default:
      break;
  }
  return ListingWord(e.outcome, dry);
}

std::string KindNote(const Entry& e) {
  if (e.outcome == Outcome::Skipped) return e.message;
  // The kind counts only once the file was looked at.
  if ((e.outcome == Outcome::Copied || e.outcome == Outcome::LeftOut) && e.looked &&
      e.content != ContentKind::Document) {
    return KindName(e.content);
  }
  return "";
}

}  // namespace tree
