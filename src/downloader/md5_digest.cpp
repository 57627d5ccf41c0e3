/*
 * Computes the MD5 digest of a file as 32 lower-case hex digits by reading it in fixed pieces and
 * feeding each piece to an Md5Text. Md5Text wraps an Md5Stream and keeps its first failure until
 * finish, so callers can feed without checking each step. md5_file_here reads on the calling
 * thread, and md5_file hands that same work to the runtime's blocking pool through rt::blocking.
 */
#include <array>
#include <cstddef>
#include <memory>
#include <span>

#include "downloader/file_inventory.h"
#include "downloader/md5_digest.h"
#include "lib/runtime.h"
#include "platform/file_access.h"

namespace launcher {

namespace {

// Up to MAX_PARALLEL_SCANS digests run at once, so the buffer bounds the
// scan's memory: 50 x 256 KiB.
constexpr std::size_t READ_PIECE = 256 * 1024;

// Each byte becomes two digits, high nibble first; for example 0x3A gives "3a", so a 16-byte MD5
// digest yields 32 characters.
std::string hex_text(std::span<const unsigned char> digest) {
  static constexpr char DIGITS[] = "0123456789abcdef";
  std::string text;
  text.reserve(digest.size() * 2);
  for (unsigned char byte : digest) {
    text += DIGITS[byte >> 4];
    text += DIGITS[byte & 0x0F];
  }
  return text;
}

}  // namespace

// When the stream cannot start, stream_ stays empty and the error is kept, so each update is
// ignored and finish reports that error.
Md5Text::Md5Text() {
  auto started = Md5Stream::start();
  if (started) {
    stream_.emplace(std::move(*started));
  } else {
    failure_ = std::move(started.error());
  }
}

void Md5Text::update(std::span<const std::byte> bytes) {
  // Empty pieces never reach the stream.
  if (!stream_ || bytes.empty()) return;
  if (auto fed = stream_->update(bytes); !fed) {
    failure_ = std::move(fed.error());
    // Dropping the stream makes the failure stick, because later updates return at the check
    // above.
    stream_.reset();
  }
}

Result<std::string> Md5Text::finish() {
  // If the kept failure has empty text, MD5_FAILED is reported instead.
  if (!stream_) return fail(failure_.empty() ? std::string(MD5_FAILED) : std::move(failure_));
  auto value = stream_->finish();
  stream_.reset();
  // A second finish then fails with MD5_FAILED rather than returning a digest.
  failure_ = MD5_FAILED;
  if (!value) return fail(std::move(value.error()));
  return hex_text(*value);
}

Result<std::string> md5_file_here(const std::filesystem::path& path) {
  auto file = sys::InputFile::open(path);
  if (!file) return fail(std::move(file.error()));

  Md5Text digest;
  // The buffer is left uninitialised, because only the bytes that each read reports are passed on.
  auto buffer = std::make_unique_for_overwrite<std::byte[]>(READ_PIECE);
  for (;;) {
    auto got = file->read(std::span(buffer.get(), READ_PIECE));
    if (!got) return fail(std::move(got.error()));
    // A read of zero bytes marks the end of the file.
    if (*got == 0) break;
    digest.update(std::span(buffer.get(), *got));
  }
  return digest.finish();
}

Result<std::string> md5_file(const std::filesystem::path& path) {
  try {
    // The path is captured by value, so the job owns its own copy while it runs on another thread.
    return rt::blocking([path] { return md5_file_here(path); });
  } catch (...) {
    // The job could not even be handed to the pool.
    return fail(rt::BACKGROUND_TASK_FAILED);
  }
}

}  // namespace launcher
