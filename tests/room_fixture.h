// What the unit tests of docconv-tree's rooms share: a scratch folder of
// their own, files made in it, a source tree walked, and the paths of a
// tree's entries with what became of each.
#ifndef DOCCONV_TESTS_ROOM_FIXTURE_H
#define DOCCONV_TESTS_ROOM_FIXTURE_H

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "tools/docconv-tree/hooks.h"
#include "tools/docconv-tree/types.h"
#include "tools/docconv-tree/walk.h"

namespace rooms {

class Scratch : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/docconv-tree-rooms-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
  }
  void TearDown() override {
    const std::string command = "chmod -R u+rwx '" + root_ + "'; rm -rf '" + root_ + "'";
    EXPECT_EQ(system(command.c_str()), 0);
  }

  std::string At(const std::string& rel) const { return root_ + "/" + rel; }
  void Folder(const std::string& rel) const { ASSERT_EQ(mkdir(At(rel).c_str(), 0755), 0) << rel; }
  void File(const std::string& rel, const std::string& bytes = "a documen\xf4\r\n") const {
    std::ofstream(At(rel), std::ios::binary) << bytes;
  }
  int Open(const std::string& rel) const {
    return open(At(rel).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }
  // Walks the folder rel into tree: false when a stop came first.
  bool WalkInto(const std::string& rel, tree::Tree& tree) const {
    const int fd = Open(rel);
    EXPECT_GE(fd, 0) << rel;
    const bool whole = tree::Walk(fd, tree, tree::Hooks{});
    close(fd);
    return whole;
  }

  std::string root_;
};

// Every entry as PATH (TYPE) or PATH: MESSAGE, in walk order.
inline std::vector<std::string> Listing(const tree::Tree& tree) {
  std::vector<std::string> lines;
  for (const tree::Entry& e : tree.entries) {
    std::string line = tree.Path(e);
    if (e.outcome == tree::Outcome::Failed || e.outcome == tree::Outcome::Skipped) {
      line += ": " + e.message;
    } else if (e.kind == tree::Kind::Folder) {
      line += "/";
    }
    lines.push_back(line);
  }
  return lines;
}

}  // namespace rooms

#endif
