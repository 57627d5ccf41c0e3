// The engine's work on the blocking pool where thread starts fail, as under a
// process limit: every piece ends, with its result or its failure text, and no
// job whose start failed runs later. Each case runs in a process of its own,
// whose pools have no thread yet, under a bound that ends a hang.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "base/runtime.h"
#include "downloader/engine/background_digest.h"
#include "downloader/engine/staging_folder.h"
#include "downloader/extract/extract_zip.h"
#include "downloader/inventory/file_inventory.h"
#include "downloader/inventory/md5_digest.h"
#include "engine_test_support.h"
#include "thread_start_faults.h"

namespace launcher {
namespace {

namespace fs = std::filesystem;

constexpr int HUNG = 9;

// Runs body in this (child) process and ends it with body's exit code, or
// with HUNG when body has not returned within the bound.
[[noreturn]] void exit_with(const std::function<int()>& body) {
  std::thread([] {
    std::this_thread::sleep_for(std::chrono::seconds(60));
    std::_Exit(HUNG);
  }).detach();
  std::_Exit(body());
}

testing::ClientFiles many_files(int count) {
  testing::ClientFiles files;
  for (int i = 0; i < count; ++i) {
    // Names of one and two characters too, which the check for "." and ".." compares whole.
    std::string name(i < 100 ? "s/" : "d");
    if (i >= 100) name.append(std::to_string(i % 7)).append("/f");
    name.append(std::to_string(i)).append(i < 100 ? "" : ".bin");
    files.emplace_back(std::move(name),
                       std::string(static_cast<std::size_t>(100 + i * 37), static_cast<char>('a' + i % 26)));
  }
  return files;
}

// Extraction and the scan after it, whichever of their thread starts fail.
TEST(ThreadStartFailureDeathTest, ExtractionAndScanEndWithTheirResultOrAText) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    int first;
    int every;
  };
  const Case cases[] = {{1, 0}, {2, 0}, {3, 0}, {2, 2}, {3, 3}, {2, 5}, {4, 5}, {5, 5}, {6, 5}, {7, 4}};
  for (const Case& c : cases) {
    EXPECT_EXIT(exit_with([&] {
                  int code = 0;
                  {
                    testing::TempDir temp;
                    const auto files = many_files(300);
                    testing::write_file(temp.path() / "client.zip", testing::zip_of(files).bytes());
                    const fs::path client = temp.path() / "brenv";
                    testing::FailingThreadStarts faults(c.first, c.every);
                    Status extracted = run_extraction(temp.path() / "client.zip", client);
                    if (!extracted) {
                      code = extracted.error() == "Extraction task failed: background task failed" ? 0 : 2;
                    } else {
                      FileMap found = scan_files(client);
                      if (found.size() != files.size()) code = 3;
                      for (const auto& [name, contents] : files) {
                        auto entry = found.find(name);
                        if (entry == found.end() || entry->second.hash != testing::md5_hex(contents)) code = 4;
                      }
                    }
                  }
                  return code;
                }),
                ::testing::ExitedWithCode(0), "")
        << "first failing start " << c.first << ", then every " << c.every;
  }
}

// A removal whose job could not start is done at once, and never again later,
// when the next run's archive may stand under that name.
TEST(ThreadStartFailureDeathTest, StagedFileRemovalThatCannotStartNeverRunsLater) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(exit_with([] {
                int code = 0;
                {
                  testing::TempDir temp;
                  const fs::path archive = temp.path() / "temp" / "client.zip";
                  testing::write_file(archive, "this run's archive");
                  {
                    testing::FailingThreadStarts faults(1);
                    StagedFileRemoval removal(archive);
                    removal.wait();
                  }
                  if (fs::exists(archive)) code = 2;
                  testing::write_file(archive, "the next run's archive");
                  // Work that starts the pool's first thread.
                  auto digest = rt::blocking([&] {
                    std::array<std::byte, 4096> buffer;
                    return md5_file_digest(archive, buffer);
                  });
                  if (!digest) code = 3;
                  StagedFileRemoval(temp.path() / "temp" / "other.zip").wait();
                  if (!fs::exists(archive)) code = 4;
                }
                return code;
              }),
              ::testing::ExitedWithCode(0), "");
}

// The digest of a transfer is taken on the calling thread when its job cannot start.
TEST(ThreadStartFailureDeathTest, StreamedDigestWithoutAThreadIsStillTheDigest) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(exit_with([] {
                std::string bytes;
                for (std::uint64_t i = 0; bytes.size() < 3 * BackgroundMd5::PIECE_BYTES + 12345; ++i) {
                  bytes += std::to_string(i * 7919);
                }
                testing::FailingThreadStarts faults(1);
                BackgroundMd5 digest;
                const auto* data = reinterpret_cast<const std::byte*>(bytes.data());
                for (std::size_t at = 0; at < bytes.size(); at += 100'000) {
                  digest.update(std::span(data + at, std::min<std::size_t>(100'000, bytes.size() - at)));
                }
                auto text = digest.finish();
                if (!text) return 2;
                return *text == testing::md5_hex(bytes) ? 0 : 3;
              }),
              ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace launcher
