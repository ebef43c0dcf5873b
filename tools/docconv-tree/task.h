// One document's life on a worker: opened and looked at, its target claimed
// in walk order once its name is settled, then left alone (up to date, or
// newer: edited since), left out (a kind --others skip leaves out),
// converted or copied, and handed to the placer.
#ifndef DOCCONV_TOOLS_DOCCONV_TREE_TASK_H
#define DOCCONV_TOOLS_DOCCONV_TREE_TASK_H

#include <stdint.h>

#include <functional>
#include <string>

#include "tools/docconv-tree/document.h"
#include "tools/docconv-tree/options.h"
#include "tools/docconv-tree/plan.h"
#include "tools/docconv-tree/record/rows.h"
#include "tools/docconv-tree/types.h"

namespace tree {

class Console;
class Digest;
class Folders;
class Placer;
struct Run;

// What every document's task reads and reaches: the run, and the rooms of
// its conversions.
struct Setting {
  Run& run;
  Folders& folders;
  Placer& placer;
  Console& console;
};

// Claims the document's target, as its name now stands, in walk order:
// false, with why, when an earlier document has it.
using Claim = std::function<bool(std::string* why)>;

// Takes document e from its folder to the placer, calling claim once its
// target's name is settled (not at all when it fails before); buffers holds
// 2 * HostBufferBytes. Where the run keeps a record, the worker's digests
// are the document's and the target's.
struct WorkerTools {
  uint8_t* buffers;
  Digest* documentDigest;
  Digest* targetDigest;
  Digest* targetSha512Digest;  // a bag's
};
void TakeDocument(const Setting& s, Entry& e, const WorkerTools& tools, const Claim& claim);
// What becomes of a file of that kind: converted (to the target convention
// or to text), or copied where --others says so.
Making MakingOf(const Options& o, ContentKind kind);
// Sets the job to make that of a file of that kind, as the options say.
void SetMaking(const Options& o, ContentKind kind, Job& job);
// Whether the record's entry for the file speaks for the target this run
// would make of it: under the name it would give it, and made the same way
// (copied as it is, or converted) as a file of its recorded kind. Options
// changed since (--suffix, --others) make another target, which is decided
// as without an entry.
bool EntryApplies(const Options& o, const Plan& plan, const FileRow& known, const Entry& e);
// A document is done with: its folder's use ends, and it is shown.
void FinishDocument(const Setting& s, Entry& e);

}  // namespace tree

#endif
