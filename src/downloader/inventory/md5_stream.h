#pragma once
// An MD5 digest fed piece by piece: OpenSSL's where the build has it, Windows' own CNG on Windows.
// One implementation per system family beside this header.
#include <array>
#include <cstddef>
#include <memory>
#include <span>

#include "base/result.h"

namespace launcher {

using Md5Digest = std::array<unsigned char, 16>;

class Md5Stream {
 public:
  // Fails with "MD5 digest is not available" when the system offers no MD5.
  static Result<Md5Stream> start();

  Md5Stream(Md5Stream&&) noexcept;
  Md5Stream& operator=(Md5Stream&&) noexcept;
  ~Md5Stream();

  Status update(std::span<const std::byte> bytes);
  // The digest of everything fed; the stream is spent afterwards.
  Result<Md5Digest> finish();

  struct State;

 private:
  explicit Md5Stream(std::unique_ptr<State> state);

  std::unique_ptr<State> state_;
};

inline constexpr const char* MD5_NOT_AVAILABLE = "MD5 digest is not available";
inline constexpr const char* MD5_FAILED = "MD5 digest failed";

}  // namespace launcher
