// The inventory on Windows: UTF-16 names, read-only files, and reparse points that stand for links.
#include <windows.h>

#include <fstream>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "downloader/inventory/file_inventory.h"
#include "make_link.h"
#include "temp_tree.h"
#include "under_wine.h"

namespace {

namespace fs = std::filesystem;
using inventory_test::exists_no_follow;
using inventory_test::TempTree;
using launcher::FileMap;

// The digest the scan is expected to report for a file holding the three bytes abc; most files in
// the tree get that content, so one constant serves them.
const char* ABC_MD5 = "900150983cd24fb0d6963f7d28e17f72";

// Takes every write bit away through std::filesystem, which on Windows sets the read-only
// attribute; the assertion reads that attribute back so that the clean-up test really meets
// read-only files.
void make_read_only(const fs::path& path) {
  fs::permissions(path, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  ASSERT_NE(GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_READONLY, 0u) << path;
}

class WindowsTree : public ::testing::Test {
 protected:
  void SetUp() override {
    tree.write("client/top.dat", "abc");
    tree.write("client/data/maps/world.otbm", "abc");
    // The name goes in as UTF-16, so it reaches the file system without a narrow code page in
    // between; UNICODE_NAME below holds the name the scan should report for it.
    write_wide(L"client\\caf\u00e9 \u4e16\u754c.txt", "abc");
    make_read_only(tree.write("client/unlisted/old.dll", "stale"));
    make_read_only(tree.write("client/locked.txt", "abc"));
  }

  fs::path client() const { return tree / "client"; }

  // Parent folders are made first because opening the stream does not create them; the stream is
  // binary so the contents land byte for byte.
  void write_wide(const std::wstring& relative, std::string_view contents) const {
    const fs::path path = tree.root() / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << contents;
  }

  TempTree tree;
};

const std::string UNICODE_NAME = "caf\xC3\xA9 \xE4\xB8\x96\xE7\x95\x8C.txt";

// Checks per expected name so that a failure names the missing path, while the size check catches
// any extra entry; nested names use forward slashes.
TEST_F(WindowsTree, ScanGivesUtf8NamesWithSlashes) {
  const FileMap expected = {
      {"top.dat", {3, ABC_MD5}},    {"data/maps/world.otbm", {3, ABC_MD5}},
      {UNICODE_NAME, {3, ABC_MD5}}, {"unlisted/old.dll", {5, "36f34fd8319cf30f8e132ef294c616af"}},
      {"locked.txt", {3, ABC_MD5}},
  };
  const FileMap scanned = launcher::scan_files(client());
  EXPECT_EQ(scanned.size(), expected.size());
  for (const auto& [name, entry] : expected) {
    auto found = scanned.find(name);
    ASSERT_NE(found, scanned.end()) << name;
    EXPECT_EQ(found->second, entry) << name;
  }
}

TEST_F(WindowsTree, CleanUpRemovesUnlistedReadOnlyFilesAndKeepsListedOnes) {
  // Only the paths matter here, so the entries stay empty; everything else in the client folder is
  // unlisted.
  const FileMap keep = {{"top.dat", {}}, {"data/maps/world.otbm", {}}, {UNICODE_NAME, {}}};
  auto removed = launcher::remove_unlisted_files(client(), keep);
  EXPECT_EQ(std::set<std::string>(removed.begin(), removed.end()),
            (std::set<std::string>{"unlisted/old.dll", "locked.txt"}));
  EXPECT_FALSE(exists_no_follow(client() / "unlisted/old.dll")) << "a read-only file survived the clean-up";
  EXPECT_FALSE(exists_no_follow(client() / "locked.txt"));
  // The file in unlisted is gone, but its folder remains.
  EXPECT_TRUE(fs::is_directory(client() / "unlisted")) << "folders stay";
  EXPECT_TRUE(fs::exists(client() / "top.dat"));
  // Finding the file by its UTF-16 name shows that the UTF-8 key in keep matched it.
  EXPECT_TRUE(fs::exists(client() / L"caf\u00e9 \u4e16\u754c.txt"));
}

TEST_F(WindowsTree, LinksAreNeitherListedNorFollowedNorRemoved) {
  tree.write("outside/target.txt", "never listed");
  tree.write("outside/folder/inner.txt", "never listed");
  const DWORD unprivileged = 0x2;  // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE, developer mode
  const fs::path file_link = client() / "link_to_file";
  const fs::path folder_link = client() / "link_to_dir";
  const bool made = CreateSymbolicLinkW(file_link.c_str(), (tree / "outside/target.txt").c_str(), unprivileged) &&
                    CreateSymbolicLinkW(folder_link.c_str(), (tree / "outside/folder").c_str(),
                                        SYMBOLIC_LINK_FLAG_DIRECTORY | unprivileged);
  // A successful call is not enough: the attribute tells a real reparse point from a link call
  // that made none.
  const DWORD attributes = GetFileAttributesW(file_link.c_str());
  const bool reparse_points =
      made && attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  // The Wine check comes before the one on made, because there the calls can succeed without
  // making a reparse point.
  if (!reparse_points && launcher::testing_support::under_wine()) {
    GTEST_SKIP() << "Wine's symbolic links are stubs: CreateSymbolicLinkW makes no reparse point";
  }
  if (!made) GTEST_SKIP() << "this account may not create symbolic links (developer mode is off)";
  ASSERT_TRUE(reparse_points);

  const launcher::FileMap listed = launcher::scan_files(client());
  EXPECT_FALSE(listed.contains("link_to_file"));
  EXPECT_FALSE(listed.contains("link_to_dir/inner.txt"));
  // With nothing listed, the removal would delete every file it walks, so the surviving links and
  // targets show that it neither entered the folder link nor deleted either link.
  launcher::remove_unlisted_files(client(), {});
  EXPECT_TRUE(exists_no_follow(file_link));
  EXPECT_TRUE(exists_no_follow(folder_link));
  EXPECT_TRUE(fs::exists(tree / "outside/target.txt"));
  EXPECT_TRUE(fs::exists(tree / "outside/folder/inner.txt"));
}

// A reparse point of a tag the walk does not know is a link too: Wine gives a
// Unix link tag 0, and the clean-up must not delete what lies behind it.
TEST_F(WindowsTree, ReparsePointsOfAnyTagAreNeitherListedNorFollowedNorRemoved) {
  tree.write("outside/folder/inner.txt", "never listed");
  if (auto why = launcher::testing_support::make_link(tree / "outside/folder", client() / "link_to_dir")) {
    GTEST_SKIP() << "no link here: " << *why;
  }
  const launcher::testing_support::LinkCleanup cleanup(client() / "link_to_dir");
  EXPECT_FALSE(launcher::scan_files(client()).contains("link_to_dir/inner.txt"));
  launcher::remove_unlisted_files(client(), {});
  EXPECT_TRUE(fs::exists(tree / "outside/folder/inner.txt")) << "the clean-up deleted a file behind a link";
  EXPECT_TRUE(exists_no_follow(client() / "link_to_dir"));
}

}  // namespace
