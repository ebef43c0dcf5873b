// The claims of a run: one target for one document, by name in a target
// folder (folded where its file system folds case) and by file; the earlier
// claim wins and is kept.
#include "tools/docconv-tree/claims.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

namespace {

// One call of ClaimTarget and its expected answer; entry is an index into the entries of
// ThreeDocuments.
struct Attempt {
  size_t folder;
  const char* name;
  bool folds;
  size_t entry;
  bool claimed;
};

// The attempts go in order to one Claims object, so each meets the claims made before it.
struct ClaimCase {
  const char* what;
  std::vector<Attempt> attempts;
};

// GoogleTest finds this by its name and prints the label in place of the struct's bytes.
void PrintTo(const ClaimCase& c, std::ostream* os) {
  *os << c.what;
}

// Three documents, a.doc, A.DOC and sub/b.doc, in a tree of two folders.
tree::Tree ThreeDocuments() {
  // Entries are numbered in the order they are added: 0 is a.doc, 1 is A.DOC, 2 is sub and 3 is
  // sub/b.doc. The tests below pass these numbers, so a new entry belongs at the end.
  tree::Tree tree;
  tree.folders.push_back({tree::None, tree::None, 0, 0, 0, {}, {}});
  tree.folders.push_back({3, 0, 0, 0, 0, {}, {}});
  for (const char* name : {"a.doc", "A.DOC", "sub"}) {
    tree::Entry e;
    e.name = name;
    e.kind = name[0] == 's' ? tree::Kind::Folder : tree::Kind::File;
    tree.entries.push_back(e);
  }
  // The entry of sub points to folder 1, and folder 1 is pointed back to entry 2 below; the two
  // must agree.
  tree.entries[2].self = 1;
  tree::Entry b;
  b.name = "b.doc";
  b.kind = tree::Kind::File;
  b.folder = 1;
  tree.entries.push_back(b);
  tree.folders[1].entry = 2;
  return tree;
}

class Claiming : public testing::TestWithParam<ClaimCase> {};

TEST_P(Claiming, GivesOneNameToOneDocument) {
  const tree::Tree tree = ThreeDocuments();
  tree::Claims claims(tree);
  for (const Attempt& a : GetParam().attempts) {
    std::string why;
    EXPECT_EQ(claims.ClaimTarget(a.folder, a.name, a.folds, a.entry, &why), a.claimed) << a.name;
    if (!a.claimed) {
      // In each refused case of the table entry 0 made the earlier claim, so a.doc is the name to
      // expect.
      EXPECT_EQ(why, "its target is the target of a.doc in this run");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, Claiming,
    testing::Values(
        ClaimCase{"two names", {{0, "a.doc", false, 0, true}, {0, "b.doc", false, 3, true}}},
        ClaimCase{"one name twice", {{0, "a.doc", false, 0, true}, {0, "a.doc", false, 1, false}}},
        ClaimCase{"names that differ in case, told apart",
                  {{0, "a.doc", false, 0, true}, {0, "A.DOC", false, 1, true}}},
        ClaimCase{"names that differ in case, where case folds",
                  {{0, "a.doc", true, 0, true}, {0, "A.DOC", true, 1, false}}},
        ClaimCase{"one name in two target folders",
                  {{0, "a.doc", false, 0, true}, {1, "a.doc", false, 3, true}}}));

TEST(Claims, AFileIsOneDocumentsTargetUntilItIsLetGo) {
  const tree::Tree tree = ThreeDocuments();
  tree::Claims claims(tree);
  std::string why;
  // The first two numbers are a device and an inode, as the stat fields in the next test show; the
  // third is the claiming entry.
  EXPECT_TRUE(claims.ClaimFile(5, 77, 0, &why));
  EXPECT_TRUE(claims.ClaimFile(5, 77, 0, &why)) << "its own claim again";
  EXPECT_FALSE(claims.ClaimFile(5, 77, 1, &why));
  EXPECT_EQ(why, "its target is the target of a.doc in this run");
  // Asks without claiming: the file is another's for entry 1, but not for entry 0, which holds it.
  EXPECT_TRUE(claims.IsOthersFile(5, 77, 1, &why));
  EXPECT_FALSE(claims.IsOthersFile(5, 77, 0, &why));
  claims.UnclaimFile(5, 77);
  EXPECT_TRUE(claims.ClaimFile(5, 77, 1, &why));
}

TEST(Claims, APlacedFileIsKnownByItsFileOrByItsName) {
  const tree::Tree tree = ThreeDocuments();
  tree::Claims claims(tree);
  std::string why;
  ASSERT_TRUE(claims.ClaimFile(5, 77, 0, &why));
  ASSERT_TRUE(claims.ClaimTarget(0, "a.doc", false, 0, &why));
  struct stat info {};
  info.st_dev = 5;
  info.st_ino = 77;
  // With no target folder the name cannot match, so only device and inode can give this answer.
  EXPECT_TRUE(claims.IsPlacedFile(info, tree::None, "anything", false));
  // An inode nobody claimed leaves the name within its folder as the only way to be known.
  info.st_ino = 78;
  EXPECT_FALSE(claims.IsPlacedFile(info, tree::None, "a.doc", false));
  EXPECT_TRUE(claims.IsPlacedFile(info, 0, "a.doc", false));
  EXPECT_FALSE(claims.IsPlacedFile(info, 0, "A.DOC", false));
  // The claim was made without folding, yet a lookup that folds must still find it.
  EXPECT_TRUE(claims.IsPlacedFile(info, 0, "A.DOC", true)) << "where case folds";
  EXPECT_FALSE(claims.IsPlacedFile(info, 1, "a.doc", false)) << "another target folder";
}

// Two runs in one process never see each other's claims.
TEST(Claims, AreARunsOwn) {
  const tree::Tree tree = ThreeDocuments();
  std::string why;
  {
    tree::Claims first(tree);
    ASSERT_TRUE(first.ClaimTarget(0, "a.doc", false, 0, &why));
  }
  tree::Claims second(tree);
  // Entry 1 asks here because a claim left over from the first run would belong to entry 0 and
  // refuse it.
  EXPECT_TRUE(second.ClaimTarget(0, "a.doc", false, 1, &why));
}

}  // namespace
