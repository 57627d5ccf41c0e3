#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <iostream>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "downloader/inventory/file_inventory.h"
#include "temp_tree.h"
#include "unprivileged_scenario.h"

namespace inventory_test {

namespace {

namespace fs = std::filesystem;

constexpr uid_t NOBODY = 65534;
constexpr int CANNOT_SWITCH_USER = 77;
constexpr int CANNOT_START = 78;

constexpr int SIBLINGS = 10;

// client/ok.txt, a file nobody may read, a folder nobody may open, folders
// beside it (some of which the walk meets after the closed one, in whatever
// order the file system gives), and a file in a folder nobody may write.
fs::path build_locked_tree(const TempTree& tree, bool give_to_nobody) {
  fs::path client = tree / "client";
  tree.write("client/ok.txt", "abc");
  tree.write("client/locked.txt", "abc");
  tree.write("client/closed/inner.txt", "abc");
  for (int i = 0; i < SIBLINGS; ++i) tree.write("client/after" + std::to_string(i) + "/zz.txt", "abc");
  tree.write("client/sealed/stuck.txt", "abc");
  if (give_to_nobody) {
    ::chmod(tree.root().c_str(), 0755);
    for (const auto& entry : fs::recursive_directory_iterator(tree.root())) {
      ::lchown(entry.path().c_str(), NOBODY, NOBODY);
    }
    ::lchown(tree.root().c_str(), NOBODY, NOBODY);
  }
  ::chmod((client / "locked.txt").c_str(), 0);
  ::chmod((client / "closed").c_str(), 0);
  ::chmod((client / "sealed").c_str(), 0555);
  return client;
}

void check(bool held, const std::string& what, int& failures) {
  if (held) return;
  std::cerr << "unprivileged scenario: " << what << '\n';
  ++failures;
}

}  // namespace

int run_unprivileged_scenario(const fs::path& client) {
  int failures = 0;
  const launcher::ManifestEntry abc{3, "900150983cd24fb0d6963f7d28e17f72"};

  // Unreadable file and unopenable folder are left out; the rest is scanned.
  launcher::FileMap expected_inventory{{"ok.txt", abc}, {"sealed/stuck.txt", abc}};
  std::set<std::string> expected_removed{"ok.txt", "locked.txt"};
  for (int i = 0; i < SIBLINGS; ++i) {
    std::string sibling = "after" + std::to_string(i) + "/zz.txt";
    expected_inventory.emplace(sibling, abc);
    expected_removed.insert(sibling);
  }
  launcher::FileMap inventory = launcher::scan_files(client);
  check(inventory == expected_inventory,
        "scan should list ok.txt, the siblings' files and sealed/stuck.txt only, listed " +
            std::to_string(inventory.size()),
        failures);

  // The file in the read-only folder stays and is not reported; the others go.
  auto removed = launcher::remove_unlisted_files(client, {});
  check(std::set<std::string>(removed.begin(), removed.end()) == expected_removed,
        "removal should report ok.txt, locked.txt and the siblings' files, reported " + std::to_string(removed.size()),
        failures);
  check(fs::exists(client / "sealed/stuck.txt"), "sealed/stuck.txt should stay", failures);
  return failures == 0 ? 0 : 1;
}

namespace {

TEST(UnprivilegedScan, LockedFilesAndFoldersAreSkipped) {
  TempTree tree;
  if (::geteuid() != 0) {
    fs::path client = build_locked_tree(tree, false);
    EXPECT_EQ(run_unprivileged_scenario(client), 0);
    ::chmod((client / "closed").c_str(), 0755);
    EXPECT_TRUE(fs::exists(client / "closed/inner.txt"));
    return;
  }

  fs::path client = build_locked_tree(tree, true);
  std::string self = fs::read_symlink("/proc/self/exe").string();
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(NOBODY) != 0 || ::setuid(NOBODY) != 0) ::_exit(CANNOT_SWITCH_USER);
    ::execl(self.c_str(), self.c_str(), UNPRIVILEGED_SCENARIO_FLAG, client.c_str(), static_cast<char*>(nullptr));
    ::_exit(CANNOT_START);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the unprivileged run crashed";
  if (WEXITSTATUS(status) == CANNOT_SWITCH_USER) GTEST_SKIP() << "cannot switch to an unprivileged user here";
  if (WEXITSTATUS(status) == CANNOT_START) GTEST_SKIP() << "an unprivileged user cannot start " << self;
  EXPECT_EQ(WEXITSTATUS(status), 0) << "see the scenario's messages above";
  // The folder nobody could open was not walked into, so nothing in it went.
  EXPECT_TRUE(fs::exists(client / "closed/inner.txt"));
}

}  // namespace

}  // namespace inventory_test
