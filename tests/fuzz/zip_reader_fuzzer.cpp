// libFuzzer target: any bytes as an archive; every entry opened, its name tested and its data read.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "downloader/extract_zip.h"
#include "downloader/zip/zip_reader.h"

namespace {

// Small inputs can still declare huge entries (a few bytes of Deflate64 make megabytes); this keeps
// every run short.
constexpr std::uint64_t OUTPUT_BUDGET = 32ull * 1024 * 1024;
constexpr std::size_t ENTRY_LIMIT = 256;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace launcher;
  auto archive = zip::ZipArchive::open(zip::memory_source(std::vector<std::uint8_t>(data, data + size)));
  if (!archive) return 0;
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
  return 0;
}
