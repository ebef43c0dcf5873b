// Which documents are converted (by the patterns of patterns.h), and the
// names of their targets.
#include "tools/docconv-tree/select.h"

#include <stdio.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tools/docconv-tree/finding_aid/pages.h"
#include "tools/docconv-tree/heads.h"
#include "tools/docconv-tree/outcome.h"
#include "tools/docconv-tree/paths.h"
#include "tools/docconv-tree/patterns.h"
#include "tools/docconv-tree/record/rows.h"
#include "tools/docconv-tree/task.h"

namespace tree {

std::string TargetName(const std::string& name, const std::string& suffix) {
  if (suffix.empty()) return name;
  const size_t dot = name.find_last_of('.');
  // With the suffix .txt, LETTER.DOC becomes LETTER.txt, while .profile, whose only period comes
  // first, becomes .profile.txt.
  const size_t stem = dot == std::string::npos || dot == 0 ? name.size() : dot;
  return name.substr(0, stem) + suffix;
}

// A suffix wins over the format's own extension, and may then give LETTER.DOC and LETTER.BAK one
// name, which FailSharedTargets catches.
std::string TargetNameOf(const Options& o, const std::string& name) {
  if (!o.suffix.empty()) return TargetName(name, o.suffix);
  return o.to == Format::Text ? name + ".txt" : o.to == Format::Html ? name + ".html" : name;
}

bool Selected(const Options& o, const std::string& name, const std::string& path) {
  return Patterns(o.include, o.exclude).Selects(path, name);
}

void Select(const Options& o, const Plan& plan, Tree& tree) {
  tree.documents = 0;
  tree.bytes = 0;
  tree.leftOut = 0;
  Patterns patterns(o.include, o.exclude);
  for (Entry& e : tree.entries) {
    if (e.kind != Kind::File) continue;
    // One document as SOURCE has its target named already, and is known by
    // the name it was given.
    if (!plan.single) e.target = TargetNameOf(o, e.name);
    // Where tree.shown has no slash, npos + 1 wraps to 0 and the whole of it is matched.
    if (!patterns.Empty() &&
        !patterns.Selects(
            plan.single ? tree.shown.substr(tree.shown.find_last_of('/') + 1) : tree.Path(e), "")) {
      e.outcome = Outcome::LeftOut;
      e.message = ListingWord(Outcome::LeftOut, false);
      ++tree.leftOut;
      continue;
    }
    ++tree.documents;
    tree.bytes += static_cast<double>(e.size);
  }
  // Must follow the loop: a pattern counts as unmatched only once every file has been tried
  // against it.
  patterns.ForEachUnmatched([](const char* option, const std::string& pattern) {
    fprintf(stderr, "%s: %s '%s' matched nothing\n", Program, option, Escape(pattern).c_str());
  });
}

namespace {

// The names a pending document's target may take, by the kind it may turn
// out to have: its conversion's, and its own as a copy.
std::vector<std::string> PossibleNames(const Options& o, const Plan& plan, const Entry& e) {
  std::vector<std::string> names{e.target};
  // The test for a different name keeps a file from being listed twice under one key, where it
  // would seem to meet itself.
  if (o.others == Others::Copy && !plan.targetNamed && e.name != e.target) names.push_back(e.name);
  return names;
}

}  // namespace

// Until a file has been looked at its kind is unknown, so the name Select gave stands.
std::string FinalTargetName(const Options& o, const Plan& plan, const Entry& e) {
  if (!e.looked) return e.target;
  if (e.content != ContentKind::Document && o.others == Others::Skip) return "";
  if (MakingOf(o, e.content) == Making::Copy && !plan.targetNamed) return e.name;
  return TargetNameOf(o, e.name);
}

// Works in two passes, so that only files that might clash have their heads read. With --to text
// and --others copy, A.DOC and A.DOC.txt may both claim A.DOC.txt. If the first is a document and
// the second is copied, both fail; if both are documents, the second becomes A.DOC.txt.txt and
// neither does.
void FailSharedTargets(const Options& o, const Plan& plan, Tree& tree) {
  if (plan.single) return;
  using Key = std::pair<size_t, std::string>;  // a folder, a name
  std::map<Key, std::vector<size_t>> may;
  for (size_t i = 0; i < tree.entries.size(); ++i) {
    const Entry& e = tree.entries[i];
    if (e.kind != Kind::File || e.outcome != Outcome::Pending) continue;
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
    // A file that will be skipped has no target, and must not clash with others of that kind under
    // the empty name.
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
      // Each file has one final name and so stands in one group at most; it is subtracted once.
      --tree.documents;
      tree.bytes -= static_cast<double>(e.size);
    }
  }
}

void LeaveOutOwnFiles(const Plan& plan, Tree& tree) {
  if (plan.single || !plan.bag.empty()) return;
  const std::string record = RecordName;
  for (Entry& e : tree.entries) {
    if (e.kind != Kind::File || e.folder != 0 || e.outcome != Outcome::Pending) continue;
    // Both names are tested because a file may be converted under its target name or copied under
    // its own.
    for (const std::string* name : {&e.name, &e.target}) {
      const char* why = nullptr;
      if (*name == record || *name == record + "-wal" || *name == record + "-shm" ||
          *name == record + "-journal") {
        why = "the name of the record of conversions";
      } else if (IsAidPageName(*name)) {
        why = "the name of a page of the finding aid";
      }
      if (why != nullptr) {
        e.outcome = Outcome::Skipped;
        e.message = why;
        --tree.documents;
        tree.bytes -= static_cast<double>(e.size);
        // Where name and target are the same, going on would take the file out of the counts
        // twice.
        break;
      }
    }
  }
}

}  // namespace tree
