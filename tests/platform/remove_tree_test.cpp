// The walk and the removal of a folder tree never enter a link: links to files
// and folders, and on Windows every reparse point (Wine gives a Unix link tag 0).
#include "platform/remove_tree.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "make_link.h"
#include "platform/directory_walk.h"
#include "test_files.h"
#include "under_wine.h"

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

  // A link to a folder and, where one can be made, a link to a file inside the
  // tree; skips when no folder link can be made.
  void make_links() {
    if (auto why = link(outside() / "folder", root() / "sub" / "folder-link")) GTEST_SKIP() << "no link here: " << *why;
    file_link_ = !link(outside() / "kept.txt", root() / "file-link");
  }

  std::optional<std::string> link(const fs::path& target, const fs::path& at) {
    auto why = make_link(target, at);
    if (!why) cleanups_.push_back(std::make_unique<testing_support::LinkCleanup>(at));
    return why;
  }

  void expect_outside_untouched() const {
    EXPECT_EQ(test_support::read_file(outside() / "kept.txt"), "outside");
    EXPECT_EQ(test_support::read_file(outside() / "folder" / "inner.txt"), "outside");
  }

  fs::path root() const { return scratch_.path() / "root"; }
  fs::path outside() const { return scratch_.path() / "outside"; }

  test_support::TempDir scratch_;
  std::vector<std::unique_ptr<testing_support::LinkCleanup>> cleanups_;  // before the scratch folder goes
  bool file_link_ = false;
};

// Wine removes no Unix link to a folder as a link: RemoveDirectoryW takes the
// target when it is empty. The removal stops with a text there instead.
void expect_removed_or_refused_under_wine(const Status& removed, const fs::path& gone) {
  if (testing_support::under_wine() && !removed) {
    EXPECT_NE(removed.error().find("a link that cannot be removed without its target"), std::string::npos)
        << removed.error();
    return;
  }
  ASSERT_TRUE(removed) << removed.error();
  EXPECT_FALSE(exists_no_follow(gone));
}

TEST_F(LinkTree, TheWalkReportsLinksAndNeverEntersThem) {
  make_links();
  if (IsSkipped()) return;
  std::set<std::string> seen;
  std::set<std::string> links;
  DirectoryWalk walk(root());
  while (auto item = walk.next()) {
    ASSERT_TRUE(*item) << item->error().message;
    const std::string name = (*item)->path.lexically_relative(root()).generic_string();
    seen.insert(name);
    if ((*item)->type == EntryType::link) links.insert(name);
  }
  EXPECT_TRUE(links.contains("sub/folder-link"));
  EXPECT_EQ(links.contains("file-link"), file_link_);
  EXPECT_FALSE(seen.contains("sub/folder-link/inner.txt")) << "the walk went through a folder link";
}

TEST_F(LinkTree, RemovesTheTreeAndLinksAsLinks) {
  make_links();
  if (IsSkipped()) return;
  expect_removed_or_refused_under_wine(remove_tree(root()), root());
  expect_outside_untouched();
}

TEST_F(LinkTree, RemovesTheTreeWithoutLinks) {
  ASSERT_TRUE(remove_tree(root()));
  EXPECT_FALSE(exists_no_follow(root()));
  EXPECT_TRUE(remove_tree(root())) << "a missing folder is nothing to remove";
}

TEST_F(LinkTree, ARootThatIsALinkGoesAsALink) {
  const fs::path root_link = scratch_.path() / "root-link";
  if (auto why = link(outside() / "folder", root_link)) GTEST_SKIP() << "no link here: " << *why;
  expect_removed_or_refused_under_wine(remove_tree(root_link), root_link);
  expect_outside_untouched();
}

}  // namespace
}  // namespace launcher::sys
