// The words of each outcome.
#include "tools/docconv-tree/outcome.h"

#include <string>

namespace tree {
namespace {

struct Words {
  const char* listed;
  const char* dryListed;
};

Words WordsOf(Outcome outcome) {
  switch (outcome) {
    case Outcome::Converted:
      return {"converted", "would convert"};
    case Outcome::Copied:
      return {"copied", "would copy"};
    case Outcome::UpToDate:
      return {"up to date", "up to date"};
    case Outcome::Newer:
      return {"newer", "newer"};
    case Outcome::Failed:
      return {"failed", "would fail"};
    case Outcome::Skipped:
      return {"skipped", "would skip"};
    case Outcome::LeftOut:
      return {"left out", "would leave out"};
    case Outcome::Pending:
      break;
  }
  return {"not converted", "not converted"};
}

}  // namespace

const char* ListingWord(Outcome outcome, bool dry) {
  const Words w = WordsOf(outcome);
  return dry ? w.dryListed : w.listed;
}

std::string SummaryTitle(Outcome outcome, bool dry) {
  std::string title = ListingWord(outcome, dry);
  if (!title.empty()) title[0] = static_cast<char>(title[0] - 'a' + 'A');
  return title;
}

std::string ReportedOutcome(const Entry& e, bool dry) {
  switch (e.outcome) {
    case Outcome::Failed:
      return e.message;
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
  if ((e.outcome == Outcome::Copied || e.outcome == Outcome::LeftOut) && e.looked &&
      e.content != ContentKind::Document) {
    return KindName(e.content);
  }
  return "";
}

}  // namespace tree
