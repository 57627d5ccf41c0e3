#pragma once
// A file read at any offset, with the system's own error texts. One
// implementation per system family lives beside this header.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>

#include "lib/result.h"

namespace launcher::sys {

// Opened for reading only. Other programs may still read, write or delete the
// file meanwhile; the size is the one seen at opening. Opening a directory fails.
class RandomAccessFile {
 public:
  static Result<RandomAccessFile> open(const std::filesystem::path& path);

  RandomAccessFile(RandomAccessFile&& other) noexcept;
  RandomAccessFile& operator=(RandomAccessFile&& other) noexcept;
  RandomAccessFile(const RandomAccessFile&) = delete;
  RandomAccessFile& operator=(const RandomAccessFile&) = delete;
  ~RandomAccessFile();

  std::uint64_t size() const { return size_; }

  // Fills out from offset; fewer bytes only at the end of the file (0 at or past it).
  Result<std::size_t> read_at(std::uint64_t offset, std::span<std::uint8_t> out);

 private:
  RandomAccessFile(std::intptr_t handle, std::uint64_t size) : handle_(handle), size_(size) {}
  void close() noexcept;

  std::intptr_t handle_;
  std::uint64_t size_;
};

}  // namespace launcher::sys
