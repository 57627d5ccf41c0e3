/*
 * Writes digests as lower-case hex and hashes whole files through a caller's buffer. Md5Text wraps
 * an Md5Stream and keeps the first failure, which shows only at finish.
 */
#include "downloader/inventory/md5_digest.h"

#include <cstddef>
#include <span>

#include "platform/file_access.h"

namespace launcher {

std::string md5_hex_text(const Md5Digest& digest) {
  static constexpr char DIGITS[] = "0123456789abcdef";
  std::string text;
  text.reserve(digest.size() * 2);
  for (unsigned char byte : digest) {
    // High nibble first, so the byte 0xa7 becomes "a7".
    text += DIGITS[byte >> 4];
    text += DIGITS[byte & 0x0F];
  }
  return text;
}

Md5Text::Md5Text() {
  auto started = Md5Stream::start();
  if (started) {
    stream_.emplace(std::move(*started));
  } else {
    // With no stream, every later update is skipped and finish reports this text.
    failure_ = std::move(started.error());
  }
}

void Md5Text::update(std::span<const std::byte> bytes) {
  if (!stream_ || bytes.empty()) return;
  if (auto fed = stream_->update(bytes); !fed) {
    failure_ = std::move(fed.error());
    stream_.reset();
  }
}

Result<std::string> Md5Text::finish() {
  // An empty stored error text still gives a failure, MD5_FAILED.
  if (!stream_) return fail(failure_.empty() ? std::string(MD5_FAILED) : std::move(failure_));
  auto value = stream_->finish();
  stream_.reset();
  // The stream is spent, so a second finish fails with MD5_FAILED.
  failure_ = MD5_FAILED;
  if (!value) return fail(std::move(value.error()));
  return md5_hex_text(*value);
}

Result<Md5Digest> md5_file_digest(const std::filesystem::path& path, std::span<std::byte> buffer) {
  auto file = sys::InputFile::open(path);
  if (!file) return fail(std::move(file.error()));
  auto stream = Md5Stream::start();
  if (!stream) return fail(std::move(stream.error()));
  for (;;) {
    auto got = file->read(buffer);
    if (!got) return fail(std::move(got.error()));
    // A read of zero bytes marks the end of the file.
    if (*got == 0) break;
    if (auto fed = stream->update(buffer.first(*got)); !fed) return fail(std::move(fed.error()));
  }
  return stream->finish();
}

}  // namespace launcher
