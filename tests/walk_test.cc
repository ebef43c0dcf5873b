// The walk of the source tree: every entry once, in name order, depth
// first, never through a link; what cannot be listed or examined failed
// in its place, what was listed before kept; a stop ends it.
#include <errno.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/room_fixture.h"
#include "tests/system_faults.h"
#include "tools/docconv-tree/stop.h"

namespace {

class WalkTest : public rooms::Scratch {};

using faults::Call;
using faults::Fault;
using Lines = std::vector<std::string>;

struct WalkCase {
  const char* what;
  std::vector<Fault> faults;
  Lines listing;
};

void PrintTo(const WalkCase& c, std::ostream* os) {
  *os << c.what;
}

class Walking : public rooms::Scratch, public testing::WithParamInterface<WalkCase> {};

// The tree of every row: b.doc, a folder "sub" with two documents and an
// empty folder, a link and a FIFO, and a.doc, so that name order is not the
// order of making.
TEST_P(Walking, ListsEveryEntryOnceAndFailsWhatItCannotRead) {
  const WalkCase& c = GetParam();
  File("b.doc");
  Folder("sub");
  File("sub/y.doc", "12345");
  File("sub/x.doc");
  Folder("sub/empty");
  ASSERT_EQ(symlink("b.doc", At("link.doc").c_str()), 0);
  ASSERT_EQ(mkfifo(At("pipe").c_str(), 0644), 0);
  File("a.doc");
  Folder("src");
  for (const char* name : {"a.doc", "b.doc", "link.doc", "pipe", "sub"}) {
    ASSERT_EQ(rename(At(name).c_str(), At(std::string("src/") + name).c_str()), 0);
  }
  tree::Tree tree;
  {
    faults::Scope scope(c.faults);
    ASSERT_TRUE(WalkInto("src", tree));
  }
  EXPECT_EQ(rooms::Listing(tree), c.listing);
  // Every folder listed is known by its identity, so that no target folder
  // can be one of them.
  EXPECT_EQ(tree.sourceFolders.size(), tree.folders.size());
}

const Lines Whole = {"a.doc",
                     "b.doc",
                     "link.doc: symbolic link",
                     "pipe: not a regular file",
                     "sub/",
                     "sub/empty/",
                     "sub/x.doc",
                     "sub/y.doc"};

INSTANTIATE_TEST_SUITE_P(
    Table, Walking,
    testing::Values(
        WalkCase{"a whole tree", {}, Whole},
        WalkCase{"a name that cannot be examined",
                 {{Call::Fstatat, 1, EIO, false, "b.doc"}},
                 {"a.doc", "b.doc: cannot examine: Input/output error", "link.doc: symbolic link",
                  "pipe: not a regular file", "sub/", "sub/empty/", "sub/x.doc", "sub/y.doc"}},
        // The root's listing: ".", "..", a.doc, b.doc, link.doc, pipe, sub.
        WalkCase{"the root's listing that fails at once",
                 {{Call::Readdir, 1, EIO}},
                 {".: cannot read folder: Input/output error"}},
        WalkCase{"a folder's listing that fails",
                 {{Call::Readdir, 9, EIO}},
                 {"a.doc", "b.doc", "link.doc: symbolic link", "pipe: not a regular file",
                  "sub: cannot read folder: Input/output error"}},
        WalkCase{"a folder that cannot be opened",
                 {{Call::Openat, 1, EACCES, false, "sub"}},
                 {"a.doc", "b.doc", "link.doc: symbolic link", "pipe: not a regular file",
                  "sub: cannot read folder: Permission denied"}},
        WalkCase{"a folder that cannot be opened for another reason",
                 {{Call::Openat, 1, EIO, false, "sub"}},
                 {"a.doc", "b.doc", "link.doc: symbolic link", "pipe: not a regular file",
                  "sub: cannot open folder: Input/output error"}}));

TEST_F(WalkTest, TheWalkCountsTheDocumentsAndTheirBytes) {
  Folder("src");
  Folder("src/sub");
  File("src/a.doc", "123");
  File("src/sub/b.doc", "4567");
  tree::Tree tree;
  ASSERT_TRUE(WalkInto("src", tree));
  EXPECT_EQ(tree.documents, 2u);
  EXPECT_EQ(tree.bytes, 7.0);
  ASSERT_EQ(tree.folders.size(), 2u);
  EXPECT_EQ(tree.PathOfFolder(1), "sub");
}

// What a listing gave before it failed is walked: the listing's order is
// the file system's, so which names came first is not known here.
TEST_F(WalkTest, WhatAFailedListingGaveIsKept) {
  Folder("src");
  for (const char* name : {"a.doc", "b.doc", "c.doc", "d.doc"}) File(std::string("src/") + name);
  tree::Tree tree;
  {
    faults::Scope scope({{Call::Readdir, 5, EIO}});  // ".", "..", and two more
    ASSERT_TRUE(WalkInto("src", tree));
  }
  const Lines listing = rooms::Listing(tree);
  ASSERT_FALSE(listing.empty());
  EXPECT_EQ(listing[0], ".: cannot read folder: Input/output error");
  EXPECT_GE(listing.size(), 2u);
  EXPECT_LE(listing.size(), 3u);
}

TEST_F(WalkTest, AStopEndsTheWalk) {
  Folder("src");
  File("src/a.doc");
  tree::Tree tree;
  tree::Interrupted = SIGINT;
  const bool whole = WalkInto("src", tree);
  tree::Interrupted = 0;
  EXPECT_FALSE(whole);
}

}  // namespace
