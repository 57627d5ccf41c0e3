// Paths beyond MAX_PATH on Windows: the long form names what the plain path
// names, and every file call of the platform layer reaches a tree deeper than
// 260 characters.
#include "platform/windows/long_path.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/directory_walk.h"
#include "platform/file_access.h"
#include "platform/output_folder.h"

namespace launcher::sys {
namespace {

namespace fs = std::filesystem;

// Returns the current folder with a trailing backslash, the prefix expected on a relative path.
// 32768 wide characters fits the longest path Windows allows, and the resize keeps only the length
// GetCurrentDirectoryW reports.
std::wstring working_folder() {
  std::wstring text(32768, L'\0');
  text.resize(GetCurrentDirectoryW(static_cast<DWORD>(text.size()), text.data()));
  if (!text.ends_with(L'\\')) text += L'\\';
  return text;
}

TEST(LongPath, NamesWhatThePlainPathNames) {
  const std::wstring deep = L"C:\\" + std::wstring(300, L'x') + L"\\file.bin";
  struct Case {
    std::wstring given;
    std::wstring expected;
  };
  const std::vector<Case> cases{
      {L"C:\\games\\brenv\\a.dll", L"\\\\?\\C:\\games\\brenv\\a.dll"},
      {L"C:/games/brenv/./data/../a.dll", L"\\\\?\\C:\\games\\brenv\\a.dll"},
      {L"C:\\games\\trailing. ", L"\\\\?\\C:\\games\\trailing"},
      {L"C:\\", L"\\\\?\\C:\\"},
      {deep, L"\\\\?\\" + deep},
      {L"\\\\server\\share\\brenv\\a.dll", L"\\\\?\\UNC\\server\\share\\brenv\\a.dll"},
      {L"sub\\a.dll", L"\\\\?\\" + working_folder() + L"sub\\a.dll"},
      {L"\\\\?\\C:\\kept\\as\\it\\is\\..", L"\\\\?\\C:\\kept\\as\\it\\is\\.."},
      {L"\\\\.\\pipe\\brenvik", L"\\\\.\\pipe\\brenvik"},
      {L"\\??\\C:\\nt", L"\\??\\C:\\nt"},
      {L"", L""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(long_path(fs::path(c.given)), c.expected) << fs::path(c.given).string();
  }
}

TEST(LongPath, LeavesADeviceNameADevice) {
  const std::wstring nul = long_path(fs::path(L"NUL"));
  EXPECT_TRUE(nul.starts_with(L"\\\\.\\")) << fs::path(nul).string();
  EXPECT_TRUE(nul.ends_with(L"NUL")) << fs::path(nul).string();
}

// A folder chain well beyond MAX_PATH under the temporary folder, removed
// through the platform layer itself (std::filesystem's removal stops at
// MAX_PATH in this build).
class DeepTree : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("long_path_" + std::to_string(GetCurrentProcessId()) + "_" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Each name is 48 characters ("level_", a digit, "_" and 40 letters), so deep_ is 8 * 48 + 7 =
    // 391 characters and root_/deep_ alone exceeds MAX_PATH.
    for (int i = 0; i < 8; ++i)
      names_.push_back("level_" + std::to_string(i) + "_" + std::string(40, static_cast<char>('a' + i)));
    for (const auto& name : names_) deep_ /= name;
    ASSERT_GT((root_ / deep_ / "client.dll").native().size(), 400u);
  }

  // Files are removed as the walk finds them. Folders are collected and removed longest path
  // first, so each child goes before its parent, and RemoveDirectoryW is given the long form.
  void TearDown() override {
    std::vector<fs::path> folders;
    DirectoryWalk walk(root_);
    while (auto item = walk.next()) {
      // Walk errors are skipped so cleanup continues as far as it can.
      if (!*item) continue;
      if ((*item)->type == EntryType::directory) {
        folders.push_back((*item)->path);
      } else {
        (void)remove_file((*item)->path);
      }
    }
    folders.push_back(root_);
    std::sort(folders.begin(), folders.end(),
              [](const fs::path& a, const fs::path& b) { return a.native().size() > b.native().size(); });
    for (const auto& folder : folders) RemoveDirectoryW(long_path(folder).c_str());
    EXPECT_EQ(GetFileAttributesW(long_path(root_).c_str()), INVALID_FILE_ATTRIBUTES) << "the deep tree stayed";
  }

  // The folder chain, entered one name at a time as the extraction does.
  OutputFolder open_deep(const OutputFolder& top) const {
    // On the first name that fails, it records the failure and returns the deepest folder reached,
    // so the caller's path check fails instead of the test crashing.
    OutputFolder folder = top;
    for (const auto& name : names_) {
      auto child = folder.open_child(name);
      EXPECT_TRUE(child) << child.error();
      if (!child) return folder;
      folder = std::move(*child);
    }
    return folder;
  }

  // Writes into a pending file and commits it under name, so a second call replaces the first
  // file. The first error from create, write or commit is returned.
  static Status write_and_commit(const OutputFolder& folder, const std::string& name, const std::string& text) {
    auto file = folder.create_pending();
    if (!file) return fail(file.error());
    if (auto put = file->write(std::as_bytes(std::span(text.data(), text.size()))); !put) return put;
    return file->commit(name);
  }

  // Reads in 256-byte pieces until read returns 0; a read error also ends the loop. An open
  // failure becomes the returned text, so a mismatch shows the reason.
  static std::string read_all(const fs::path& path) {
    auto file = InputFile::open(path);
    if (!file) return "unreadable: " + file.error();
    std::string text;
    std::byte buffer[256];
    while (auto got = file->read(buffer)) {
      if (*got == 0) break;
      text.append(reinterpret_cast<const char*>(buffer), *got);
    }
    return text;
  }

  fs::path root_;
  std::vector<std::string> names_;
  fs::path deep_;
};

TEST_F(DeepTree, IsWrittenReadWalkedAndRemoved) {
  // The root itself beyond MAX_PATH too: a launcher that lives deep.
  auto top = OutputFolder::open_root(root_ / deep_);
  ASSERT_TRUE(top) << top.error();
  const OutputFolder folder = open_deep(*top);
  // deep_ appears twice, once in the root and once in the chain opened inside it, so the file path
  // is well over 780 characters.
  const fs::path file = root_ / deep_ / deep_ / "client.dll";
  ASSERT_EQ(folder.path(), file.parent_path());

  ASSERT_TRUE(write_and_commit(folder, "client.dll", "first"));
  ASSERT_TRUE(write_and_commit(folder, "client.dll", "second")) << "a file beyond MAX_PATH is replaced";
  EXPECT_EQ(read_all(file), "second");
  {
    auto random = RandomAccessFile::open(file);
    ASSERT_TRUE(random) << random.error();
    // 6 is the length of "second", so RandomAccessFile sees the replaced content.
    EXPECT_EQ(random->size(), 6u);
  }
  auto info = folder.inspect("client.dll");
  ASSERT_TRUE(info) << info.error();
  EXPECT_EQ(info->kind, NameInfo::file);

  std::set<fs::path> files;
  DirectoryWalk walk(root_);
  while (auto item = walk.next()) {
    ASSERT_TRUE(*item) << (*item).error().message;
    if ((*item)->type == EntryType::file) files.insert((*item)->path);
  }
  EXPECT_EQ(files, std::set<fs::path>{file}) << "the walk reports the plain path, and no pending file is left";

  Status removed = remove_file(file);
  ASSERT_TRUE(removed) << removed.error();
  EXPECT_EQ(GetFileAttributesW(long_path(file).c_str()), INVALID_FILE_ATTRIBUTES);
  // names_[0] holds names_[1], which holds the rest of the chain, so removing names_[1] as an
  // empty folder must fail.
  auto parent = top->open_child(names_[0]);
  ASSERT_TRUE(parent) << parent.error();
  EXPECT_FALSE(parent->remove_empty_folder(names_[1])) << "a folder that still holds folders stays";
}

}  // namespace
}  // namespace launcher::sys
