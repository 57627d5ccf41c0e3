/*
 * Implements Md5Stream over OpenSSL's EVP digest calls. start allocates a context, owned by State
 * through a deleter that frees it, and initialises it with the shared MD5 algorithm; update and
 * finish forward to EVP.
 */
#include <openssl/evp.h>

#include "downloader/inventory/md5_stream.h"

namespace launcher {

namespace {

struct DigestContextFree {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

const EVP_MD* md5_algorithm() {
  // Fetched once: an implicit fetch at every file costs a provider lookup.
  static const EVP_MD* algorithm = [] {
    const EVP_MD* fetched = EVP_MD_fetch(nullptr, "MD5", nullptr);
    // If the explicit fetch gives null, the built-in EVP_md5 table is used instead.
    return fetched != nullptr ? fetched : EVP_md5();
  }();
  return algorithm;
}

}  // namespace

struct Md5Stream::State {
  std::unique_ptr<EVP_MD_CTX, DigestContextFree> ctx;
};

Md5Stream::Md5Stream(std::unique_ptr<State> state) : state_(std::move(state)) {}
Md5Stream::Md5Stream(Md5Stream&&) noexcept = default;
Md5Stream& Md5Stream::operator=(Md5Stream&&) noexcept = default;
Md5Stream::~Md5Stream() = default;

Result<Md5Stream> Md5Stream::start() {
  auto state = std::make_unique<State>();
  state->ctx.reset(EVP_MD_CTX_new());
  // Failing either to allocate the context or to initialise MD5 is reported as MD5 not available.
  if (!state->ctx || EVP_DigestInit_ex(state->ctx.get(), md5_algorithm(), nullptr) != 1) return fail(MD5_NOT_AVAILABLE);
  return Md5Stream(std::move(state));
}

Status Md5Stream::update(std::span<const std::byte> bytes) {
  // EVP reports success as 1; any other return becomes MD5_FAILED.
  if (EVP_DigestUpdate(state_->ctx.get(), bytes.data(), bytes.size()) != 1) return fail(MD5_FAILED);
  return {};
}

Result<Md5Digest> Md5Stream::finish() {
  Md5Digest digest{};
  unsigned int length = 0;
  // The written length must also be exactly 16 bytes, or the digest counts as failed.
  if (EVP_DigestFinal_ex(state_->ctx.get(), digest.data(), &length) != 1 || length != digest.size()) {
    return fail(MD5_FAILED);
  }
  return digest;
}

}  // namespace launcher
