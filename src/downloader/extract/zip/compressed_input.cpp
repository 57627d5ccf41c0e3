/*
 * Reads one bounded range of an ArchiveSource through a single buffer that is allocated on first
 * use. next_ is the next source offset to fetch, and pos_ and filled_ mark what is left in the
 * buffer. available refills only once every buffered byte is consumed; read_exact and skip build
 * on it.
 */
#include "downloader/extract/zip/compressed_input.h"

#include <algorithm>
#include <cstring>

namespace launcher::zip {

CompressedInput::CompressedInput(ArchiveSource& source, std::uint64_t offset, std::uint64_t length,
                                 std::size_t buffer_size)
    : source_(source),
      next_(offset),
      end_(offset + length),
      buffer_size_(static_cast<std::size_t>(std::max<std::uint64_t>(1, std::min<std::uint64_t>(buffer_size, length)))) {
}

Result<std::span<const std::uint8_t>> CompressedInput::available() {
  // Taken on first use: an extraction opens entries well before it reads them.
  if (buffer_.empty()) buffer_.resize(buffer_size_);
  if (pos_ == filled_ && next_ < end_) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer_.size(), end_ - next_));
    auto got = source_.read_at(next_, std::span(buffer_.data(), want));
    if (!got) return fail(got.error());
    // A zero read before end_ means the source is shorter than the range it was given.
    if (*got == 0) return fail("invalid Zip archive: Unexpected end of archive");
    next_ += *got;
    pos_ = 0;
    filled_ = *got;
  }
  // Empty once the range is exhausted and nothing is buffered.
  return std::span<const std::uint8_t>(buffer_.data() + pos_, filled_ - pos_);
}

Status CompressedInput::read_exact(std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    auto chunk = available();
    if (!chunk) return fail(chunk.error());
    if (chunk->empty()) return fail("invalid Zip archive: Unexpected end of archive");
    const std::size_t n = std::min(chunk->size(), out.size() - done);
    std::memcpy(out.data() + done, chunk->data(), n);
    consume(n);
    done += n;
  }
  return {};
}

Status CompressedInput::skip(std::uint64_t n) {
  const std::uint64_t buffered = filled_ - pos_;
  // Within the buffer only pos_ moves. Past it the buffer is dropped and next_ advances without
  // reading, e.g. 10 buffered and a skip of 30 move next_ by 20.
  if (n <= buffered) {
    pos_ += static_cast<std::size_t>(n);
    return {};
  }
  n -= buffered;
  pos_ = filled_;
  if (n > end_ - next_) return fail("invalid Zip archive: Unexpected end of archive");
  next_ += n;
  return {};
}

}  // namespace launcher::zip
