// The walk and the removal of a folder tree never enter a link: links to files
// and folders, and on Windows every reparse point (Wine gives a Unix link tag 0).
#include "platform/remove_tree.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "make_link.h"
#include "platform/directory_walk.h"
#include "test_files.h"

namespace launcher::sys {
namespace {

namespace fs = std::filesystem;
using testing_support::make_link;

bool exists_no_follow(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

void write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

class LinkTree : public ::testing::Test {
 protected:
  void SetUp() override {
    write(outside() / "kept.txt", "outside");
    write(outside() / "folder" / "inner.txt", "outside");
    write(root() / "a.txt", "a");
    write(root() / "sub" / "deep" / "b.txt", "b");
    fs::create_directories(root() / "empty");
    fs::permissions(root() / "sub" / "deep" / "b.txt",
                    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);  // read-only on Windows too
  }

  void TearDown() override {
    std::error_code ec;  // the scratch folder then goes whole, also on Windows
    fs::permissions(root() / "sub" / "deep" / "b.txt", fs::perms::owner_write, fs::perm_options::add, ec);
  }

  // A link to a file and one to a folder inside the tree; skips when none can be made.
  void make_links() {
    for (const auto& [target, link] : {std::pair{outside() / "kept.txt", root() / "file-link"},
                                       std::pair{outside() / "folder", root() / "sub" / "folder-link"}}) {
      if (auto why = make_link(target, link)) GTEST_SKIP() << "no link here: " << *why;
    }
  }

  void expect_outside_untouched() const {
    EXPECT_EQ(test_support::read_file(outside() / "kept.txt"), "outside");
    EXPECT_EQ(test_support::read_file(outside() / "folder" / "inner.txt"), "outside");
  }

  fs::path root() const { return scratch_.path() / "root"; }
  fs::path outside() const { return scratch_.path() / "outside"; }

  test_support::TempDir scratch_;
};

TEST_F(LinkTree, TheWalkReportsLinksAndNeverEntersThem) {
  make_links();
  if (IsSkipped()) return;
  std::set<std::string> seen;
  std::set<std::string> links;
  DirectoryWalk walk(root());
  while (auto item = walk.next()) {
    ASSERT_TRUE(*item) << item->error().message;
    const std::string name = fs::relative((*item)->path, root()).generic_string();
    seen.insert(name);
    if ((*item)->type == EntryType::link) links.insert(name);
  }
  EXPECT_EQ(links, (std::set<std::string>{"file-link", "sub/folder-link"}));
  EXPECT_FALSE(seen.contains("sub/folder-link/inner.txt")) << "the walk went through a folder link";
}

TEST_F(LinkTree, RemovesTheTreeAndLinksAsLinks) {
  make_links();
  if (IsSkipped()) return;
  ASSERT_TRUE(remove_tree(root()));
  EXPECT_FALSE(exists_no_follow(root()));
  expect_outside_untouched();
}

TEST_F(LinkTree, RemovesTheTreeWithoutLinks) {
  ASSERT_TRUE(remove_tree(root()));
  EXPECT_FALSE(exists_no_follow(root()));
  EXPECT_TRUE(remove_tree(root())) << "a missing folder is nothing to remove";
}

TEST_F(LinkTree, ARootThatIsALinkGoesAsALink) {
  const fs::path root_link = scratch_.path() / "root-link";
  if (auto why = make_link(outside() / "folder", root_link)) GTEST_SKIP() << "no link here: " << *why;
  ASSERT_TRUE(remove_tree(root_link));
  EXPECT_FALSE(exists_no_follow(root_link));
  expect_outside_untouched();
}

}  // namespace
}  // namespace launcher::sys
