/*
 * Implements BackgroundMd5. update packs bytes into PIECE_BYTES pieces. hand_over queues each full
 * piece for one blocking-pool job that hashes the pieces in order. finish queues the partial last
 * piece, marks the end and takes the job's digest. Caller and job share a mutex-guarded queue, a
 * condition variable and a pool of emptied buffers the caller reuses. If the job cannot start,
 * hashing falls back to the caller's thread.
 */
#include "downloader/background_digest.h"

#include <exception>

#include "base/runtime.h"

namespace launcher {

struct BackgroundMd5::Shared {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::vector<std::byte>> full;  // pieces waiting for the job
  // Buffers the job has emptied, which the caller takes back so that each piece need not allocate
  // anew.
  std::vector<std::vector<std::byte>> spare;
  // Set by finish or the destructor. The job stops once this is set and the queue is empty.
  bool ended = false;
};

BackgroundMd5::BackgroundMd5() : shared_(std::make_shared<Shared>()) { piece_.reserve(PIECE_BYTES); }

void BackgroundMd5::start_job() {
  job_ = rt::spawn_blocking([shared = shared_]() -> Result<std::string> {
    Md5Text digest;
    std::unique_lock lock(shared->mutex);
    for (;;) {
      shared->changed.wait(lock, [&] { return !shared->full.empty() || shared->ended; });
      // Reached only with ended set and the queue empty, so every queued piece is hashed before
      // the digest is taken.
      if (shared->full.empty()) break;
      std::vector<std::byte> piece = std::move(shared->full.front());
      shared->full.pop_front();
      // Hashing outside the lock lets the caller queue the next piece meanwhile.
      lock.unlock();
      digest.update(piece);
      piece.clear();
      lock.lock();
      shared->spare.push_back(std::move(piece));
      shared->changed.notify_all();
    }
    return digest.finish();
  });
}

BackgroundMd5::~BackgroundMd5() {
  // After finish the job's result has been taken or there was no job, so there is nothing to wait
  // for.
  if (finished_) return;
  {
    std::lock_guard lock(shared_->mutex);
    shared_->ended = true;
  }
  shared_->changed.notify_all();
  if (job_.valid()) job_.wait();
}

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
  // The job starts with the first full piece: a short stream is hashed at finish.
  if (!job_.valid() && !here_) {
    try {
      start_job();
    } catch (const std::exception&) {
      here_.emplace();  // no thread to be had: the caller hashes as it goes
    }
  }
  if (here_) {
    here_->update(piece_);
    piece_.clear();
    return;
  }
  std::unique_lock lock(shared_->mutex);
  // The caller blocks while PIECES_IN_FLIGHT (4) pieces are queued, so about 4 MiB at most waits.
  shared_->changed.wait(lock, [&] { return shared_->full.size() < PIECES_IN_FLIGHT; });
  shared_->full.push_back(std::move(piece_));
  if (!shared_->spare.empty()) {
    piece_ = std::move(shared_->spare.back());
    shared_->spare.pop_back();
  } else {
    piece_ = {};
    piece_.reserve(PIECE_BYTES);
  }
  lock.unlock();
  shared_->changed.notify_all();
}

Result<std::string> BackgroundMd5::finish() {
  // A second finish fails rather than returning the digest again.
  if (finished_) return fail("MD5 digest failed");
  finished_ = true;
  // There is no job when fewer than PIECE_BYTES bytes were given (for example, 300 KiB all still
  // in piece_) or when start_job failed. Either way the caller hashes what remains.
  if (!job_.valid()) {
    if (!here_) here_.emplace();
    here_->update(piece_);
    return here_->finish();
  }
  if (!piece_.empty()) hand_over();
  {
    std::lock_guard lock(shared_->mutex);
    shared_->ended = true;
  }
  shared_->changed.notify_all();
  try {
    // An exception from the job is rethrown by get and becomes a failure here.
    return job_.get();
  } catch (...) {
    return fail(rt::BACKGROUND_TASK_FAILED);
  }
}

}  // namespace launcher
