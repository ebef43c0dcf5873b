// A dry run.
#include "tools/docconv-tree/dry_run.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <stdio.h>
#include <sys/stat.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tools/docconv-tree/console.h"
#include "tools/docconv-tree/dates.h"
#include "tools/docconv-tree/digest.h"
#include "tools/docconv-tree/folder_path.h"
#include "tools/docconv-tree/heads.h"
#include "tools/docconv-tree/kinds.h"
#include "tools/docconv-tree/run_record.h"
#include "tools/docconv-tree/run_state.h"
#include "tools/docconv-tree/select.h"
#include "tools/docconv-tree/summary.h"
#include "tools/docconv-tree/system.h"
#include "tools/docconv-tree/task.h"
#include "tools/docconv-tree/temporary.h"

namespace tree {
namespace {

// Marks the documents whose targets are up to date, newer, edited or in
// conflict, from the record and the target folders that exist, entered as
// a run would, changing nothing.
void FindUpToDate(Run& run, const std::function<Making(const Entry&)>& making) {
  const Plan& plan = run.plan;
  Tree& tree = run.tree;
  if (!plan.targetExists) return;
  const int fd = Sys.openat(AT_FDCWD, plan.target.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return;
  std::vector<std::vector<size_t>> inside(tree.folders.size());  // the documents right in each
  for (size_t i = 0; i < tree.entries.size(); ++i) {
    const Entry& e = tree.entries[i];
    if (e.kind == Kind::File && e.outcome == Outcome::Pending) inside[e.folder].push_back(i);
  }
  std::map<dev_t, int64_t> units;
  std::map<dev_t, bool> fuses;
  Digest documentDigest, targetDigest;
  const auto look = [&](size_t f, int folderFd, const struct stat& info) {
    if (f != 0 && tree.sourceFolders.count({info.st_dev, info.st_ino}) > 0) return false;
    auto unit = units.find(info.st_dev);
    if (unit == units.end()) {
      unit = units.emplace(info.st_dev, ProbeTimeUnitQuietly(folderFd)).first;
    }
    // A dry run learns nothing of the folding of case (it makes no probe
    // file): its targets are opened to be looked at on FUSE file systems,
    // where one that folds case may answer a lookup for a removed name.
    auto fuse = fuses.find(info.st_dev);
    if (fuse == fuses.end()) {
      struct statfs fs;
      fuse = fuses
                 .emplace(info.st_dev,
                          Sys.fstatfs(folderFd, &fs) != 0 || fs.f_type == FUSE_SUPER_MAGIC)
                 .first;
    }
    for (const size_t i : inside[f]) {
      Entry& e = tree.entries[i];
      const std::string path = tree.Path(e);
      const FileRow* known = run.options.force ? nullptr : run.record.Known(path);
      if (known != nullptr && !EntryApplies(run.options, plan, *known, e)) known = nullptr;
      if (known == nullptr) {
        Settle(e, TargetStanding(folderFd, e, unit->second, making(e)));
        continue;
      }
      int document = -1;
      const Verdict verdict = WeighKnown(
          *known, e, folderFd, run.options.checksum, fuse->second, documentDigest, targetDigest,
          [&] {
            std::string name;
            const int folder = OpenFolderBelow(plan.sourceFd, path, true, &name);
            document = folder < 0
                           ? -1
                           : OpenQuietly(folder, name.c_str(),
                                         O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
            if (folder >= 0) Sys.close(folder);
            return document;
          });
      if (document >= 0) Sys.close(document);
      if (verdict.outcome != Outcome::Pending) {
        e.target = verdict.targetName;
        Settle(e, verdict);
      }
    }
    return true;
  };
  struct stat info;
  if (Sys.fstat(fd, &info) == 0) look(0, fd, info);
  ForEachFolder(fd, tree, false, look);
  Sys.close(fd);
}

}  // namespace

void DryRun(Run& run) {
  const Options& o = run.options;
  const Plan& plan = run.plan;
  Tree& tree = run.tree;
  // A document as the record has it (by size and time) is of the kind
  // recorded: its head is not read, as a run reads nothing of it.
  if (!o.force) {
    for (Entry& e : tree.entries) {
      if (e.kind != Kind::File || e.outcome != Outcome::Pending) continue;
      const FileRow* known = run.record.Known(tree.Path(e));
      if (known != nullptr && known->size == e.size &&
          known->mtimeNs == static_cast<int64_t>(e.mtime.tv_sec) * 1000000000 + e.mtime.tv_nsec) {
        e.looked = KindNamed(known->kind, &e.content);
      }
    }
  }
  LookAtHeads(
      plan, tree, [](const Entry& e) { return e.outcome == Outcome::Pending && !e.looked; },
      [](Entry& e, const std::string& message) { Fail(e, message); });
  for (Entry& e : tree.entries) {
    if (e.kind != Kind::File || !e.looked || e.outcome != Outcome::Pending) continue;
    if (e.content != ContentKind::Document && o.others == Others::Skip) {
      e.outcome = Outcome::LeftOut;
    } else {
      e.target = FinalTargetName(o, plan, e);
    }
  }
  for (Entry& e : tree.entries) {
    if (e.kind == Kind::File && e.outcome == Outcome::Pending &&
        IsTemporaryName(e.target.c_str())) {
      Fail(e, TemporaryNameRefused);
    }
  }
  if (!o.force) {
    FindUpToDate(run, [&](const Entry& e) { return MakingOf(o, e.content); });
  }
  for (Entry& e : tree.entries) {
    if (e.kind == Kind::File && e.outcome == Outcome::Pending) {
      e.outcome = MakingOf(o, e.content) == Making::Copy ? Outcome::Copied : Outcome::Converted;
    }
    if (e.outcome == Outcome::Pending || (e.kind == Kind::Folder && e.outcome != Outcome::Failed)) {
      continue;
    }
    if (e.outcome == Outcome::Failed || e.outcome == Outcome::Conflict) {
      fflush(stdout);
      fprintf(stderr, "%s\n", FailureLine(tree, e).c_str());
    } else if (!o.quiet) {
      printf("%s\n", ListingLine(tree, e, true).c_str());
    }
  }
  if (!o.quiet) Summarize(tree, 0, true);
}

}  // namespace tree
