// Installing a staged archive: one attempt, its events, and what stays on disk.
#include <gtest/gtest.h>

#include <filesystem>

#include "downloader/engine/apply_staged_update.h"
#include "downloader/engine/staging_folder.h"
#include "engine_test_support.h"

namespace launcher {
namespace {

namespace fs = std::filesystem;

// Fixture that gives each test a fresh temporary folder holding the client folder "brenv" and,
// beside it, the staging folder "temp", plus the three files the good archive ships; the success
// count of 3 in these tests comes from this list through the manifest.
class StagedInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    client_dir_ = temp_.path() / "brenv";
    staging_ = temp_.path() / "temp";
    files_ = {{"brenv", "binary"}, {"data/a.txt", "alpha"}, {"data/b.txt", "beta"}};
  }

  // Stages as the engine does: in a staging folder that the launcher made.
  StagedUpdate stage(const std::string& archive_bytes, const Manifest& manifest) {
    // EXPECT rather than ASSERT, because ASSERT macros return void and cannot be used in a
    // function that returns a StagedUpdate; a failed open is reported and the test goes on.
    EXPECT_TRUE(open_staging_dir(staging_));
    testing::write_file(staging_ / "client.zip", archive_bytes);
    // The update carries the archive path, the manifest and the staging folder, so the install
    // knows both what to extract and which folder to remove once it succeeds.
    return StagedUpdate{staging_ / "client.zip", manifest, staging_};
  }

  testing::TempDir temp_;
  fs::path client_dir_;
  fs::path staging_;
  testing::ClientFiles files_;
  testing::RecordingApp app_;
};

// The client folder starts with an outdated copy of a listed file and a file the manifest does not
// list; the install must overwrite the first and delete the second while keeping its folder.
TEST_F(StagedInstall, GoodArchiveReplacesTheClientAndCleansUp) {
  const auto archive = testing::zip_of(files_).bytes();
  auto manifest = testing::manifest_for(files_, "client.zip", archive);
  testing::write_file(client_dir_ / "old/unlisted.dll", "stale");
  testing::write_file(client_dir_ / "data/a.txt", "outdated");

  auto complete = apply_staged_update(app_, client_dir_, stage(archive, manifest));

  EXPECT_EQ(complete, (DownloadComplete{true, {}, 3}));
  ASSERT_EQ(app_.events().size(), 1u);
  EXPECT_EQ(app_.events()[0].name, "download-complete");
  EXPECT_EQ(app_.events()[0].payload, R"({"success":true,"errors":[],"files_downloaded":3})");
  // files_under lists files only, so the surviving empty "old" folder is checked separately below.
  EXPECT_EQ(testing::files_under(client_dir_), (std::vector<std::string>{"brenv", "data/a.txt", "data/b.txt"}));
  EXPECT_EQ(testing::read_file(client_dir_ / "data/a.txt"), "alpha");
  EXPECT_TRUE(fs::is_directory(client_dir_ / "old")) << "folders stay";
  EXPECT_FALSE(fs::exists(staging_));
}

// The archive holds four entries but the manifest lists three, and the result counts three; the
// manifest's archive name "c" differs from the staged "client.zip" and the install still succeeds.
TEST_F(StagedInstall, CountsTheManifestsFilesNotTheEntriesExtracted) {
  auto extra = files_;
  extra.emplace_back("data/not-listed.txt", "extra entry");
  const auto archive = testing::zip_of(extra).bytes();

  auto complete = apply_staged_update(app_, client_dir_, stage(archive, testing::manifest_for(files_, "c", archive)));

  EXPECT_EQ(complete, (DownloadComplete{true, {}, 3}));
}

// The manifest is built with empty archive bytes and the staged file is plain text, so extraction
// fails; the unlisted file is already gone afterwards, which shows removal runs before extraction.
TEST_F(StagedInstall, ArchiveThatNoLongerExtractsKeepsArchiveAndFolder) {
  auto manifest = testing::manifest_for(files_, "client.zip", "");
  testing::write_file(client_dir_ / "unlisted.txt", "goes first");

  auto complete = apply_staged_update(app_, client_dir_, stage("this is not a zip archive", manifest));

  ASSERT_FALSE(complete.success);
  ASSERT_EQ(complete.errors.size(), 1u);
  EXPECT_TRUE(complete.errors[0].starts_with("Extraction failed: Invalid zip archive: ")) << complete.errors[0];
  EXPECT_EQ(complete.files_downloaded, 0u);
  EXPECT_EQ(app_.events().size(), 1u);
  // The emitted payload must equal the serialised result, so the event and the returned value
  // report the same failure.
  EXPECT_EQ(app_.events()[0].payload, to_json(complete));
  // After a failed extraction both the archive and the staging folder stay on disk.
  EXPECT_TRUE(fs::exists(staging_ / "client.zip"));
  EXPECT_FALSE(fs::exists(client_dir_ / "unlisted.txt")) << "unlisted files were removed before extracting";
}

// Nine files are shipped, and the manifest expects different contents for f0 to f6 only, so
// verification finds seven mismatches; the summary counts all seven but quotes five, which are
// joined by four "; " separators.
TEST_F(StagedInstall, SevenWrongFilesAreCountedAndFiveQuoted) {
  testing::ClientFiles shipped;
  testing::ClientFiles expected;
  for (int i = 0; i < 9; ++i) {
    const auto name = "f" + std::to_string(i) + ".txt";
    shipped.emplace_back(name, "shipped " + std::to_string(i));
    expected.emplace_back(name, i < 7 ? "expected " + std::to_string(i) : "shipped " + std::to_string(i));
  }
  const auto archive = testing::zip_of(shipped).bytes();

  auto complete =
      apply_staged_update(app_, client_dir_, stage(archive, testing::manifest_for(expected, "client.zip", archive)));

  ASSERT_FALSE(complete.success);
  ASSERT_EQ(complete.errors.size(), 1u);
  const std::string& text = complete.errors[0];
  EXPECT_TRUE(text.starts_with("Post-extraction verification failed (7 files): ")) << text;
  std::size_t separators = 0;
  // Searching again from at + 2 skips the separator just found, so each "; " is counted once.
  for (std::size_t at = text.find("; "); at != std::string::npos; at = text.find("; ", at + 2)) ++separators;
  EXPECT_EQ(separators, 4u) << text;
  // Verification fails after extraction, yet the archive is already removed while the staging
  // folder stays.
  EXPECT_FALSE(fs::exists(staging_ / "client.zip")) << "the archive is removed after extraction";
  EXPECT_TRUE(fs::exists(staging_)) << "the temporary folder stays after a failed install";
}

}  // namespace
}  // namespace launcher
