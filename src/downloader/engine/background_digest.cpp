/*
 * Feeds a byte stream into an MD5 through pieces of PIECE_BYTES: each full piece is moved into a
 * job of pieces_, which hashes it into digest_. A stream that never fills a piece is hashed by the
 * caller at finish; otherwise finish hands over the tail, waits for every job and only then reads
 * the digest.
 */
#include "downloader/engine/background_digest.h"

#include <algorithm>
#include <utility>

namespace launcher {

BackgroundMd5::BackgroundMd5() { piece_.reserve(PIECE_BYTES); }

void BackgroundMd5::update(std::span<const std::byte> bytes) {
  while (!bytes.empty()) {
    const std::size_t room = PIECE_BYTES - piece_.size();
    const std::size_t n = std::min(room, bytes.size());
    piece_.insert(piece_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
    bytes = bytes.subspan(n);
    if (piece_.size() == PIECE_BYTES) hand_over();
  }
}

void BackgroundMd5::hand_over() {
  // The worker starts with the first full piece: a short stream is hashed at finish.
  handed_over_ = true;
  pieces_.add([this, piece = std::move(piece_)]() -> Status {
    digest_.update(piece);
    return {};
  });
  piece_ = {};
  piece_.reserve(PIECE_BYTES);
}

Result<std::string> BackgroundMd5::finish() {
  // A second call fails rather than read the digest again.
  if (finished_) return fail("MD5 digest failed");
  finished_ = true;
  if (!handed_over_) {
    digest_.update(piece_);
    return digest_.finish();
  }
  if (!piece_.empty()) hand_over();
  if (auto hashed = pieces_.wait_all(); !hashed) return fail(hashed.error());
  return digest_.finish();
}

}  // namespace launcher
