// POSIX names: a folder pair that differs only in case and a name that is not UTF-8; Windows has
// windows_tree_test.cpp.
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "downloader/inventory/file_inventory.h"
#include "platform/directory_walk.h"
#include "temp_tree.h"

namespace {

namespace fs = std::filesystem;
using inventory_test::exists_no_follow;
using inventory_test::TempTree;
using launcher::FileMap;

const std::string R = "\xEF\xBF\xBD";  // U+FFFD

// The files of a walk of dir in its order, by the inventory's rule: what is neither a folder nor a link.
std::vector<std::string> walked_files(const fs::path& dir) {
  using launcher::sys::EntryType;
  std::vector<std::string> names;
  launcher::sys::DirectoryWalk walk(dir);
  while (auto item = walk.next()) {
    if (*item && (*item)->type != EntryType::directory && (*item)->type != EntryType::link) {
      names.push_back(launcher::client_relative_path((*item)->path, dir));
    }
  }
  return names;
}

class ClientTree : public ::testing::Test {
 protected:
  void SetUp() override {
    tree.write("client/top.dat", "1");
    tree.write("client/Data/Things.dat", "2");
    tree.write("client/data/maps/world.otbm", "3");
    tree.write("client/caf\xE9.txt", "4");
    tree.make_dir("client/empty_folder");
    tree.write("outside/target.txt", "5");
    tree.write("outside/folder/inner.txt", "6");
    fs::create_symlink("../outside/target.txt", client() / "link_to_file");
    fs::create_symlink("../outside/folder", client() / "link_to_dir");
  }

  fs::path client() const { return tree / "client"; }

  void expect_links_and_targets_untouched() const {
    EXPECT_TRUE(fs::is_symlink(client() / "link_to_file"));
    EXPECT_TRUE(fs::is_symlink(client() / "link_to_dir"));
    EXPECT_TRUE(fs::exists(tree / "outside/target.txt"));
    EXPECT_TRUE(fs::exists(tree / "outside/folder/inner.txt"));
  }

  TempTree tree;
};

TEST_F(ClientTree, EmptyListDeletesEveryFileInWalkOrderAndKeepsFolders) {
  const std::vector<std::string> walk_order = walked_files(client());

  auto removed = launcher::remove_unlisted_files(client(), {});

  EXPECT_EQ(removed, walk_order);
  EXPECT_EQ(std::set<std::string>(removed.begin(), removed.end()),
            (std::set<std::string>{"top.dat", "Data/Things.dat", "data/maps/world.otbm", "caf" + R + ".txt"}));
  EXPECT_FALSE(exists_no_follow(client() / "top.dat"));
  EXPECT_FALSE(exists_no_follow(client() / "data/maps/world.otbm"));
  // Folders stay, also those emptied by the removal.
  EXPECT_TRUE(fs::is_directory(client() / "data/maps"));
  EXPECT_TRUE(fs::is_directory(client() / "Data"));
  EXPECT_TRUE(fs::is_directory(client() / "empty_folder"));
  expect_links_and_targets_untouched();
}

TEST_F(ClientTree, ListedNamesStayAndComparisonIsExact) {
  const FileMap keep = {
      {"top.dat", {1, "x"}},
      {"data/things.dat", {1, "x"}},  // differs from Data/Things.dat only in case
      {"data/maps/world.otbm", {1, "x"}},
      {"caf" + R + ".txt", {1, "x"}},  // the converted name keeps the non-UTF-8 file
      {"link_to_file", {1, "x"}},
      {"missing/file.txt", {1, "x"}},
  };
  auto removed = launcher::remove_unlisted_files(client(), keep);

  EXPECT_EQ(removed, (std::vector<std::string>{"Data/Things.dat"}));
  EXPECT_FALSE(exists_no_follow(client() / "Data/Things.dat"));
  EXPECT_TRUE(fs::exists(client() / "top.dat"));
  EXPECT_TRUE(fs::exists(client() / "data/maps/world.otbm"));
  EXPECT_TRUE(fs::exists(client() / "caf\xE9.txt"));
  expect_links_and_targets_untouched();
}

TEST_F(ClientTree, NonUtf8NameIsRemovedUnderItsConvertedName) {
  // The raw bytes are no key the manifest can hold; only the converted text counts.
  const FileMap keep = {{"top.dat", {}}, {"Data/Things.dat", {}}, {"data/maps/world.otbm", {}}, {"caf\xE9.txt", {}}};
  auto removed = launcher::remove_unlisted_files(client(), keep);
  EXPECT_EQ(removed, (std::vector<std::string>{"caf" + R + ".txt"}));
  EXPECT_FALSE(exists_no_follow(client() / "caf\xE9.txt"));
}

TEST_F(ClientTree, MissingFolderOrAFileAsRootRemovesNothing) {
  EXPECT_TRUE(launcher::remove_unlisted_files(tree / "missing", {}).empty());
  // A file given as the folder is not below itself.
  EXPECT_TRUE(launcher::remove_unlisted_files(client() / "top.dat", {}).empty());
  EXPECT_TRUE(fs::exists(client() / "top.dat"));
  // Nor is a link to a file given as the folder.
  EXPECT_TRUE(launcher::remove_unlisted_files(client() / "link_to_file", {}).empty());
  EXPECT_TRUE(fs::exists(tree / "outside/target.txt"));
}

}  // namespace
