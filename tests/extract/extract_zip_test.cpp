// extract_zip and run_extraction: order of the checks, names, directories, files and every failure text.
#include "downloader/extract/extract_zip.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#if defined(_WIN32)
#include <windows.h>
#endif

#include <cerrno>
#include <chrono>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "zip_fixtures.h"

namespace launcher {
namespace {

namespace fs = std::filesystem;
using zip_test::expected;
using zip_test::fixtures;
using zip_test::read_file;
using zip_test::TempDir;
using zip_test::write_file;

TEST(ExtractZip, CreatesDirectoryEntriesAndMissingParents) {
  TempDir work;
  const fs::path target = work.path() / "not" / "yet" / "there";
  ASSERT_TRUE(extract_zip(fixtures() / "dirs.zip", target));
  EXPECT_TRUE(fs::is_directory(target / "folder"));
  EXPECT_EQ(read_file(target / "folder" / "inner.txt"), "inner\n");
  EXPECT_EQ(read_file(target / "implicit" / "deep" / "file.txt"), "deep\n");
  EXPECT_TRUE(fs::is_directory(target / "empty_dir"));
}

TEST(ExtractZip, SkipsNamesThatLeaveTheTargetAndKeepsTheOthers) {
  TempDir work;
  const fs::path target = work.path() / "target";
  ASSERT_TRUE(extract_zip(fixtures() / "hostile.zip", target));
  EXPECT_EQ(read_file(target / "first.txt"), "first\n");
  EXPECT_EQ(read_file(target / "last.txt"), "last\n");
  EXPECT_EQ(read_file(target / "flat.txt"), "flat\n");  // "sub/../flat.txt"
  EXPECT_EQ(read_file(target / "dot.txt"), "dot\n");
  EXPECT_FALSE(fs::exists(expected()["escaped_absolute"].get<std::string>()));
  EXPECT_FALSE(fs::exists(work.path() / "escaped_parent.txt"));
  EXPECT_FALSE(fs::exists(work.path() / "escaped_climb.txt"));
  for (const auto& item : fs::recursive_directory_iterator(work.path())) {
    EXPECT_EQ(item.path().filename().string().find("nul"), std::string::npos) << item.path();
    EXPECT_EQ(item.path().filename().string().find("escaped"), std::string::npos) << item.path();
  }
}

#if defined(_WIN32)
// Where a drive-relative name ("C:name") lands: the current folder of that drive.
fs::path drive_relative_place(const std::wstring& name) {
  wchar_t full[MAX_PATH];
  const DWORD length = GetFullPathNameW(name.c_str(), MAX_PATH, full, nullptr);
  if (length == 0 || length >= MAX_PATH) return {};
  return fs::path(std::wstring(full, length));
}
#endif

// "x/C:victim.txt" and "a/C:/users/evil.txt": a drive in a later component
// must not take the entry to that drive, and "name:stream" is no file name.
TEST(ExtractZip, DriveOrStreamInALaterComponentStaysInside) {
  TempDir work;
  const fs::path target = work.path() / "target";
  const auto status = extract_zip(fixtures() / "drives.zip", target);
#if defined(_WIN32)
  std::vector<fs::path> places;
  for (const wchar_t* name : {L"C:brenvik-escape-c.txt", L"Z:brenvik-escape-z.txt", L"C:brenvik-escape-c\\evil.txt",
                              L"Z:brenvik-escape-z\\evil.txt"}) {
    places.push_back(drive_relative_place(name));
  }
  std::vector<fs::path> escaped;
  for (const fs::path& place : places) {
    std::error_code ec;
    if (!place.empty() && fs::exists(place, ec)) escaped.push_back(place);
  }
  for (const fs::path& place : escaped) {  // the fault's own leftovers
    std::error_code ec;
    fs::remove(place, ec);
    if (place.filename() == "evil.txt") fs::remove(place.parent_path(), ec);
  }
  EXPECT_TRUE(escaped.empty()) << "written outside the target: " << escaped.front();
  ASSERT_TRUE(status) << status.error();
  std::set<std::string> written;
  for (const auto& item : fs::recursive_directory_iterator(target)) {
    written.insert(fs::relative(item.path(), target).generic_string());
  }
  EXPECT_EQ(written, (std::set<std::string>{"keep.txt", "last.txt"}));
#else
  // ":" is a character of a name like any other.
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(read_file(target / "x" / "C:brenvik-escape-c.txt"), "escaped\n");
  EXPECT_EQ(read_file(target / "a" / "Z:" / "brenvik-escape-z" / "evil.txt"), "escaped\n");
  EXPECT_EQ(read_file(target / "ads.txt:stream"), "stream\n");
#endif
  EXPECT_EQ(read_file(target / "keep.txt"), "keep\n");
  EXPECT_EQ(read_file(target / "last.txt"), "last\n");
}

TEST(ExtractZip, OverwritesAndTruncatesNamedFilesOnly) {
  TempDir target;
  write_file(target.path() / "small.txt", std::string(100000, 'x'));
  write_file(target.path() / "unrelated.txt", "keep me");
  ASSERT_TRUE(extract_zip(fixtures() / "stored.zip", target.path()));
  EXPECT_EQ(read_file(target.path() / "small.txt"), read_file(fixtures() / "src" / "small.txt"));
  EXPECT_EQ(read_file(target.path() / "unrelated.txt"), "keep me");
}

TEST(ExtractZip, AppliesNothingButTheBytes) {
  TempDir target;
  ASSERT_TRUE(extract_zip(fixtures() / "attributes.zip", target.path()));
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(target.path() / "link")));
  EXPECT_EQ(read_file(target.path() / "link"), "/etc/passwd");
  const auto perms = fs::status(target.path() / "locked.txt").permissions();
  EXPECT_NE(perms & fs::perms::owner_read, fs::perms::none);
  EXPECT_NE(perms & fs::perms::owner_write, fs::perms::none);
  const auto twenty_years_ago = fs::file_time_type::clock::now() - std::chrono::hours(24 * 365 * 20);
  EXPECT_GT(fs::last_write_time(target.path() / "locked.txt"), twenty_years_ago);
}

TEST(ExtractZip, EmptyArchiveCreatesNothing) {
  TempDir work;
  ASSERT_TRUE(extract_zip(fixtures() / "empty.zip", work.path() / "target"));
  EXPECT_FALSE(fs::exists(work.path() / "target"));
}

// Entries that cannot be opened stop the extraction, also when they come last or carry a name that
// would have been skipped; what came before stays.
TEST(ExtractZip, EntryThatCannotBeOpenedStopsTheExtraction) {
  struct Case {
    const char* archive;
    const char* text;
    std::vector<std::string> written;
  };
  const std::string password = "Zip entry error: unsupported Zip archive: Password required to decrypt file";
  const std::string method = "Zip entry error: unsupported Zip archive: Compression method not supported";
  const std::string local = "Zip entry error: invalid Zip archive: Invalid local file header";
  for (const Case& c : {Case{"encrypted_last.zip", password.c_str(), {"a.txt", "b.txt"}},
                        Case{"aes_last.zip", password.c_str(), {"a.txt", "b.txt"}},
                        Case{"hostile_encrypted.zip", password.c_str(), {"ok.txt"}},
                        Case{"unsupported_method.zip", method.c_str(), {"ok.txt"}},
                        Case{"bad_local_header.zip", local.c_str(), {"ok.txt"}}}) {
    TempDir work;
    const fs::path target = work.path() / "target";
    auto status = extract_zip(fixtures() / c.archive, target);
    ASSERT_FALSE(status) << c.archive;
    EXPECT_EQ(status.error(), c.text) << c.archive;
    std::size_t files = 0;
    for (const auto& item : fs::recursive_directory_iterator(work.path())) files += item.is_regular_file();
    EXPECT_EQ(files, c.written.size()) << c.archive;
    for (const auto& name : c.written) EXPECT_TRUE(fs::exists(target / name)) << c.archive << ": " << name;
  }
}

TEST(ExtractZip, WrongChecksumLeavesTheFileWrittenAndStops) {
  TempDir target;
  auto status = extract_zip(fixtures() / "bad_crc.zip", target.path());
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), "Failed to extract file: Invalid checksum");
  EXPECT_EQ(read_file(target.path() / "first.txt"), "first\n");
  std::string damaged;
  for (int i = 0; i < 50; ++i) damaged += "damaged data\n";
  EXPECT_EQ(read_file(target.path() / "damaged.bin"), damaged);
  EXPECT_FALSE(fs::exists(target.path() / "later.txt"));
}

// Entries are decoded side by side but land in archive order: a bad checksum at entry k of n reports
// entry k's text, leaves every entry before it and k's own file as written, and nothing of the entries
// after it: no file, no temporary file, no folder that only they made, no file they would replace.
TEST(ExtractZip, FailureInTheMiddleKeepsEarlierEntriesAndNothingAfter) {
  const auto& info = expected()["archives"]["bad_crc_middle.zip"];
  for (int round = 0; round < 3; ++round) {
    TempDir target;
    write_file(target.path() / "later" / "d00" / "f000.txt", "old\n");
    auto status = extract_zip(fixtures() / "bad_crc_middle.zip", target.path());
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error(), "Failed to extract file: Invalid checksum");

    std::set<std::string> want{
        "later", "later/d00", "later/d00/f000.txt", "early", "early/a", "early/b", info["failed"].get<std::string>()};
    for (const auto& [name, contents] : info["early"].items()) {
      want.insert(name);
      EXPECT_EQ(read_file(target.path() / name), contents.get<std::string>()) << name;
    }
    EXPECT_EQ(fs::file_size(target.path() / info["failed"].get<std::string>()),
              info["failed_size"].get<std::uint64_t>());
    EXPECT_EQ(read_file(target.path() / "later" / "d00" / "f000.txt"), "old\n");
    std::set<std::string> found;
    for (const auto& item : fs::recursive_directory_iterator(target.path())) {
      found.insert(fs::relative(item.path(), target.path()).generic_string());
    }
    EXPECT_EQ(found, want);
  }
}

// Entries of one name, or one below another's name, meet on disk in archive order, whatever their
// decoding order: the later of two copies wins, and a file where a folder must go stops the extraction.
TEST(ExtractZip, EntriesThatMeetOnDiskLandInArchiveOrder) {
  for (int round = 0; round < 3; ++round) {
    TempDir same;
    ASSERT_TRUE(extract_zip(fixtures() / "same_name.zip", same.path()));
    EXPECT_EQ(read_file(same.path() / "dup.txt"), "second\n");

    TempDir below;
    auto status = extract_zip(fixtures() / "file_then_below.zip", below.path());
    ASSERT_FALSE(status);
    EXPECT_TRUE(status.error().starts_with("Failed to create parent dir: ")) << status.error();
    std::string plain;
    for (int i = 0; i < 50000; ++i) plain += "plain file\n";
    EXPECT_EQ(read_file(below.path() / "a"), plain);
    EXPECT_EQ(read_file(below.path() / "fill" / "039.txt").size(), 5000u);
    EXPECT_FALSE(fs::exists(below.path() / "after.txt"));
  }
}

// The system's own text for a file that is not there.
std::string missing_file_text() {
#if defined(_WIN32)
  return std::system_category().message(2);  // ERROR_FILE_NOT_FOUND
#else
  return std::generic_category().message(ENOENT);
#endif
}

TEST(ExtractZip, ArchivesThatCannotBeReadTouchNothing) {
  struct Case {
    std::string archive;
    std::string prefix;
  };
  for (const Case& c : {Case{"not_a_zip.zip", "Invalid zip archive: invalid Zip archive: "},
                        Case{"truncated.zip", "Invalid zip archive: invalid Zip archive: "},
                        Case{"missing.zip", "Failed to open zip: " + missing_file_text()}}) {
    TempDir work;
    auto status = extract_zip(fixtures() / c.archive, work.path() / "target");
    ASSERT_FALSE(status) << c.archive;
    EXPECT_EQ(status.error().rfind(c.prefix, 0), 0u) << c.archive << ": " << status.error();
    EXPECT_FALSE(fs::exists(work.path() / "target")) << c.archive;
  }
}

// Something of the entry's name already in the way, as a file or a folder.
TEST(ExtractZip, FileSystemFailuresNameTheStep) {
  struct Case {
    const char* archive;
    const char* blocker;
    bool blocker_is_dir;
    const char* prefix;
  };
  for (const Case c : {Case{"dirs.zip", "folder", false, "Failed to create dir: "},
                       Case{"zip64.zip", "zip64", false, "Failed to create parent dir: "},
                       Case{"stored.zip", "small.txt", true, "Failed to create file: "}}) {
    TempDir target;
    if (c.blocker_is_dir) {
      fs::create_directories(target.path() / c.blocker);
    } else {
      write_file(target.path() / c.blocker, "in the way");
    }
    auto status = extract_zip(fixtures() / c.archive, target.path());
    ASSERT_FALSE(status) << c.archive;
    EXPECT_EQ(status.error().rfind(c.prefix, 0), 0u) << c.archive << ": " << status.error();
    EXPECT_GT(status.error().size(), std::string(c.prefix).size()) << "no reason given";
  }
}

TEST(RunExtraction, ReturnsTheExtractionResult) {
  TempDir target;
  ASSERT_TRUE(run_extraction(fixtures() / "deflate.zip", target.path()));
  EXPECT_EQ(read_file(target.path() / "text.txt"), read_file(fixtures() / "src" / "text.txt"));
  auto status = run_extraction(fixtures() / "bad_crc.zip", target.path());
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), "Failed to extract file: Invalid checksum");
}

// The ZIP LZMA header is part of the entry's data: a damaged one fails while
// copying, after the output file was created, not when the entry is opened.
TEST(ExtractZip, DamagedLzmaHeaderFailsAsEntryData) {
  TempDir work;
  std::string bytes = read_file(fixtures() / "lzma.zip");
  ASSERT_EQ(bytes.compare(0, 4, "PK\x03\x04"), 0);
  auto u16 = [&](std::size_t at) {
    return static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8;
  };
  const std::size_t name_length = u16(26);
  const std::size_t data = 30 + name_length + u16(28);
  bytes[data + 2] = 6;  // properties size: LZMA1 properties are 5 bytes
  const fs::path archive = work.path() / "bad_header.zip";
  write_file(archive, bytes);

  auto status = extract_zip(archive, work.path() / "out");
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), "Failed to extract file: invalid Zip archive: Invalid LZMA header");
  EXPECT_TRUE(fs::exists(work.path() / "out" / bytes.substr(30, name_length)));
}

#ifndef _WIN32
// Entries made on Unix get their permission bits (read and write for the owner
// always, so the launcher can check and replace its files), never set-user-id,
// set-group-id or sticky; an entry made elsewhere keeps today's mode: that of
// the file it replaces, else a new file's.
TEST(ExtractZip, AppliesThePermissionBitsOfEntriesMadeOnUnix) {
  TempDir target;
  const mode_t mask = ::umask(0);
  ::umask(mask);
  write_file(target.path() / "dos.txt", "old");
  fs::permissions(target.path() / "dos.txt", fs::perms(0750));
  ASSERT_TRUE(extract_zip(fixtures() / "modes.zip", target.path()));

  for (const auto& [name, mode] : expected()["archives"]["modes.zip"]["unix"].items()) {
    struct stat info {};
    ASSERT_EQ(::lstat((target.path() / name).c_str(), &info), 0) << name;
    EXPECT_TRUE(S_ISREG(info.st_mode)) << name;
    EXPECT_EQ(info.st_mode & 07777, ((mode.get<unsigned>() & 0777) | 0600) & ~mask) << name;
  }
  EXPECT_EQ(fs::status(target.path() / "dos.txt").permissions(), fs::perms(0750));
  EXPECT_EQ(read_file(target.path() / "dos.txt"), "dos\n");

  TempDir fresh;
  ASSERT_TRUE(extract_zip(fixtures() / "modes.zip", fresh.path()));
  EXPECT_EQ(fs::status(fresh.path() / "dos.txt").permissions(), fs::perms(0666 & ~mask));
}
#endif

}  // namespace
}  // namespace launcher
