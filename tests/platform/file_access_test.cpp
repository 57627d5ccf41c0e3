/*
 * Exercises RandomAccessFile, which opens a file by path and reads at any offset into a caller's
 * buffer, and remove_file. The fixture gives each test its own folder under the temporary
 * directory. Files are filled with pattern bytes, so a read from the wrong offset changes the
 * content. The tests fix what read_at returns at and past the end, the exact system text of open
 * failures, reading after deletion, handle ownership across moves, refusal of FIFOs and devices,
 * and which names remove_file takes.
 */
#include "platform/file_access.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "under_wine.h"

namespace launcher::sys {
namespace {

namespace fs = std::filesystem;

// Bytes that differ between any two nearby offsets and do not repeat every 256,
// so a read from the wrong place shows.
std::vector<std::uint8_t> pattern(std::size_t size) {
  // Each byte is the top eight bits of a 32-bit linear congruential state that advances once per
  // byte. The seed is fixed, so a given size always gives the same bytes and a fresh call can
  // serve as the expected copy.
  std::vector<std::uint8_t> bytes(size);
  std::uint32_t state = 0x9E3779B9u;
  for (auto& byte : bytes) {
    state = state * 1664525u + 1013904223u;
    byte = static_cast<std::uint8_t>(state >> 24);
  }
  return bytes;
}

class RandomAccessFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Joins gtest's random seed and the test name, so each test gets its own folder; remove_all
    // first clears anything left by an earlier run with the same seed.
    dir_ = fs::temp_directory_path() /
           ("random_access_file_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    // Written in binary mode so no newline translation alters the bytes. The temporary ofstream
    // closes, and so flushes, at the end of the statement, before the path is returned.
    const fs::path path = dir_ / name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  fs::path dir_;
};

// Larger than one page and than common read chunks, so reads cross block edges.
constexpr std::size_t FILE_SIZE = 300'000;

TEST_F(RandomAccessFileTest, ReadsAtOffsetsInsideAcrossAndPastTheEnd) {
  const auto bytes = pattern(FILE_SIZE);
  auto file = RandomAccessFile::open(write("data.bin", bytes));
  ASSERT_TRUE(file) << file.error();
  EXPECT_EQ(file->size(), FILE_SIZE);

  struct Case {
    const char* what;
    std::uint64_t offset;
    std::size_t length;
    std::size_t expected;
  };
  // Trace for "across the end": offset 299,990 with a 64-byte buffer leaves 10 bytes of file, so
  // read_at returns 10 and the other 54 bytes stay 0xEE. Offsets at or past the end, including one
  // near UINT64_MAX, return 0 rather than an error.
  for (const Case& c : {Case{"start", 0, 17, 17}, Case{"inside, unaligned", 4097, 65'537, 65'537},
                        Case{"whole file", 0, FILE_SIZE, FILE_SIZE},
                        Case{"buffer larger than the file", 0, FILE_SIZE + 1000, FILE_SIZE},
                        Case{"last byte", FILE_SIZE - 1, 1, 1}, Case{"across the end", FILE_SIZE - 10, 64, 10},
                        Case{"at the end", FILE_SIZE, 64, 0}, Case{"past the end", FILE_SIZE + 12'345, 64, 0},
                        Case{"beyond any file", UINT64_MAX - 8, 4, 0}, Case{"empty buffer", 100, 0, 0}}) {
    SCOPED_TRACE(c.what);
    std::vector<std::uint8_t> out(c.length, 0xEE);
    auto got = file->read_at(c.offset, out);
    ASSERT_TRUE(got) << got.error();
    ASSERT_EQ(*got, c.expected);
    if (c.expected > 0) {
      EXPECT_TRUE(std::equal(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(c.expected),
                             bytes.begin() + static_cast<std::ptrdiff_t>(c.offset)));
    }
    // Nothing is written past what was read.
    for (std::size_t i = c.expected; i < out.size(); ++i) ASSERT_EQ(out[i], 0xEE) << "at " << i;
  }
}

TEST_F(RandomAccessFileTest, EmptyFileHasSizeZeroAndReadsNothing) {
  auto file = RandomAccessFile::open(write("empty.bin", {}));
  ASSERT_TRUE(file) << file.error();
  EXPECT_EQ(file->size(), 0u);
  std::vector<std::uint8_t> out(8);
  auto got = file->read_at(0, out);
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(*got, 0u);
}

TEST_F(RandomAccessFileTest, OpenFailsWithTheSystemsText) {
  write("plain", pattern(4));
  fs::create_directories(dir_ / "folder");
  struct Case {
    fs::path path;
    std::string expected;
  };
#ifdef _WIN32
  // open must return the system's message itself, so the expected text is built from the same
  // category rather than written as a fixed string.
  const std::vector<Case> cases{{dir_ / "missing.bin", std::system_category().message(2)},     // file not found
                                {dir_ / "nowhere" / "x", std::system_category().message(3)}};  // path not found
#else
  // On POSIX a missing parent folder also gives ENOENT, a path through a regular file gives
  // ENOTDIR, and a folder must be refused with EISDIR's text.
  const std::vector<Case> cases{{dir_ / "missing.bin", std::generic_category().message(ENOENT)},
                                {dir_ / "nowhere" / "x", std::generic_category().message(ENOENT)},
                                {dir_ / "plain" / "x", std::generic_category().message(ENOTDIR)},
                                {dir_ / "folder", std::generic_category().message(EISDIR)}};
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    auto file = RandomAccessFile::open(c.path);
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error(), c.expected);
  }
}

TEST_F(RandomAccessFileTest, KeepsReadingAFileDeletedWhileOpen) {
  const auto bytes = pattern(10'000);
  const fs::path path = write("doomed.bin", bytes);
  auto file = RandomAccessFile::open(path);
  ASSERT_TRUE(file) << file.error();

  ASSERT_TRUE(fs::remove(path));
  // Under Wine the name can stay after removal, so the test skips rather than fails. Elsewhere the
  // name must be gone before the read, which then shows the open handle still reaches the data.
  if (testing_support::under_wine() && fs::exists(path)) {
    GTEST_SKIP() << "Wine keeps the name of a file deleted while open until its last handle closes";
  }
  ASSERT_FALSE(fs::exists(path));

  std::vector<std::uint8_t> out(bytes.size());
  auto got = file->read_at(0, out);
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(*got, bytes.size());
  EXPECT_EQ(out, bytes);
}

TEST_F(RandomAccessFileTest, MovedFileKeepsItsHandleAndSize) {
  const auto first_bytes = pattern(1000);
  const std::vector<std::uint8_t> second_bytes(50, 0x42);
  auto first = RandomAccessFile::open(write("first.bin", first_bytes));
  auto second = RandomAccessFile::open(write("second.bin", second_bytes));
  ASSERT_TRUE(first && second);

  // The optional lets the target be built by move construction inside the block, after which the
  // intermediate object is destroyed.
  std::optional<RandomAccessFile> target;
  {
    // The moved-from object dies here; it must not close the handle it gave away.
    RandomAccessFile moved(std::move(*first));
    target.emplace(std::move(moved));
  }
  // Assignment closes the target's old file and takes over the other one.
  *second = std::move(*target);

  // second now holds the 1000-byte first file instead of its own 50 bytes of 0x42, so both size
  // and content must come from the first file.
  EXPECT_EQ(second->size(), first_bytes.size());
  std::vector<std::uint8_t> out(first_bytes.size());
  auto got = second->read_at(0, out);
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(out, first_bytes);
}

#ifndef _WIN32
// Opening something that is not a regular file fails at once: a FIFO without a
// writer never blocks the reader, an endless device is never read.
TEST_F(RandomAccessFileTest, RefusesWhatIsNotARegularFileWithoutWaiting) {
  const fs::path fifo = dir_ / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  for (const fs::path& path : {fifo, fs::path("/dev/zero")}) {
    SCOPED_TRACE(path.string());
    // A FIFO with no writer would block a plain open for reading, so the open runs on another
    // thread under a 10-second limit, and a block shows up as a failure.
    auto opening = std::async(std::launch::async, [path] {
      auto file = RandomAccessFile::open(path);
      return file ? std::string("opened") : file.error();
    });
    if (opening.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      ADD_FAILURE() << "open blocked";
      std::_Exit(3);  // the blocked thread cannot be joined
    }
    // Both the FIFO and /dev/zero must give NOT_A_REGULAR_FILE.
    EXPECT_EQ(opening.get(), NOT_A_REGULAR_FILE);
  }
}
#endif

TEST_F(RandomAccessFileTest, RemoveFileTakesReadOnlyFilesAndLinksButNoFolder) {
  const fs::path locked = write("locked.bin", pattern(16));
  // Every write bit is dropped, which on Windows sets the read-only attribute; remove_file must
  // still delete the file.
  fs::permissions(locked, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  ASSERT_TRUE(remove_file(locked)) << "a read-only file stays";
  // symlink_status tests the name itself, so even a leftover dangling link would count as present.
  EXPECT_FALSE(fs::exists(fs::symlink_status(locked)));

  fs::create_directories(dir_ / "folder");
  // A folder must be refused and left in place.
  EXPECT_FALSE(remove_file(dir_ / "folder"));
  EXPECT_TRUE(fs::is_directory(dir_ / "folder"));

  auto missing = remove_file(dir_ / "missing.bin");
  ASSERT_FALSE(missing);
#ifdef _WIN32
  EXPECT_EQ(missing.error(), std::system_category().message(2));
#else
  EXPECT_EQ(missing.error(), std::generic_category().message(ENOENT));
#endif
}

#ifdef _WIN32
TEST_F(RandomAccessFileTest, RemoveFileThatStillFailsLeavesTheFileAsItWas) {
  // A file open without delete sharing cannot go; its read-only mark must come back.
  const fs::path locked = write("held.bin", pattern(16));
  fs::permissions(locked, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  // Opened with FILE_SHARE_READ only, without FILE_SHARE_DELETE, so a delete cannot succeed while
  // this handle is open.
  HANDLE held = CreateFileW(locked.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(remove_file(locked));
  CloseHandle(held);
  ASSERT_TRUE(fs::exists(locked));
  // The read-only attribute must still be set after the failed attempt.
  EXPECT_NE(GetFileAttributesW(locked.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
  // Owner write is restored so that TearDown's remove_all can delete the file.
  fs::permissions(locked, fs::perms::owner_all);
}
#endif

}  // namespace
}  // namespace launcher::sys
