#pragma once
// MD5 over bytes that arrive piece by piece, as the archive does while it is
// written: the same digest text as md5_file of the finished file.
#include <cstddef>
#include <optional>
#include <span>
#include <string>

#include "downloader/md5_stream.h"
#include "base/result.h"

namespace launcher {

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

}  // namespace launcher
