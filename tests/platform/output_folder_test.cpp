// Files written new and renamed into place: links are replaced or refused,
// never written through, and nothing of an abandoned file is left behind.
#include "platform/output_folder.h"

#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>
#endif

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/path_syntax.h"

namespace launcher::sys {
namespace {

namespace fs = std::filesystem;

class OutputFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("output_folder_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "root");
    fs::create_directories(dir_ / "outside");
    std::ofstream(dir_ / "outside" / "kept.txt") << "outside";
  }
  void TearDown() override { fs::remove_all(dir_); }

  static std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  std::vector<std::string> names_in_root() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_ / "root")) names.push_back(entry.path().filename().string());
    return names;
  }

  Status write_and_commit(const OutputFolder& folder, const std::string& name, const std::string& text) {
    auto file = folder.create_pending();
    if (!file) return fail(file.error());
    if (auto put = file->write(std::as_bytes(std::span(text.data(), text.size()))); !put) return put;
    return file->commit(name);
  }

  fs::path dir_;
};

TEST_F(OutputFolderTest, ReplacesLinksAtTheNameAndNeverEntersAFolderLink) {
  auto root = OutputFolder::open_root(dir_ / "root");
  ASSERT_TRUE(root) << root.error();
  try {
    fs::create_symlink(dir_ / "outside" / "kept.txt", dir_ / "root" / "file-link");
    fs::create_hard_link(dir_ / "outside" / "kept.txt", dir_ / "root" / "hard-link");
    fs::create_directory_symlink(dir_ / "outside", dir_ / "root" / "folder-link");
  } catch (const fs::filesystem_error& e) {
    GTEST_SKIP() << "links cannot be made here (Windows without the right to make them): " << e.what();
  }

  for (const char* name : {"file-link", "hard-link"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(write_and_commit(*root, name, "new"));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir_ / "root" / name)));
    EXPECT_EQ(read(dir_ / "root" / name), "new");
  }
  auto through = root->open_child("folder-link");
  ASSERT_FALSE(through);
  EXPECT_EQ(through.error().code, OsErrorCode::link_not_followed);
  EXPECT_EQ(through.error().text, LINK_NOT_FOLLOWED);
  EXPECT_EQ(read(dir_ / "outside" / "kept.txt"), "outside");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "outside"), fs::directory_iterator()), 1);
}

TEST_F(OutputFolderTest, AnAbandonedOrFailedFileLeavesNothing) {
  auto root = OutputFolder::open_root(dir_ / "root");
  ASSERT_TRUE(root) << root.error();
  {
    auto file = root->create_pending();
    ASSERT_TRUE(file) << file.error();
    ASSERT_TRUE(file->write(std::as_bytes(std::span("partial", 7))));
  }
  fs::create_directory(dir_ / "root" / "a-folder");
  EXPECT_FALSE(write_and_commit(*root, "a-folder", "cannot replace a folder"));
  EXPECT_EQ(names_in_root(), std::vector<std::string>{"a-folder"}) << "temporary files were left behind";
}

TEST_F(OutputFolderTest, ChildFoldersAreMadeOnceAndToldApart) {
  auto root = OutputFolder::open_root(dir_ / "root");
  ASSERT_TRUE(root) << root.error();
  bool created = false;
  ASSERT_TRUE(root->open_child("sub", &created));
  EXPECT_TRUE(created);
  ASSERT_TRUE(root->open_child("sub", &created));
  EXPECT_FALSE(created);
  std::ofstream(dir_ / "root" / "plain") << "x";
  EXPECT_FALSE(root->open_child("plain"));
}

// Where a name lands when it is taken alone: for "Z:name" the current folder of drive Z:.
fs::path taken_alone(const fs::path& name) {
#if defined(_WIN32)
  wchar_t full[MAX_PATH];
  const DWORD length = GetFullPathNameW(name.c_str(), MAX_PATH, full, nullptr);
  if (length == 0 || length >= MAX_PATH) return {};
  return fs::path(std::wstring(full, length));
#else
  return fs::absolute(name);
#endif
}

// A name that holds a drive is joined as a name in the folder: on Windows it
// never takes the path to that drive's current folder.
TEST_F(OutputFolderTest, ANameWithADriveNeverLeavesTheFolder) {
  auto root = OutputFolder::open_root(dir_ / "root");
  ASSERT_TRUE(root) << root.error();
  const std::string tag = "brenvik-join-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed());
  for (const std::string drive : {"C:", "Z:"}) {
    const fs::path folder = drive + tag;
    const fs::path file = drive + tag + ".txt";
    const fs::path places[] = {taken_alone(folder), taken_alone(file)};
    if (auto child = root->open_child(folder)) {
      EXPECT_EQ(child->path().parent_path(), root->path()) << child->path();
    }
    (void)write_and_commit(*root, file.string(), "x");
    for (const fs::path& place : places) {
      std::error_code ec;
      const bool escaped =
          !place.empty() && !place.native().starts_with(root->path().native()) && fs::exists(place, ec);
      EXPECT_FALSE(escaped) << "written outside the folder: " << place;
      if (escaped) fs::remove(place, ec);  // the fault's own leftover
    }
    // Through the folder: std::filesystem's own removal of the test folder would join these names with "/".
    (void)remove_file(paths::join_component(root->path(), file));
    (void)root->remove_empty_folder(folder);
  }
}

#ifdef _WIN32
// NTFS refuses to rename over a file with the read-only mark ("Access is
// denied"); Wine does not, so there this shows only that the mark is handled.
TEST_F(OutputFolderTest, ReplacesAReadOnlyFileAndKeepsTheMarkWhenTheRenameFails) {
  auto root = OutputFolder::open_root(dir_ / "root");
  ASSERT_TRUE(root) << root.error();
  const fs::path installed = dir_ / "root" / "client.dll";
  std::ofstream(installed) << "old";
  ASSERT_TRUE(SetFileAttributesW(installed.c_str(), FILE_ATTRIBUTE_READONLY));

  Status replaced = write_and_commit(*root, "client.dll", "new");
  ASSERT_TRUE(replaced) << replaced.error();
  EXPECT_EQ(read(installed), "new");
  EXPECT_EQ(GetFileAttributesW(installed.c_str()) & FILE_ATTRIBUTE_READONLY, 0u) << "the new file has no mark";

  // Held open without delete sharing, the file cannot be replaced: it stays as it was, mark and all.
  ASSERT_TRUE(SetFileAttributesW(installed.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE));
  HANDLE held = CreateFileW(installed.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(write_and_commit(*root, "client.dll", "newer"));
  CloseHandle(held);
  EXPECT_EQ(read(installed), "new");
  EXPECT_EQ(GetFileAttributesW(installed.c_str()), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE);
  EXPECT_EQ(names_in_root(), std::vector<std::string>{"client.dll"}) << "the refused file was left behind";
  SetFileAttributesW(installed.c_str(), FILE_ATTRIBUTE_NORMAL);
}
#endif

}  // namespace
}  // namespace launcher::sys
