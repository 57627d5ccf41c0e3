#pragma once
// Random-access byte sources that the ZIP reader reads an archive from.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

#include "base/result.h"

namespace launcher::zip {

class ArchiveSource {
 public:
  virtual ~ArchiveSource() = default;
  virtual std::uint64_t size() const = 0;
  // Reads up to out.size() bytes at offset; fewer only at the end of the source.
  virtual Result<std::size_t> read_at(std::uint64_t offset, std::span<std::uint8_t> out) = 0;
};

// Opens a file for reading while other programs may still read, write or delete it.
// Fails with the operating system's error text.
Result<std::unique_ptr<ArchiveSource>> open_archive_file(const std::filesystem::path& path);

// A source over bytes in memory (fuzzing, tests).
std::unique_ptr<ArchiveSource> memory_source(std::vector<std::uint8_t> bytes);

}  // namespace launcher::zip
