#pragma once
// An MD5 of a byte stream taken on the blocking pool while the stream goes on:
// the bytes are gathered into large pieces and hashed by one worker beside the
// caller, so a transfer that hashes what it writes is not slowed down by the
// digest. At most PIECES_IN_FLIGHT pieces wait, which bounds its memory; the
// pieces are hashed one at a time in order, by the caller where no worker
// could start.
#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "base/runtime.h"
#include "downloader/inventory/md5_digest.h"

namespace launcher {

class BackgroundMd5 {
 public:
  static constexpr std::size_t PIECE_BYTES = 1 << 20;
  static constexpr std::size_t PIECES_IN_FLIGHT = 4;

  BackgroundMd5();
  BackgroundMd5(const BackgroundMd5&) = delete;
  BackgroundMd5& operator=(const BackgroundMd5&) = delete;

  void update(std::span<const std::byte> bytes);
  // The digest of everything given; waits for the pieces handed over.
  Result<std::string> finish();

 private:
  void hand_over();

  Md5Text digest_;  // fed by one job at a time, in the stream's order
  // The pieces waiting, and the one being hashed; its end waits for that one.
  rt::TaskGroup pieces_{1, PIECES_IN_FLIGHT + 1};
  std::vector<std::byte> piece_;
  bool handed_over_ = false;
  bool finished_ = false;
};

}  // namespace launcher
