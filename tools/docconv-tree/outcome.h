// The words of each outcome, spelled once: a file's line in the listing,
// its line's title in the summary, and its outcome in the report. A dry
// run says what a run would do in the same words, a verb with "would"
// before it.
#ifndef DOCCONV_TOOLS_DOCCONV_TREE_OUTCOME_H
#define DOCCONV_TOOLS_DOCCONV_TREE_OUTCOME_H

#include <string>

#include "tools/docconv-tree/types.h"

namespace tree {

// "converted", "copied", "up to date", "newer", "failed", "skipped",
// "left out"; dry: "would convert", "would copy", "up to date", "newer",
// "would fail", "would skip", "would leave out".
const char* ListingWord(Outcome outcome, bool dry);
// The same as the title of a summary line: "Converted", "Would convert".
std::string SummaryTitle(Outcome outcome, bool dry);
// What the report says of an entry's outcome: the message that ended a
// conversion or a failure (what a conflict or a failure tells in full),
// else its listing word (a skip with its reason).
std::string ReportedOutcome(const Entry& e, bool dry);
// Why a file ended as it did, in the parentheses of its listing line and
// of its summary line: a skip's reason, or the kind of a file that is no
// document and was copied or left out for it; "" for none.
std::string KindNote(const Entry& e);

}  // namespace tree

#endif
