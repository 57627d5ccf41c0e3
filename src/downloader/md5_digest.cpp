#include <openssl/evp.h>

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

const EVP_MD* md5_algorithm() {
  // Fetched once: an implicit fetch at every file costs a provider lookup.
  static const EVP_MD* algorithm = [] {
    const EVP_MD* fetched = EVP_MD_fetch(nullptr, "MD5", nullptr);
    return fetched != nullptr ? fetched : EVP_md5();
  }();
  return algorithm;
}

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

void Md5Stream::ContextFree::operator()(evp_md_ctx_st* ctx) const { EVP_MD_CTX_free(ctx); }

Md5Stream::Md5Stream() : ctx_(EVP_MD_CTX_new()) {
  if (!ctx_ || EVP_DigestInit_ex(ctx_.get(), md5_algorithm(), nullptr) != 1) failure_ = "MD5 digest is not available";
}

Md5Stream::Md5Stream(Md5Stream&&) noexcept = default;
Md5Stream& Md5Stream::operator=(Md5Stream&&) noexcept = default;
Md5Stream::~Md5Stream() = default;

void Md5Stream::update(std::span<const std::byte> bytes) {
  if (failure_ != nullptr || bytes.empty()) return;
  if (EVP_DigestUpdate(ctx_.get(), bytes.data(), bytes.size()) != 1) failure_ = "MD5 digest failed";
}

Result<std::string> Md5Stream::finish() {
  if (failure_ != nullptr) return fail(failure_);
  if (!ctx_) return fail("MD5 digest failed");
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  const bool done = EVP_DigestFinal_ex(ctx_.get(), digest.data(), &length) == 1;
  ctx_.reset();
  if (!done) return fail("MD5 digest failed");
  return hex_text(std::span(digest.data(), length));
}

Result<std::string> md5_file_here(const std::filesystem::path& path) {
  auto file = sys::InputFile::open(path);
  if (!file) return fail(std::move(file.error()));

  Md5Stream digest;
  auto buffer = std::make_unique_for_overwrite<std::byte[]>(READ_PIECE);
  for (;;) {
    auto got = file->read(std::span(buffer.get(), READ_PIECE));
    if (!got) return fail(std::move(got.error()));
    if (*got == 0) break;
    digest.update(std::span(buffer.get(), *got));
  }
  return digest.finish();
}

Result<std::string> md5_file(const std::filesystem::path& path) {
  try {
    return rt::blocking([path] { return md5_file_here(path); });
  } catch (...) {
    // The job could not even be handed to the pool.
    return fail(rt::BACKGROUND_TASK_FAILED);
  }
}

}  // namespace launcher
