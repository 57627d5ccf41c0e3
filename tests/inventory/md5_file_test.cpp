/*
 * Checks the file MD5 helper against known digests, against the error text of each path it cannot
 * read, and for memory use on a large file. Each case writes its files into a TempTree and reads
 * them through file_digest_text, which hands md5_file_digest one buffer of the requested piece
 * size. Error cases run on a separate thread with a ten-second limit, so a read that blocks fails
 * the test instead of hanging it. Peak resident memory is measured before and after one large
 * digest.
 */
#if defined(_WIN32)
#include <windows.h>
#include <psapi.h>
#else
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstddef>
#include <future>
#include <string>
#include <string_view>
#include <system_error>

#include <gtest/gtest.h>

#include "file_digest.h"
#include "temp_tree.h"

namespace {

using inventory_test::file_digest_text;
using inventory_test::TempTree;

std::string repeated(std::string_view piece, std::size_t times) {
  std::string data;
  for (std::size_t i = 0; i < times; ++i) data += piece;
  return data;
}

std::string patterned(std::size_t size) {
  std::string data(size, '\0');
  // Byte i is i mod 251, so the data repeats every 251 bytes and its period never lines up with
  // 64-byte blocks or with the piece sizes tried.
  for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<char>(i % 251);
  return data;
}

struct DigestCase {
  const char* name;
  std::string contents;
  const char* digest;
};

TEST(Md5File, DigestsOfKnownContentsThroughBuffersOfAnySize) {
  // Sizes around the read piece: below, several pieces with a partial one, and an exact multiple; and buffers
  // around MD5's 64-byte block.
  const DigestCase cases[] = {
      {"empty", "", "d41d8cd98f00b204e9800998ecf8427e"},
      {"abc", "abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message", "message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"digits", repeated("1234567890", 8), "57edf4a22be3c955ac49da2e2107b67a"},
      {"million", std::string(1000000, 'a'), "7707d6ae4e027c70eea2a935c2296f21"},
      {"two_pieces", patterned(512 * 1024), "cad29d4e367797f6ac5f1cc7c52768a4"},
  };
  TempTree tree;
  for (const auto& c : cases) {
    auto path = tree.write(c.name, c.contents);
    // The default piece matches what the scan uses; pieces 1, 63 and 65 make reads end mid-block,
    // before or after a block boundary.
    for (std::size_t piece : {launcher::MD5_READ_PIECE, std::size_t{1}, std::size_t{63}, std::size_t{65}}) {
      if (piece == 1 && c.contents.size() > 100'000) continue;  // a million reads of one byte prove nothing more
      auto digest = file_digest_text(path, piece);
      ASSERT_TRUE(digest.has_value()) << c.name << ": " << digest.error();
      EXPECT_EQ(*digest, c.digest) << c.name << " through " << piece << " bytes";
    }
  }
}

TEST(Md5File, ErrorsCarryTheSystemText) {
  TempTree tree;
  tree.make_dir("folder");
  struct ErrorCase {
    std::filesystem::path path;
    std::string text;
  };
#if defined(_WIN32)
  const ErrorCase cases[] = {
      {tree / "missing", std::system_category().message(ERROR_FILE_NOT_FOUND)},
      {tree / "folder", std::system_category().message(ERROR_ACCESS_DENIED)},
      // A device must fail at once rather than be read.
      {"\\\\.\\NUL", "Not a regular file"},
  };
#else
  // The FIFO is made before the cases so that the helper meets a real non-regular file and must
  // report it by type instead of opening it for reading.
  ASSERT_EQ(::mkfifo((tree / "pipe").c_str(), 0644), 0);
  const ErrorCase cases[] = {
      {tree / "missing", "No such file or directory"},
      {tree / "folder", "Is a directory"},
      // A FIFO without a writer must fail at once rather than block the pool.
      {tree / "pipe", "Not a regular file"},
  };
#endif
  for (const auto& c : cases) {
    const std::string name = c.path.filename().string();
    auto pending = std::async(std::launch::async, [&] { return file_digest_text(c.path); });
    ASSERT_EQ(pending.wait_for(std::chrono::seconds(10)), std::future_status::ready) << name << " blocked";
    auto digest = pending.get();
    ASSERT_FALSE(digest.has_value()) << name;
    EXPECT_EQ(digest.error(), c.text) << name;
  }
}

// The process's peak resident memory so far.
long peak_memory_kib() {
#if defined(_WIN32)
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
  // PeakWorkingSetSize is in bytes; dividing by 1024 gives KiB like the POSIX branch.
  return static_cast<long>(counters.PeakWorkingSetSize / 1024);
#else
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
#endif
}

TEST(Md5File, MemoryStaysFlatForALargeFile) {
  TempTree tree;
  auto path = tree / "sparse";
  { std::ofstream create(path, std::ios::binary); }
  // 128 << 20 is 134,217,728 bytes, that is 128 MiB.
  constexpr std::uintmax_t SIZE = 128u << 20;
  // Growing an empty file with resize_file fills it with zero bytes, so the expected digest is
  // that of 128 MiB of zeros.
  std::filesystem::resize_file(path, SIZE);

  const long before = peak_memory_kib();
  auto digest = file_digest_text(path);
  const long after = peak_memory_kib();

  ASSERT_TRUE(digest.has_value()) << digest.error();
  EXPECT_EQ(*digest, "fde9e0818281836e4fc0edfede2b8762");
  // A peak only rises, so this difference counts only memory beyond the earlier high mark; reading
  // the whole file into memory would add about 131,072 KiB, far above the 16,384 KiB limit.
  long grown_kib = after - before;
  EXPECT_LT(grown_kib, 16 * 1024) << "peak memory grew by " << grown_kib << " KiB for a 128 MiB file";
}

}  // namespace
