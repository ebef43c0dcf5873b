// The placer: each converted document named by one link or rename in its
// target folder, in batches whose data reach the disk first and whose
// folders are synced after; never over a file this run placed for another
// document; a failure at any step leaves no temporary and no name.
#include "tools/docconv-tree/placer.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/room_fixture.h"
#include "tests/system_faults.h"
#include "tools/docconv-tree/claims.h"
#include "tools/docconv-tree/console.h"
#include "tools/docconv-tree/folders.h"
#include "tools/docconv-tree/hooks.h"
#include "tools/docconv-tree/system.h"
#include "tools/docconv-tree/target_fs.h"
#include "tools/docconv-tree/temporary.h"

namespace {

// Runs tree::Placer over a real scratch folder: the source is walked into a Tree, each entry gets
// a temporary in the target folder, and the temporary is handed to the placer, which reports every
// result through the callback given to Start. The tests then read names, bytes, times and reported
// reasons back. The order matters: Start before the first Hand, Finish after the last, then
// LeaveAll on the folders, and only then are the two folder descriptors closed. One table varies
// syncing, earlier targets, named temporaries and injected faults; a last test gives two documents
// one target.
class PlacerTest : public rooms::Scratch {};

using faults::Call;
using faults::Fault;

// One row of the table: the conditions of a run over a.doc and b.doc, and what must be seen of
// b.doc afterwards. The rows are filled by position, so a new member belongs at the end with a
// default, as both has.
struct PlaceCase {
  const char* what;
  std::vector<Fault> faults;
  bool sync;
  bool existing;       // b.doc's target is there, and is replaced
  bool named;          // every temporary a named one
  std::string whyB;    // why b.doc was not placed, "" when it was
  bool timeUnmatched;  // b.doc placed, but with a time no run takes for up to date
  bool both = false;   // a.doc, in the same batch, fails as b.doc does
};

// googletest finds this function by the type of its argument and prints the row's words when a
// case fails, in place of a dump of the struct's bytes.
void PrintTo(const PlaceCase& c, std::ostream* os) {
  *os << c.what;
}

class Placing : public rooms::Scratch, public testing::WithParamInterface<PlaceCase> {};

TEST_P(Placing, NamesWholeTargetsAndNothingElse) {
  const PlaceCase& c = GetParam();
  Folder("src");
  File("src/a.doc");
  File("src/b.doc");
  Folder("dst");
  if (c.existing) File("dst/b.doc", "an earlier conversion");
  tree::Tree tree;
  ASSERT_TRUE(WalkInto("src", tree));
  for (tree::Entry& e : tree.entries) e.target = e.name;
  tree::Hooks hooks;
  hooks.noTmpfile = c.named;
  tree::Temporaries temporaries;
  tree::TargetFileSystems fileSystems(temporaries, hooks);
  tree::Claims claims(tree);
  const int source = Open("src"), target = Open("dst");
  // Starts as a text that no row expects, so an entry whose callback never comes fails the
  // comparisons below instead of passing as placed.
  std::vector<std::string> why(tree.entries.size(), "not done");
  {
    tree::Console console(tree, true, 2, 0);
    tree::Folders folders(
        tree, console, fileSystems, temporaries, [](size_t) {}, source, target, true, false, 8);
    tree::Placer placer(tree, claims, temporaries, hooks);
    // The faults begin only after the walk, the opening of both folders and the building of the
    // placer, so none of that setup can run into them. Declared last in the block, the scope also
    // ends first, before the placer and the folders are destroyed.
    faults::Scope scope(c.faults);
    ASSERT_TRUE(placer.Start(c.sync, 8, folders,
                             [&](tree::Placement& p) { why[p.entry] = p.placed ? "" : p.why; }));
    for (size_t i = 0; i < tree.entries.size(); ++i) {
      tree::Placement p;
      p.entry = i;
      p.folder = 0;
      int error = 0;
      // An unnamed temporary is asked for only where the target's file system is found to take one
      // and the row does not want named ones.
      ASSERT_TRUE(temporaries.Make(target, fileSystems.Of(target).tmpfile && !c.named, 0644,
                                   &p.temp, &error))
          << strerror(error);
      const std::string bytes = "the conversion of " + tree.entries[i].name;
      ASSERT_EQ(tree::Sys.write(p.temp.fd, bytes.data(), bytes.size()),
                static_cast<ssize_t>(bytes.size()));
      p.mtime = tree.entries[i].mtime;
      p.atime = tree.entries[i].atime;
      // As a conversion leaves it: an unnamed temporary with its
      // document's times, a named one with its modification time.
      const struct timespec times[2] = {p.temp.named ? timespec{0, UTIME_OMIT} : p.atime, p.mtime};
      ASSERT_EQ(tree::Sys.futimens(p.temp.fd, times), 0);
      placer.Hand(std::move(p));
    }
    placer.Finish();
    folders.LeaveAll();
  }
  close(source);
  close(target);
  EXPECT_EQ(why[0], c.both ? c.whyB : "") << "a.doc";
  EXPECT_EQ(why[1], c.whyB) << "b.doc";
  std::string bytes;
  // Reading stops at the first blank, so one word tells the cases apart: "the" from "the
  // conversion of b.doc", "an" from "an earlier conversion", and nothing where there is no file.
  std::ifstream(At("dst/b.doc")) >> std::noskipws >> bytes;
  if (c.whyB.empty() || c.timeUnmatched) {
    EXPECT_EQ(bytes, "the") << "b.doc placed";
  } else {
    EXPECT_EQ(bytes, c.existing ? "an" : "") << "b.doc as it was";
  }
  struct stat info;
  // After a failed folder sync the file keeps its new name and bytes but must carry a time two
  // seconds before its document's, so that the two do not match.
  if (c.timeUnmatched && stat(At("dst/b.doc").c_str(), &info) == 0) {
    EXPECT_EQ(info.st_mtim.tv_sec, tree.entries[1].mtime.tv_sec - 2);
  } else if (c.whyB.empty() && stat(At("dst/b.doc").c_str(), &info) == 0) {
    EXPECT_EQ(info.st_mtim.tv_sec, tree.entries[1].mtime.tv_sec);
    EXPECT_EQ(info.st_mtim.tv_nsec, tree.entries[1].mtime.tv_nsec);
  }
  EXPECT_EQ(system(("ls -A '" + At("dst") + "' | grep -q '^.docconv-tree-'").c_str()) == 0, false)
      << "a temporary was left";
}

// Two documents make the counts meaningful: the second Fdatasync is the one that hits b.doc alone.
// The link and rename faults pick b.doc by name, and the rename row needs an earlier target, since
// a free name is taken by a link. A folder sync covers both names at once, so its failure is
// reported for a.doc too.
INSTANTIATE_TEST_SUITE_P(
    Table, Placing,
    testing::Values(PlaceCase{"synced", {}, true, false, false, "", false},
                    PlaceCase{"not synced", {}, false, false, false, "", false},
                    PlaceCase{"over an earlier target", {}, true, true, false, "", false},
                    PlaceCase{"named temporaries", {}, true, true, true, "", false},
                    PlaceCase{"a sync that fails",
                              {{Call::Fdatasync, 2, EIO}},
                              true,
                              false,
                              false,
                              "not written to disk: Input/output error",
                              false},
                    PlaceCase{"a link that fails",
                              {{Call::Linkat, 1, EIO, false, "b.doc"}},
                              true,
                              false,
                              false,
                              "not moved into place: Input/output error",
                              false},
                    PlaceCase{"a rename that fails",
                              {{Call::Renameat, 1, EIO, false, "b.doc"}},
                              true,
                              true,
                              false,
                              "not moved into place: Input/output error",
                              false},
                    PlaceCase{"a folder sync that fails",
                              {{Call::Fsync, 1, EIO, true, nullptr, 0, true}},
                              true,
                              false,
                              false,
                              "converted, but its name was not written to disk: Input/output error",
                              true,
                              true}));

// A file this run placed for one document is never replaced by another's.
TEST_F(PlacerTest, NoDocumentReplacesAnothersTarget) {
  Folder("src");
  File("src/a.doc");
  File("src/b.doc");
  Folder("dst");
  tree::Tree tree;
  ASSERT_TRUE(WalkInto("src", tree));
  for (tree::Entry& e : tree.entries) e.target = "one.doc";
  tree::Hooks hooks;
  tree::Temporaries temporaries;
  tree::TargetFileSystems fileSystems(temporaries, hooks);
  tree::Claims claims(tree);
  const int source = Open("src"), target = Open("dst");
  std::vector<std::string> why;
  tree::Console console(tree, true, 2, 0);
  tree::Folders folders(
      tree, console, fileSystems, temporaries, [](size_t) {}, source, target, true, false, 8);
  tree::Placer placer(tree, claims, temporaries, hooks);
  ASSERT_TRUE(placer.Start(false, 8, folders,
                           [&](tree::Placement& p) { why.push_back(p.placed ? "" : p.why); }));
  for (size_t i = 0; i < 2; ++i) {
    // No bytes are written and no times set, since only the reported reasons are looked at.
    tree::Placement p;
    p.entry = i;
    p.folder = 0;
    int error = 0;
    ASSERT_TRUE(temporaries.Make(target, true, 0644, &p.temp, &error));
    placer.Hand(std::move(p));
  }
  placer.Finish();
  folders.LeaveAll();
  close(source);
  close(target);
  // The callbacks append in the order they come: a.doc, handed first, gets the name, and b.doc is
  // refused with a reason that names the document holding it.
  EXPECT_EQ(why, (std::vector<std::string>{"", "its target is the target of a.doc in this run"}));
}

}  // namespace
