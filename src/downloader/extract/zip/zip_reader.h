#pragma once
// Reads ZIP archives through their central directory (ZIP64 included) and streams entry data,
// decompressed and checked against its CRC-32 and declared size.
//
// Error texts begin "i/o error: ", "invalid Zip archive: " or "unsupported Zip archive: ".
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "downloader/extract/zip/archive_source.h"
#include "downloader/extract/zip/compressed_input.h"
#include "downloader/extract/zip/decoder.h"

namespace launcher::zip {

inline constexpr const char* PASSWORD_REQUIRED = "unsupported Zip archive: Password required to decrypt file";
inline constexpr const char* METHOD_NOT_SUPPORTED = "unsupported Zip archive: Compression method not supported";
inline constexpr const char* INVALID_CHECKSUM = "Invalid checksum";

// What the central directory says of one entry.
struct EntryRecord {
  std::string name;  // UTF-8
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint32_t crc32 = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t uncompressed_size = 0;
  std::uint64_t local_header_offset = 0;
  std::uint16_t version_made_by = 0;  // high byte: the system that made the entry
  std::uint32_t external_attributes = 0;
};

// The permission bits (read, write and execute for owner, group and other) that
// an entry made on Unix carries, when it is a regular file; none for entries
// made elsewhere, without a mode, or of another type (a link, a device).
// Set-user-id, set-group-id and sticky bits are never part of it.
std::optional<std::uint32_t> unix_permissions(const EntryRecord& record);

class ZipEntry {
 public:
  ZipEntry(EntryRecord record, std::unique_ptr<CompressedInput> input, std::unique_ptr<Decoder> decoder);

  const std::string& name() const { return record_.name; }
  // A name ending in "/" or "\".
  bool is_dir() const;
  const EntryRecord& record() const { return record_; }

  // Decoded bytes into out; 0 at the end of the data, after its size and CRC-32 were checked.
  Result<std::size_t> read(std::span<std::uint8_t> out);

 private:
  EntryRecord record_;
  std::unique_ptr<CompressedInput> input_;
  std::unique_ptr<Decoder> decoder_;
  std::uint64_t produced_ = 0;
  std::uint32_t crc_ = 0;
  bool finished_ = false;
};

class ZipArchive {
 public:
  // Locates the end of the central directory (and the ZIP64 records) and checks every central header.
  static Result<ZipArchive> open(std::unique_ptr<ArchiveSource> source);

  std::size_t size() const { return header_offsets_.size(); }

  // Opens entry i for reading; refuses encrypted entries and unsupported methods. The entry reads from
  // this archive, which must outlive it.
  Result<ZipEntry> entry(std::size_t index);

 private:
  explicit ZipArchive(std::unique_ptr<ArchiveSource> source) : source_(std::move(source)) {}

  std::unique_ptr<ArchiveSource> source_;
  std::uint64_t directory_offset_ = 0;
  std::uint64_t directory_size_ = 0;
  std::uint64_t shift_ = 0;  // bytes before the archive proper (a prefixed stub)
  std::vector<std::uint64_t> header_offsets_;
};

}  // namespace launcher::zip
