#pragma once
// An MD5 of a byte stream taken on the blocking pool while the stream goes on:
// the bytes are gathered into large pieces and hashed by one job beside the
// caller, so a transfer that hashes what it writes is not slowed down by the
// digest. At most PIECES_IN_FLIGHT pieces wait, which bounds its memory.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "downloader/md5_digest.h"

namespace launcher {

class BackgroundMd5 {
 public:
  static constexpr std::size_t PIECE_BYTES = 1 << 20;
  static constexpr std::size_t PIECES_IN_FLIGHT = 4;

  BackgroundMd5();
  BackgroundMd5(const BackgroundMd5&) = delete;
  BackgroundMd5& operator=(const BackgroundMd5&) = delete;
  // Waits for the job; a digest never finished is dropped.
  ~BackgroundMd5();

  void update(std::span<const std::byte> bytes);
  // The digest of everything given; waits for the job to hash the rest.
  Result<std::string> finish();

 private:
  struct Shared;
  void start_job();
  void hand_over();

  std::shared_ptr<Shared> shared_;
  std::vector<std::byte> piece_;
  std::future<Result<std::string>> job_;
  std::optional<Md5Text> here_;  // the digest taken on the caller's thread when the job could not start
  bool finished_ = false;
};

}  // namespace launcher
