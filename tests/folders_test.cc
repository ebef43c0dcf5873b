// The folders of both trees while a run converts: each entered once, its
// target folder made where missing (private where its source folder is),
// left once its last use is released, taking its source folder's times,
// and held open through a bounded cache; what cannot be entered or kept
// failed, with what is inside it.
#include "tools/docconv-tree/folders.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/room_fixture.h"
#include "tests/system_faults.h"
#include "tools/docconv-tree/console.h"
#include "tools/docconv-tree/hooks.h"
#include "tools/docconv-tree/target_fs.h"
#include "tools/docconv-tree/temporary.h"

namespace {

using faults::Call;
using faults::Fault;

struct FolderCase {
  const char* what;
  std::vector<Fault> faults;
  const char* setup;   // a shell command in the scratch folder, or nullptr
  bool entered;        // "a/b" entered
  std::string why;     // what a/b's state says when not
  std::string failed;  // the message of the entry that failed, "" for none
};

void PrintTo(const FolderCase& c, std::ostream* os) {
  *os << c.what;
}

class FoldersTest : public rooms::Scratch, public testing::WithParamInterface<FolderCase> {
 protected:
  // The run's folders over src and dst; src holds a/b/doc, a private a
  // that not even its owner may write, and times of its own on every
  // folder.
  void Make() {
    Folder("src");
    Folder("src/a");
    Folder("src/a/b");
    File("src/a/b/doc");
    chmod(At("src/a").c_str(), 0500);
    ASSERT_EQ(
        system(("touch -d '1987-03-14 10:00:00' '" + At("src/a") + "' '" + At("src/a/b") + "'")
                   .c_str()),
        0);
    Folder("dst");
    ASSERT_TRUE(WalkInto("src", tree_));
    ASSERT_EQ(tree_.folders.size(), 3u);
  }

  tree::Tree tree_;
  tree::Hooks hooks_;
  tree::Temporaries temporaries_;
  tree::TargetFileSystems fileSystems_{temporaries_, hooks_};
  std::vector<size_t> made_;
};

TEST_P(FoldersTest, AreEnteredOnceAndLeftWithTheirTimes) {
  const FolderCase& c = GetParam();
  Make();
  if (c.setup != nullptr) {
    chmod(At("src/a").c_str(), 0700);
    ASSERT_EQ(system(("cd '" + root_ + "' && " + c.setup).c_str()), 0) << c.setup;
    chmod(At("src/a").c_str(), 0500);
  }
  const int source = Open("src"), target = Open("dst");
  {
    tree::Console console(tree_, true, 1, 0);
    tree::Folders folders(
        tree_, console, fileSystems_, temporaries_, [&](size_t f) { made_.push_back(f); }, source,
        target, true, false, 8);
    faults::Scope scope(c.faults);
    // As the workers do: a use of a for the task that enters b, one of b
    // for the document in it.
    folders.AddUse(1);
    folders.AddUse(2);
    EXPECT_EQ(folders.Enter(2), c.entered);
    EXPECT_EQ(folders.Of(2).why, c.why);
    folders.Release(2);
    folders.Release(1);
    folders.LeaveAll();
  }
  close(source);
  close(target);
  std::string failed;
  for (const tree::Entry& e : tree_.entries) {
    if (e.outcome == tree::Outcome::Failed) failed += tree_.Path(e) + ": " + e.message;
  }
  EXPECT_EQ(failed, c.failed);
  if (c.entered && c.failed.empty()) {
    struct stat made, from;
    ASSERT_EQ(stat(At("dst/a/b").c_str(), &made), 0);
    ASSERT_EQ(stat(At("src/a/b").c_str(), &from), 0);
    EXPECT_EQ(made.st_mtime, from.st_mtime) << "the source folder's times";
    ASSERT_EQ(stat(At("dst/a").c_str(), &made), 0);
    if (c.setup == nullptr) {
      EXPECT_EQ(made.st_mode & 0777, 0500u) << "its source folder's bits, once left";
    }
    if (c.setup == nullptr) {
      EXPECT_EQ(made_, (std::vector<size_t>{0, 1})) << "each new folder told, by its parent";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, FoldersTest,
    testing::Values(FolderCase{"made and left", {}, nullptr, true, "", ""},
                    FolderCase{"there already", {}, "mkdir -p dst/a/b", true, "", ""},
                    FolderCase{"a target folder that cannot be made",
                               {{Call::Mkdirat, 1, ENOSPC, false, "b"}},
                               nullptr,
                               false,
                               "cannot create folder: No space left on device",
                               "a/b: cannot create folder: No space left on device"},
                    FolderCase{"a file where a target folder goes",
                               {},
                               "mkdir dst/a && : > dst/a/b",
                               false,
                               "cannot create folder: a file of that name exists",
                               "a/b: cannot create folder: a file of that name exists"},
                    FolderCase{"a source folder replaced since the walk",
                               {},
                               "mv src/a/b src/a/old && mkdir src/a/b",
                               false,
                               "folder replaced since the tree was read",
                               "a/b: folder replaced since the tree was read"},
                    FolderCase{"a source folder replaced by a link",
                               {},
                               "mv src/a/b src/a/old && ln -s old src/a/b",
                               false,
                               "folder replaced by a symbolic link since the tree was read",
                               "a/b: folder replaced by a symbolic link since the tree was read"},
                    FolderCase{"a made folder that cannot take its times",
                               {{Call::Futimens, 1, EPERM, false, nullptr, 0, true}},
                               nullptr,
                               true,
                               "",
                               "a/b: cannot keep its dates: Operation not permitted"},
                    FolderCase{"a made folder that cannot take its bits",
                               {{Call::Fchmod, 1, EPERM, false, nullptr, 0, true}},
                               nullptr,
                               true,
                               "",
                               "a: cannot keep its permissions: Operation not permitted"}));

// With room for fewer descriptors than folders, each is opened again from
// the nearest one above it when it is needed, and must be the same folder.
TEST_F(FoldersTest, ABoundedCacheOpensFoldersAgain) {
  Make();
  chmod(At("src/a").c_str(), 0700);
  Folder("src/c");
  tree_ = tree::Tree{};
  ASSERT_TRUE(WalkInto("src", tree_));
  const int source = Open("src"), target = Open("dst");
  tree::Console console(tree_, true, 1, 0);
  tree::Folders folders(
      tree_, console, fileSystems_, temporaries_, [](size_t) {}, source, target, true, false, 1);
  std::string why;
  for (size_t round = 0; round < 3; ++round) {
    for (size_t f = 1; f < tree_.folders.size(); ++f) {
      ASSERT_TRUE(folders.Enter(f)) << folders.Of(f).why;
      const int fd = folders.Pin(tree::SourceSide, f, &why);
      ASSERT_GE(fd, 0) << why;
      struct stat info;
      ASSERT_EQ(fstat(fd, &info), 0);
      EXPECT_EQ(info.st_ino, tree_.folders[f].inode);
      folders.Unpin(tree::SourceSide, f);
    }
  }
  folders.LeaveAll();
  close(source);
  close(target);
}

}  // namespace
