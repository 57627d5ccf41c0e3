#pragma once
// MD5 over bytes that arrive piece by piece, as the archive does while it is
// written: the same digest text as md5_file of the finished file.
#include <cstddef>
#include <memory>
#include <span>
#include <string>

#include "lib/result.h"

struct evp_md_ctx_st;

namespace launcher {

class Md5Stream {
 public:
  Md5Stream();
  Md5Stream(Md5Stream&&) noexcept;
  Md5Stream& operator=(Md5Stream&&) noexcept;
  ~Md5Stream();

  // A failure (the digest not available, a failed update) sticks and shows at finish.
  void update(std::span<const std::byte> bytes);
  // The digest of everything given, as 32 lower-case hex digits; the stream is spent.
  Result<std::string> finish();

 private:
  struct ContextFree {
    void operator()(evp_md_ctx_st* ctx) const;
  };
  std::unique_ptr<evp_md_ctx_st, ContextFree> ctx_;
  const char* failure_ = nullptr;
};

}  // namespace launcher
