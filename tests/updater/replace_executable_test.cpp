// Replacing the executable: all of it or nothing, with its mode kept and no stray files beside it.
#include <gtest/gtest.h>

#include "framework/platform/os.h"
#include "test_files.h"

namespace launcher::fw::os {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::write_file;

std::size_t entries_in(const fs::path& folder) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

TEST(ReplaceExecutable, PutsTheNewBytesInPlaceWithTheOldMode) {
  test_support::TempDir dir;
  const auto bin = dir.path() / "bin";
  const auto executable = bin / "launcher";
  write_file(executable, "old");
  fs::permissions(executable, fs::perms(0750));
  write_file(dir.path() / "new", std::string(300000, 'n'));
  fs::permissions(dir.path() / "new", fs::perms(0600));

  ASSERT_TRUE(replace_executable(executable, dir.path() / "new"));
  EXPECT_EQ(read_file(executable), std::string(300000, 'n'));
  EXPECT_EQ(fs::status(executable).permissions(), fs::perms(0750));
  EXPECT_EQ(entries_in(bin), 1u);
}

TEST(ReplaceExecutable, AFailedStepLeavesTheOldFileAndNothingElse) {
  test_support::TempDir dir;
  const auto bin = dir.path() / "bin";
  const auto executable = bin / "launcher";
  write_file(executable, "old");
  write_file(dir.path() / "new", "new");
  // A folder cannot be renamed over, so the last step fails after the copy was written.
  const auto occupied = bin / "occupied";
  write_file(occupied / "inside", "x");

  struct Case {
    const char* name;
    fs::path target, replacement;
  };
  for (const auto& c : {Case{"replacement missing", executable, dir.path() / "absent"},
                        Case{"executable missing", bin / "absent", dir.path() / "new"},
                        Case{"rename refused", occupied, dir.path() / "new"}}) {
    EXPECT_FALSE(replace_executable(c.target, c.replacement)) << c.name;
    EXPECT_EQ(read_file(executable), "old") << c.name;
    EXPECT_EQ(read_file(occupied / "inside"), "x") << c.name;
    EXPECT_EQ(entries_in(bin), 2u) << c.name;  // no copy left behind
  }
}

TEST(FileLock, OneHolderAtATimeAndTheFileGoesWithIt) {
  test_support::TempDir dir;
  const auto path = dir.path() / "update-1.lock";
  {
    auto held = FileLock::create(path);
    ASSERT_TRUE(held) << held.error();
    EXPECT_TRUE(fs::exists(path));
    EXPECT_FALSE(FileLock::create(path));          // the name is taken
    EXPECT_FALSE(FileLock::take_abandoned(path));  // and held
  }
  EXPECT_FALSE(fs::exists(path));
  EXPECT_FALSE(FileLock::take_abandoned(path));  // nothing to take

  // Left by a process that ended: free to take, once.
  write_file(path, "");
  {
    auto taken = FileLock::take_abandoned(path);
    ASSERT_TRUE(taken);
    EXPECT_FALSE(FileLock::take_abandoned(path));
  }
  EXPECT_FALSE(fs::exists(path));
}

}  // namespace
}  // namespace launcher::fw::os
