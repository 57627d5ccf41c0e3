#pragma once
// Buffered, bounded reading of one byte range of an archive (an entry's data, the central directory).
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "base/result.h"
#include "downloader/extract/zip/archive_source.h"

namespace launcher::zip {

inline constexpr std::size_t ARCHIVE_READ_BUFFER = 256 * 1024;

class CompressedInput {
 public:
  CompressedInput(ArchiveSource& source, std::uint64_t offset, std::uint64_t length,
                  std::size_t buffer_size = ARCHIVE_READ_BUFFER);

  // The buffered bytes not consumed yet, refilled when none are left; empty at the end of the range.
  Result<std::span<const std::uint8_t>> available();
  void consume(std::size_t n) { pos_ += n; }

  // Copies exactly out.size() bytes; fails when the range ends before.
  Status read_exact(std::span<std::uint8_t> out);
  Status skip(std::uint64_t n);

  // No bytes left, neither buffered nor in the archive.
  bool at_end() const { return pos_ == filled_ && next_ == end_; }

 private:
  ArchiveSource& source_;
  std::uint64_t next_;
  std::uint64_t end_;
  std::size_t buffer_size_;
  std::vector<std::uint8_t> buffer_;
  std::size_t pos_ = 0;
  std::size_t filled_ = 0;
};

}  // namespace launcher::zip
