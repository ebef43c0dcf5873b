// What a run tells at its end: the summary, or for a dry run the listing
// of what a run would do.
#include "tools/docconv-tree/summary.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tools/docconv-tree/claims.h"
#include "tools/docconv-tree/console.h"
#include "tools/docconv-tree/dates.h"
#include "tools/docconv-tree/document.h"
#include "tools/docconv-tree/folder_path.h"
#include "tools/docconv-tree/kinds.h"
#include "tools/docconv-tree/paths.h"
#include "tools/docconv-tree/task.h"

namespace tree {

// Tells from the outcomes in the tree's entries how a run went, or would go. DryRun settles those
// outcomes itself, in an order that matters: LookAtAll finds the kinds, the kinds settle target
// names and what is left out, then targets are checked for being up to date, and last the names
// are claimed as the entries are listed. Summarize changes nothing and only reports what a
// finished run left in the entries. Count takes documents alone, while AnyFailed takes failed
// folders too.
size_t Count(const Tree& tree, Outcome outcome) {
  size_t n = 0;
  for (const Entry& e : tree.entries) n += e.kind == Kind::Document && e.outcome == outcome;
  return n;
}

bool AnyFailed(const Tree& tree) {
  for (const Entry& e : tree.entries) {
    if (e.outcome == Outcome::Failed) return true;
  }
  return false;
}

namespace {

// The kind of every document to convert, from its first bytes, read as a
// run reads them (never through a link, its access time kept where that is
// allowed); a stream is not read twice.
void LookAtAll(const Plan& plan, Tree& tree) {
  if (plan.sourceStream >= 0) return;
  // inside[f] holds the indexes of folder f's pending documents, so each file can be opened by its
  // bare name through the folder's descriptor during a single walk.
  std::vector<std::vector<size_t>> inside(tree.folders.size());
  for (size_t i = 0; i < tree.entries.size(); ++i) {
    const Entry& e = tree.entries[i];
    if (e.kind == Kind::Document && e.outcome == Outcome::Pending) inside[e.folder].push_back(i);
  }
  std::vector<uint8_t> head(KindHeadBytes);
  const auto look = [&](size_t f, int fd, const struct stat&) {
    for (const size_t i : inside[f]) {
      Entry& e = tree.entries[i];
      // O_NONBLOCK keeps the open from waiting for a writer should the name now lead to a FIFO. A
      // file that cannot be opened stays pending and is listed as "not looked at".
      const int file = OpenQuietly(fd, e.name.c_str(),
                                   O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
      if (file < 0) continue;
      size_t length = 0;
      // n ends as 0 only when a read met the end of the file, which tells KindOf that the head is
      // the whole file. A file shorter than the head gives its bytes, then 0. One that fills the
      // head stops the loop with n still above 0, even if nothing follows.
      ssize_t n = 1;
      while (length < head.size() &&
             (n = read(file, head.data() + length, head.size() - length)) > 0) {
        length += static_cast<size_t>(n);
      }
      close(file);
      e.content = KindOf(head.data(), length, n == 0);
      e.looked = true;
    }
    return true;
  };
  struct stat root;
  // Folder 0 is the one already open as sourceFd. The stat only satisfies the signature look
  // shares with the walk; look does not use it.
  if (fstat(plan.sourceFd, &root) == 0) look(0, plan.sourceFd, root);
  ForEachFolder(plan.sourceFd, tree, true, look);
}

}  // namespace

void DryRun(const Options& o, const Plan& plan, Tree& tree) {
  LookAtAll(plan, tree);
  for (Entry& e : tree.entries) {
    if (!e.looked || e.content == ContentKind::Document || e.outcome != Outcome::Pending) continue;
    if (o.others == Others::Skip) {
      e.outcome = Outcome::LeftOut;
      e.message = KindName(e.content);
    } else if (MakingOf(o, e.content) == Making::Copy && !plan.targetNamed) {
      e.target = e.name;
    }
  }
  // With force no target is compared, so an existing one takes no document off the list.
  if (!o.force) {
    FindUpToDate(plan, tree, [&](const Entry& e) {
      const Making making = MakingOf(o, e.content);
      return making == Making::Copy     ? Expect::Copy
             : making == Making::Target ? Expect::Records
                                        : Expect::Text;
    });
  }
  size_t convert = 0, upToDate = 0, newer = 0, skipped = 0, failed = 0;
  double bytes = 0;
  for (Entry& e : tree.entries) {
    std::string taken;
    // Up-to-date and newer documents claim their names as well, since their targets occupy them.
    // If two documents of one folder both settle on a.txt, the earlier entry keeps it and the
    // later one turns Failed here, before the branches below count it. Documents left out or
    // skipped claim nothing.
    if (e.kind == Kind::Document &&
        (e.outcome == Outcome::Pending || e.outcome == Outcome::UpToDate ||
         e.outcome == Outcome::Newer) &&
        !ClaimTarget(tree, e.folder, e.target, false, tree.IndexOf(e), &taken)) {
      e.outcome = Outcome::Failed;
      e.message = taken;
    }
    const std::string rel = Escape(tree.Path(e));
    if (e.kind == Kind::Document && e.outcome == Outcome::Pending) {
      ++convert;
      bytes += static_cast<double>(e.size);
      const bool copy = MakingOf(o, e.content) == Making::Copy;
      if (!o.quiet) {
        printf("would %s %s (%lld bytes, %s)\n", copy ? "copy" : "convert", rel.c_str(),
               static_cast<long long>(e.size), e.looked ? KindName(e.content) : "not looked at");
      }
      // The outcome stays Pending, as nothing was made; only the message tells what a run would
      // do.
      e.message = copy ? "would copy" : "would convert";
    } else if (e.outcome == Outcome::UpToDate || e.outcome == Outcome::Newer ||
               e.outcome == Outcome::LeftOut) {
      upToDate += e.outcome == Outcome::UpToDate;
      newer += e.outcome == Outcome::Newer;
      // A document left out above for its kind has the kind's name as its message, so the label is
      // spelled out for it. For up-to-date and newer documents the message itself is the label.
      const bool kind = e.outcome == Outcome::LeftOut && e.message != "left out";
      if (!o.quiet) printf("%s %s\n", kind ? "left out" : e.message.c_str(), rel.c_str());
    } else if (e.outcome == Outcome::Skipped) {
      ++skipped;
      if (!o.quiet) printf("would skip %s (%s)\n", rel.c_str(), e.message.c_str());
    } else if (e.outcome == Outcome::Failed) {
      ++failed;
      // Failures are told even when quiet, and on standard error, apart from the listing.
      fprintf(stderr, "%s: %s: %s\n", Program, rel.c_str(), e.message.c_str());
    }
  }
  if (!o.quiet) {
    const std::string edited = newer > 0 ? "; newer: " + std::to_string(newer) : "";
    printf(
        "Would convert: %zu (%s); up to date: %zu%s; left out: %zu; skipped: %zu; failing: %zu\n",
        convert, Bytes(bytes).c_str(), upToDate, edited.c_str(), tree.leftOut, skipped, failed);
  }
}

void Summarize(const Tree& tree, double seconds) {
  size_t converted = 0;
  double bytes = 0;
  for (const Entry& e : tree.entries) {
    if (e.kind != Kind::Document || e.outcome != Outcome::Converted) continue;
    ++converted;
    bytes += static_cast<double>(e.size);
  }
  // Copied files are not in this count or its bytes. 50 files converted in 2.0 s give 25 files/s;
  // a time of zero gives a rate of 0 rather than a division by zero.
  printf("Converted: %zu of %zu (%s in %.1f s, %.0f files/s)\n", converted, tree.documents,
         Bytes(bytes).c_str(), seconds,
         seconds > 0 ? static_cast<double>(converted) / seconds : 0.0);
  const auto message = [](const Entry& e) { return e.message; };
  const auto kind = [](const Entry& e) { return std::string(KindName(e.content)); };
  if (Count(tree, Outcome::Copied) > 0)
    PrintCounts("Copied", tree.entries, Outcome::Copied, false, kind);
  PrintCounts("Up to date", tree.entries, Outcome::UpToDate, false);
  // Targets edited since their conversion are rare: told only where there are.
  if (Count(tree, Outcome::Newer) > 0) PrintCounts("Newer", tree.entries, Outcome::Newer, false);
  PrintCounts("Failed", tree.entries, Outcome::Failed, false, message);
  // Count looks at documents only, so failed folders need a loop of their own.
  bool folderFailed = false;
  for (const Entry& e : tree.entries) {
    folderFailed = folderFailed || (e.kind == Kind::Folder && e.outcome == Outcome::Failed);
  }
  if (folderFailed) PrintCounts("Folders failed", tree.entries, Outcome::Failed, true, message);
  PrintCounts("Skipped", tree.entries, Outcome::Skipped, false, message);
  // Left out by a pattern, or for its kind, which is then told.
  PrintCounts("Left out", tree.entries, Outcome::LeftOut, false, [](const Entry& e) {
    return e.looked && e.content != ContentKind::Document ? KindName(e.content) : "";
  });
}

}  // namespace tree
