#pragma once
// The MD5 digests of the client: of a file read whole, and of bytes that
// arrive piece by piece, as the archive does while it is written.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "base/result.h"
#include "downloader/inventory/md5_stream.h"

namespace launcher {

// The digest of the bytes given, in the text form of md5_hex_text.
class Md5Text {
 public:
  Md5Text();

  // A failure (the digest not available, a failed update) sticks and shows at finish.
  void update(std::span<const std::byte> bytes);
  // The digest of everything given, as 32 lower-case hex digits; the stream is spent.
  Result<std::string> finish();

 private:
  std::optional<Md5Stream> stream_;
  std::string failure_;
};

// Files are read for their digest in pieces of this size, so memory does not
// grow with the file; up to MAX_PARALLEL_SCANS digests run at once.
inline constexpr std::size_t MD5_READ_PIECE = 64 * 1024;

// A digest as 32 lower-case hex digits.
std::string md5_hex_text(const Md5Digest& digest);

// MD5 of a whole file read through buffer (at least one byte, MD5_READ_PIECE
// for the scan) on the calling thread, so memory does not grow with the file;
// the error is the I/O error's text.
Result<Md5Digest> md5_file_digest(const std::filesystem::path& path, std::span<std::byte> buffer);

}  // namespace launcher
