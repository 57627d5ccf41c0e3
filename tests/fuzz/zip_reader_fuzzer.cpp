// libFuzzer target for the ZIP reader. An input whose first byte is below 7 is one compressed stream:
// that byte picks the method, the next three give the declared size, the rest is the data (this reaches
// deep into the decoders, which a whole archive's CRC and sizes rarely let mutations do). Any other
// input is an archive: every entry opened, its name tested and its data read.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "downloader/extract/extract_zip.h"
#include "downloader/extract/zip/compressed_input.h"
#include "downloader/extract/zip/decoder.h"
#include "downloader/extract/zip/zip_reader.h"

namespace {

using namespace launcher;

// Small inputs can still declare huge entries (a few bytes of Deflate64 make megabytes); this keeps
// every run short.
constexpr std::uint64_t OUTPUT_BUDGET = 32ull * 1024 * 1024;
constexpr std::size_t ENTRY_LIMIT = 256;
constexpr std::array<std::uint16_t, 7> METHODS = {zip::method::STORED, zip::method::DEFLATE, zip::method::DEFLATE64,
                                                  zip::method::BZIP2,  zip::method::LZMA,    zip::method::ZSTANDARD,
                                                  zip::method::XZ};

void fuzz_stream(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return;
  const std::uint16_t method = METHODS[data[0]];
  const std::uint64_t declared = data[1] | (data[2] << 8) | (data[3] << 16);
  auto source = zip::memory_source(std::vector<std::uint8_t>(data + 4, data + size));
  zip::CompressedInput input(*source, 0, size - 4, 1 + data[1] % 64);  // tiny buffers: refills everywhere
  auto decoder = zip::make_decoder(method, input, declared);
  if (!decoder) return;
  std::array<std::uint8_t, 8192> buffer;
  std::uint64_t budget = OUTPUT_BUDGET;
  const std::size_t chunk = 1 + data[2] % buffer.size();
  while (budget > 0) {
    auto got = (*decoder)->read(std::span(buffer.data(), chunk));
    if (!got || *got == 0) return;
    if (*got > chunk) __builtin_trap();
    budget -= std::min<std::uint64_t>(budget, *got);
  }
}

void fuzz_archive(const std::uint8_t* data, std::size_t size) {
  auto archive = zip::ZipArchive::open(zip::memory_source(std::vector<std::uint8_t>(data, data + size)));
  if (!archive) return;
  std::array<std::uint8_t, 8192> buffer;
  std::uint64_t budget = OUTPUT_BUDGET;
  for (std::size_t i = 0; i < std::min(archive->size(), ENTRY_LIMIT) && budget > 0; ++i) {
    auto entry = archive->entry(i);
    if (!entry) continue;
    (void)is_contained_name(entry->name(), paths::Syntax::posix);
    (void)is_contained_name(entry->name(), paths::Syntax::windows);
    for (;;) {
      auto got = entry->read(buffer);
      if (!got || *got == 0) break;
      if (*got > buffer.size()) __builtin_trap();
      budget -= std::min<std::uint64_t>(budget, *got);
      if (budget == 0) break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 0 && data[0] < METHODS.size()) {
    fuzz_stream(data, size);
  } else {
    fuzz_archive(data, size);
  }
  return 0;
}
