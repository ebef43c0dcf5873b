// Which documents are converted, and the names of their targets.
// Its functions that return bool answer a question: true where it is so.
#ifndef DOCCONV_TOOLS_DOCCONV_TREE_SELECT_H
#define DOCCONV_TOOLS_DOCCONV_TREE_SELECT_H

#include <string>

#include "tools/docconv-tree/options.h"
#include "tools/docconv-tree/patterns.h"
#include "tools/docconv-tree/plan.h"
#include "tools/docconv-tree/types.h"

namespace tree {

// The name with its extension (from its last period, unless that is its
// first character) replaced by suffix; suffix empty: the name.
std::string TargetName(const std::string& name, const std::string& suffix);
// The name of a document's target: its own, with --suffix's extension in
// place of its own, or, with --to text and no --suffix, its whole name and
// .txt (LETTER.DOC.txt, so that LETTER.DOC and LETTER.BAK never share one).
std::string TargetNameOf(const Options& o, const std::string& name);
// True when a document passes --include and --exclude: patterns without a
// slash match its name or the name of any folder on its path, those with
// one its path or that of any folder above it.
bool Selected(const Options& o, const std::string& name, const std::string& path);
// Gives every document its target name, leaves out the documents not
// selected, and counts what is to be converted. A pattern that matched
// nothing is said on standard error.
void Select(const Options& o, const Plan& plan, Tree& tree);
// A file at the top of SOURCE_DIR whose target would be the record of
// conversions (docconv-record.sqlite, or the files SQLite keeps beside it)
// or a page of the finding aid (index.html, index-N.html) is told and left
// out: neither is ever overwritten. In a bag both lie beside data/, where
// no target goes.
void LeaveOutOwnFiles(const Plan& plan, Tree& tree);
// The name of a looked-at file's target, as its kind now makes it: a copy
// keeps its own; "" for a file that --others skip leaves out.
std::string FinalTargetName(const Options& o, const Plan& plan, const Entry& e);
// Where two files of one folder would share one target name, neither is
// converted under it: each fails, naming the others, whatever the times of
// the target there say. Where a name depends on a file's kind (a copy keeps
// its own), the files that may meet are looked at first.
void FailSharedTargets(const Options& o, const Plan& plan, Tree& tree);
}  // namespace tree

#endif
