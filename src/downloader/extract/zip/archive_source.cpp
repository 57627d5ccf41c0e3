/*
 * Provides the two byte sources the ZIP reader reads from: one over a vector it owns, one over a
 * random-access file, each handed out as a unique_ptr behind ArchiveSource. A reader asks read_at
 * for bytes at an offset and is told how many it got.
 */
#include "downloader/extract/zip/archive_source.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/file_access.h"

namespace launcher::zip {
namespace {

class MemorySource final : public ArchiveSource {
 public:
  explicit MemorySource(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
  std::uint64_t size() const override { return bytes_.size(); }
  Result<std::size_t> read_at(std::uint64_t offset, std::span<std::uint8_t> out) override {
    // An empty span or an offset at or past the end returns 0 rather than failing, which readers
    // take as the end of the source.
    if (out.empty() || offset >= bytes_.size()) return 0;
    // The smaller of the span and what is left, e.g. 10 bytes, offset 8 and a span of 4 copy 2.
    const std::size_t n = std::min<std::uint64_t>(out.size(), bytes_.size() - offset);
    std::memcpy(out.data(), bytes_.data() + offset, n);
    return n;
  }

 private:
  std::vector<std::uint8_t> bytes_;
};

class FileSource final : public ArchiveSource {
 public:
  explicit FileSource(sys::RandomAccessFile file) : file_(std::move(file)) {}
  std::uint64_t size() const override { return file_.size(); }
  Result<std::size_t> read_at(std::uint64_t offset, std::span<std::uint8_t> out) override {
    auto got = file_.read_at(offset, out);
    // The file's error text gets an "i/o error: " prefix.
    if (!got) return fail("i/o error: " + got.error());
    return *got;
  }

 private:
  sys::RandomAccessFile file_;
};

}  // namespace

Result<std::unique_ptr<ArchiveSource>> open_archive_file(const std::filesystem::path& path) {
  auto file = sys::RandomAccessFile::open(path);
  // The open failure is passed on with the file's own error text.
  if (!file) return fail(file.error());
  return std::make_unique<FileSource>(std::move(*file));
}

std::unique_ptr<ArchiveSource> memory_source(std::vector<std::uint8_t> bytes) {
  return std::make_unique<MemorySource>(std::move(bytes));
}

}  // namespace launcher::zip
