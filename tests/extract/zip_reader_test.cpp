// The reader on archives written by other tools: every method, ZIP64, data descriptors, names.
#include "downloader/extract/zip/zip_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "downloader/extract/extract_zip.h"
#include "zip_fixtures.h"

namespace launcher {
namespace {

using zip_test::expected;
using zip_test::fixtures;
using zip_test::read_file;
using zip_test::TempDir;

// A failure to open the file is returned as its own error before ZipArchive::open is reached.
Result<zip::ZipArchive> open_fixture(const std::string& name) {
  auto source = zip::open_archive_file(fixtures() / name);
  if (!source) return fail(source.error());
  return zip::ZipArchive::open(std::move(*source));
}

// Reads in 8192-byte chunks until a read returns zero bytes; any read error is returned at once
// and what was read so far is dropped.
Result<std::string> read_entry(zip::ZipEntry& entry) {
  std::string out;
  std::vector<std::uint8_t> buffer(8192);
  for (;;) {
    auto got = entry.read(buffer);
    if (!got) return fail(got.error());
    if (*got == 0) return out;
    out.append(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(*got));
  }
}

// The parameter is the fixture's file name, which is also its key under "archives" in
// expected.json.
class MethodArchive : public testing::TestWithParam<std::string> {};

// Each archive holds the same files (several read buffers of mixed data, a small and an empty file).
TEST_P(MethodArchive, ExtractsEveryFileByteForByte) {
  const auto& info = expected()["archives"][GetParam()];
  auto archive = open_fixture(GetParam());
  ASSERT_TRUE(archive) << archive.error();
  bool saw_method = false;
  for (std::size_t i = 0; i < archive->size(); ++i) {
    auto entry = archive->entry(i);
    ASSERT_TRUE(entry) << entry.error();
    // Every entry must open, and at least one must carry the method number recorded for this
    // archive, so the archive really exercises that decoder.
    saw_method = saw_method || entry->record().method == info["method"].get<int>();
  }
  EXPECT_TRUE(saw_method) << "the fixture does not use the method it is named after";

  TempDir target;
  auto status = extract_zip(fixtures() / GetParam(), target.path());
  ASSERT_TRUE(status) << status.error();
  for (const auto& file : info["files"]) {
    const std::string name = file.get<std::string>();
    ASSERT_TRUE(std::filesystem::exists(target.path() / name)) << name;
    // The extraction is then checked byte for byte against the source copies under src.
    EXPECT_TRUE(read_file(target.path() / name) == read_file(fixtures() / "src" / name)) << name;
  }
}

// Test names are the file name up to its first dot, e.g. "lzma_no_marker.zip" gives
// "lzma_no_marker", so each parameter gets a distinct valid name.
INSTANTIATE_TEST_SUITE_P(Methods, MethodArchive,
                         testing::Values("stored.zip", "deflate.zip", "deflate64.zip", "bzip2.zip", "lzma.zip",
                                         "lzma_no_marker.zip", "zstd.zip", "xz.zip", "descriptor.zip"),
                         [](const auto& param_info) { return param_info.param.substr(0, param_info.param.find('.')); });

// Entry data cut to half with a directory that still agrees: every decoder reports the end, none hangs.
class CutData : public testing::TestWithParam<std::string> {};

TEST_P(CutData, FailsWhileCopying) {
  TempDir target;
  // The parameter is a method name, e.g. "deflate" opens "cut_deflate.zip".
  auto status = extract_zip(fixtures() / ("cut_" + GetParam() + ".zip"), target.path());
  ASSERT_FALSE(status);
  // rfind(prefix, 0) == 0 is a starts-with check: the text must begin with the prefix, and the
  // reader's own reason follows it.
  EXPECT_EQ(status.error().rfind("Failed to extract file: invalid Zip archive: ", 0), 0u) << status.error();
}

INSTANTIATE_TEST_SUITE_P(Methods, CutData,
                         testing::Values("stored", "deflate", "deflate64", "bzip2", "lzma", "zstd", "xz"));

TEST(ZipReader, ReadsZip64RecordsAndExtraFields) {
  // Each archive's "entries" maps a name in the archive to the source file it must equal.
  for (const char* name : {"zip64.zip", "zip64_descriptor.zip", "prefixed.zip"}) {
    TempDir target;
    auto status = extract_zip(fixtures() / name, target.path());
    ASSERT_TRUE(status) << name << ": " << status.error();
    for (const auto& [entry, source] : expected()["archives"][name]["entries"].items()) {
      EXPECT_EQ(read_file(target.path() / entry), read_file(fixtures() / "src" / source.get<std::string>()))
          << name << ": " << entry;
    }
  }
}

TEST(ZipReader, CountsEntriesFromZip64EndRecordsOfAnotherWriter) {
  auto archive = open_fixture("many_entries.zip");
  ASSERT_TRUE(archive) << archive.error();
  // 70000 is more than the 65535 that the 16-bit count of the classic end record can hold, so this
  // count must come from the ZIP64 end record.
  ASSERT_EQ(archive->size(), 70000u);
  // Index 69999 is the last entry; its name and data show that the whole directory was read.
  auto entry = archive->entry(69999);
  ASSERT_TRUE(entry) << entry.error();
  EXPECT_EQ(entry->name(), "e/69999");
  auto data = read_entry(*entry);
  ASSERT_TRUE(data) << data.error();
  EXPECT_EQ(*data, "69999");
}

TEST(ZipReader, DecodesNamesAsCodePage437UnlessFlaggedUtf8) {
  struct Case {
    const char* archive;
    const char* key;
  };
  for (const Case c : {Case{"cp437.zip", "cp437_name"}, Case{"utf8.zip", "utf8_name"}}) {
    auto archive = open_fixture(c.archive);
    ASSERT_TRUE(archive) << archive.error();
    auto entry = archive->entry(0);
    ASSERT_TRUE(entry) << entry.error();
    EXPECT_EQ(entry->name(), expected()[c.key].get<std::string>()) << c.archive;

    TempDir target;
    auto status = extract_zip(fixtures() / c.archive, target.path());
    ASSERT_TRUE(status) << c.archive << ": " << status.error();
    const std::string name = expected()[c.key].get<std::string>();
    // The name is built as a u8string so the path is read as UTF-8 on every platform, not in the
    // narrow native encoding.
    EXPECT_TRUE(std::filesystem::exists(target.path() / std::filesystem::path(std::u8string(name.begin(), name.end()))))
        << c.archive;
  }
}

TEST(ZipReader, StructureErrorsNameTheirKind) {
  for (const char* name : {"not_a_zip.zip", "truncated.zip"}) {
    auto archive = open_fixture(name);
    // The reader's own text starts with "invalid Zip archive: "; extract_zip puts "Invalid zip
    // archive: " in front of it.
    ASSERT_FALSE(archive) << name;
    EXPECT_EQ(archive.error().rfind("invalid Zip archive: ", 0), 0u) << name << ": " << archive.error();
  }
}

TEST(ZipReader, RefusesEncryptionAndUnknownMethodsWhenTheEntryOpens) {
  struct Case {
    const char* archive;
    std::size_t index;
    const char* text;
  };
  for (const Case c :
       {Case{"encrypted_last.zip", 2, zip::PASSWORD_REQUIRED}, Case{"aes_last.zip", 2, zip::PASSWORD_REQUIRED},
        Case{"unsupported_method.zip", 1, zip::METHOD_NOT_SUPPORTED}}) {
    auto archive = open_fixture(c.archive);
    ASSERT_TRUE(archive) << c.archive << ": " << archive.error();
    // The first entry still opens, so the refusal belongs to the later entry, not to the whole
    // archive.
    ASSERT_TRUE(archive->entry(0)) << c.archive;
    auto entry = archive->entry(c.index);
    ASSERT_FALSE(entry) << c.archive;
    EXPECT_EQ(entry.error(), c.text) << c.archive;
  }
}

// The declared size bounds what an entry may write; a stream that ends early is an error too.
TEST(ZipReader, EntryDataMustMatchItsDeclaredSize) {
  {
    TempDir target;
    auto status = extract_zip(fixtures() / "oversize.zip", target.path());
    ASSERT_FALSE(status);
    EXPECT_NE(status.error().find("larger than its declared size"), std::string::npos) << status.error();
    // The file on disk stays within 1000 bytes, so the writing stopped at the bound and did not
    // take the whole stream.
    EXPECT_LE(std::filesystem::file_size(target.path() / "text.txt"), 1000u);
  }
  {
    TempDir target;
    auto status = extract_zip(fixtures() / "undersize.zip", target.path());
    ASSERT_FALSE(status);
    EXPECT_NE(status.error().find("shorter than its declared size"), std::string::npos) << status.error();
  }
}

TEST(ZipReader, ReadsFromMemoryAsFromAFile) {
  const std::string bytes = read_file(fixtures() / "deflate64.zip");
  // The same archive bytes go through memory_source and must give the same entry data as the file
  // copy in src.
  auto archive = zip::ZipArchive::open(zip::memory_source(std::vector<std::uint8_t>(bytes.begin(), bytes.end())));
  ASSERT_TRUE(archive) << archive.error();
  auto entry = archive->entry(0);
  ASSERT_TRUE(entry) << entry.error();
  auto data = read_entry(*entry);
  ASSERT_TRUE(data) << data.error();
  EXPECT_TRUE(*data == read_file(fixtures() / "src" / entry->name()));
  // entry(size()) is one past the last index and must fail.
  EXPECT_FALSE(archive->entry(archive->size()));
}

}  // namespace
}  // namespace launcher
