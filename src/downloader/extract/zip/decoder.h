#pragma once
// Streaming decompressors of the ZIP methods, each pulling from a bounded CompressedInput.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "base/result.h"
#include "downloader/extract/zip/compressed_input.h"

namespace launcher::zip {

namespace method {
inline constexpr std::uint16_t STORED = 0;
inline constexpr std::uint16_t DEFLATE = 8;
inline constexpr std::uint16_t DEFLATE64 = 9;
inline constexpr std::uint16_t BZIP2 = 12;
inline constexpr std::uint16_t LZMA = 14;
inline constexpr std::uint16_t ZSTANDARD = 93;
inline constexpr std::uint16_t XZ = 95;
inline constexpr std::uint16_t AES = 99;
}  // namespace method

inline constexpr const char* TRUNCATED_DATA = "invalid Zip archive: Unexpected end of compressed data";

class Decoder {
 public:
  virtual ~Decoder() = default;
  // Decodes into out (never empty); 0 only when the compressed stream has ended.
  virtual Result<std::size_t> read(std::span<std::uint8_t> out) = 0;
};

bool is_supported_method(std::uint16_t method);

// A decoder of the method over input. uncompressed_size is the size the entry declares.
Result<std::unique_ptr<Decoder>> make_decoder(std::uint16_t method, CompressedInput& input,
                                              std::uint64_t uncompressed_size);

// The project's own Deflate64 decoder (no library at hand decodes it).
std::unique_ptr<Decoder> make_deflate64_decoder(CompressedInput& input);

}  // namespace launcher::zip
