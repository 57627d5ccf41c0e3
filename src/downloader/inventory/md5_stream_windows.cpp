// MD5 through CNG (bcrypt), so the Windows build needs no OpenSSL.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <bcrypt.h>

#include <algorithm>
#include <limits>

#include "downloader/inventory/md5_stream.h"

namespace launcher {

namespace {

// The algorithm provider is opened once for the process; hashes made from it may run on any thread.
BCRYPT_ALG_HANDLE md5_provider() {
  static const BCRYPT_ALG_HANDLE provider = [] {
    BCRYPT_ALG_HANDLE opened = nullptr;
    if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&opened, BCRYPT_MD5_ALGORITHM, nullptr, 0)))
      return BCRYPT_ALG_HANDLE{};
    return opened;
  }();
  return provider;
}

}  // namespace

struct Md5Stream::State {
  BCRYPT_HASH_HANDLE hash = nullptr;
  ~State() {
    if (hash != nullptr) BCryptDestroyHash(hash);
  }
};

Md5Stream::Md5Stream(std::unique_ptr<State> state) : state_(std::move(state)) {}
Md5Stream::Md5Stream(Md5Stream&&) noexcept = default;
Md5Stream& Md5Stream::operator=(Md5Stream&&) noexcept = default;
Md5Stream::~Md5Stream() = default;

Result<Md5Stream> Md5Stream::start() {
  BCRYPT_ALG_HANDLE provider = md5_provider();
  if (provider == nullptr) return fail(MD5_NOT_AVAILABLE);
  auto state = std::make_unique<State>();
  // With no object buffer given, CNG allocates the hash state itself (Windows 7 and later).
  if (!BCRYPT_SUCCESS(BCryptCreateHash(provider, &state->hash, nullptr, 0, nullptr, 0, 0)))
    return fail(MD5_NOT_AVAILABLE);
  return Md5Stream(std::move(state));
}

Status Md5Stream::update(std::span<const std::byte> bytes) {
  // BCryptHashData takes at most 4 GiB - 1 at a time.
  while (!bytes.empty()) {
    const std::size_t piece = std::min<std::size_t>(bytes.size(), std::numeric_limits<ULONG>::max());
    auto* data = reinterpret_cast<PUCHAR>(const_cast<std::byte*>(bytes.data()));
    if (!BCRYPT_SUCCESS(BCryptHashData(state_->hash, data, static_cast<ULONG>(piece), 0))) return fail(MD5_FAILED);
    bytes = bytes.subspan(piece);
  }
  return {};
}

Result<Md5Digest> Md5Stream::finish() {
  Md5Digest digest{};
  if (!BCRYPT_SUCCESS(BCryptFinishHash(state_->hash, digest.data(), static_cast<ULONG>(digest.size()), 0))) {
    return fail(MD5_FAILED);
  }
  return digest;
}

}  // namespace launcher
