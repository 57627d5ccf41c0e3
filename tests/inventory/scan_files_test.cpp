#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "downloader/inventory/file_inventory.h"
#include "downloader/inventory/file_inventory_probe.h"
#include "file_digest.h"
#include "temp_tree.h"

namespace {

namespace fs = std::filesystem;
using inventory_test::TempTree;
using launcher::FileMap;

const std::string R = "\xEF\xBF\xBD";  // U+FFFD

#if !defined(_WIN32)
const char* EMPTY_MD5 = "d41d8cd98f00b204e9800998ecf8427e";

// A client folder with nested files, an empty file, odd names, links of every
// kind and a FIFO, beside a folder that only a link leads to. (The Windows
// counterpart, with reparse points and UTF-16 names, is windows_tree_test.cpp.)
class MixedTree : public ::testing::Test {
 protected:
  void SetUp() override {
    tree.write("client/empty.bin", "");
    tree.write("client/abc.txt", "abc");
    tree.write("client/data/maps/world.otbm", std::string(1000000, 'a'));
    tree.make_dir("client/data/empty_folder");
    tree.write("client/odd\\name.txt", "message digest");
    tree.write("client/caf\xE9.txt", "abc");
    tree.write("outside/hidden.txt", "never listed");
    fs::create_symlink("abc.txt", client() / "link_to_file");
    fs::create_symlink("../outside", client() / "link_to_dir");
    fs::create_symlink("nowhere", client() / "dangling");
    ASSERT_EQ(::mkfifo((client() / "pipe").c_str(), 0644), 0);
  }

  fs::path client() const { return tree / "client"; }

  TempTree tree;
};

TEST_F(MixedTree, TheWalkTakesFilesAndTheFifoButNoFolderAndNoLink) {
  // The FIFO is neither a folder nor a link, so the walk takes it: the scan fails to hash it, the removal removes it.
  const auto removed = launcher::remove_unlisted_files(client(), {});
  EXPECT_EQ(std::multiset<std::string>(removed.begin(), removed.end()),
            (std::multiset<std::string>{"empty.bin", "abc.txt", "data/maps/world.otbm", "odd/name.txt",
                                        "caf" + R + ".txt", "pipe"}));
  EXPECT_TRUE(fs::is_symlink(client() / "link_to_file"));
  EXPECT_TRUE(fs::is_symlink(client() / "link_to_dir"));
  EXPECT_TRUE(fs::is_symlink(client() / "dangling"));
  EXPECT_TRUE(fs::exists(tree / "outside/hidden.txt"));
  EXPECT_TRUE(fs::is_directory(client() / "data/empty_folder"));
}

TEST_F(MixedTree, ScanHashesEveryReadableFileOnce) {
  const FileMap expected = {
      {"empty.bin", {0, EMPTY_MD5}},
      {"abc.txt", {3, "900150983cd24fb0d6963f7d28e17f72"}},
      {"data/maps/world.otbm", {1000000, "7707d6ae4e027c70eea2a935c2296f21"}},
      {"odd/name.txt", {14, "f96b697d7cb7938d525a2f31aaf161d0"}},
      {"caf" + R + ".txt", {3, "900150983cd24fb0d6963f7d28e17f72"}},
  };
  EXPECT_EQ(launcher::scan_files(client()), expected);
  // The same through a link to the client folder: the folder itself may live elsewhere.
  fs::create_symlink(client(), tree / "client_link");
  EXPECT_EQ(launcher::scan_files(tree / "client_link"), expected);
}

TEST_F(MixedTree, ScanOfMissingFolderOrOfAFileIsEmpty) {
  EXPECT_TRUE(launcher::scan_files(tree / "missing").empty());
  EXPECT_TRUE(launcher::scan_files(client() / "abc.txt").empty());
  EXPECT_TRUE(launcher::scan_files(client() / "dangling").empty());
  EXPECT_TRUE(launcher::scan_files(tree.make_dir("empty")).empty());
}

#endif

// Installs a probe hook for one test.
class HookGuard {
 public:
  explicit HookGuard(launcher::inventory_probe::AfterDigestHook hook) {
    launcher::inventory_probe::set_after_digest_hook(hook);
  }
  HookGuard(const HookGuard&) = delete;
  HookGuard& operator=(const HookGuard&) = delete;
  ~HookGuard() { launcher::inventory_probe::set_after_digest_hook(nullptr); }
};

TEST(ScanFiles, SizeIsZeroWhenTheFileGoesAfterHashing) {
  TempTree tree;
  tree.write("client/keep.txt", "abc");
  tree.write("client/gone.txt", "abc");
  HookGuard hook([](const fs::path& file) {
    if (file.filename() == "gone.txt") fs::remove(file);
  });
  const FileMap expected = {
      {"keep.txt", {3, "900150983cd24fb0d6963f7d28e17f72"}},
      {"gone.txt", {0, "900150983cd24fb0d6963f7d28e17f72"}},
  };
  EXPECT_EQ(launcher::scan_files(tree / "client"), expected);
}

fs::path make_flat_tree(const TempTree& tree, std::string_view folder, int count) {
  for (int i = 0; i < count; ++i) {
    tree.write(std::string(folder) + "/d" + std::to_string(i % 7) + "/f" + std::to_string(i), std::to_string(i));
  }
  return tree / folder;
}

void expect_complete_inventory(const FileMap& inventory, const fs::path& dir, int count) {
  ASSERT_EQ(inventory.size(), static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    std::string name = "d" + std::to_string(i % 7) + "/f" + std::to_string(i);
    auto it = inventory.find(name);
    ASSERT_NE(it, inventory.end()) << name;
    EXPECT_EQ(it->second.size, std::to_string(i).size()) << name;
    EXPECT_EQ(it->second.hash, inventory_test::file_digest_text(dir / name).value()) << name;
  }
}

TEST(ScanFiles, AThousandFilesNeverHashMoreThanTheBoundAtOnce) {
  TempTree tree;
  fs::path dir = make_flat_tree(tree, "client", 1000);
  // Holding each slot a little makes a missing or loose bound show.
  HookGuard hook([](const fs::path&) { std::this_thread::sleep_for(std::chrono::milliseconds(1)); });
  launcher::inventory_probe::reset_peak_files_in_flight();

  FileMap inventory = launcher::scan_files(dir);

  std::size_t peak = launcher::inventory_probe::peak_files_in_flight();
  EXPECT_LE(peak, launcher::MAX_PARALLEL_SCANS);
  EXPECT_GT(peak, 1u) << "the scan hashed one file at a time";
  EXPECT_EQ(launcher::inventory_probe::files_in_flight(), 0u);
  expect_complete_inventory(inventory, dir, 1000);
}

std::atomic<std::chrono::steady_clock::time_point> overlap_deadline;

TEST(ScanFiles, OverlappingScansEachHaveTheirOwnBound) {
  TempTree tree;
  fs::path first = make_flat_tree(tree, "first", 200);
  fs::path second = make_flat_tree(tree, "second", 200);
  // Every file waits until once more files were in flight than one scan may
  // hash, which only two independent bounds reach; the deadline keeps a shared
  // bound from hanging the test.
  overlap_deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  HookGuard hook([](const fs::path&) {
    while (launcher::inventory_probe::peak_files_in_flight() <= launcher::MAX_PARALLEL_SCANS &&
           std::chrono::steady_clock::now() < overlap_deadline.load()) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  launcher::inventory_probe::reset_peak_files_in_flight();

  FileMap first_inventory;
  std::thread other([&] { first_inventory = launcher::scan_files(first); });
  FileMap second_inventory = launcher::scan_files(second);
  other.join();

  std::size_t peak = launcher::inventory_probe::peak_files_in_flight();
  EXPECT_GT(peak, launcher::MAX_PARALLEL_SCANS);
  EXPECT_LE(peak, 2 * launcher::MAX_PARALLEL_SCANS);
  expect_complete_inventory(first_inventory, first, 200);
  expect_complete_inventory(second_inventory, second, 200);
}

}  // namespace
