#pragma once
// Reading a file from start to end or at any offset, and removing one file,
// with the system's own error texts. One implementation per system family lives beside this header.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>

#include "lib/result.h"

namespace launcher::sys {

// A regular file opened for sequential reading. Opening anything else (a
// directory, a FIFO, a device) fails, so a reader never blocks on a pipe with
// no writer or reads an endless device.
class InputFile {
 public:
  static Result<InputFile> open(const std::filesystem::path& path);

  InputFile(InputFile&& other) noexcept;
  InputFile& operator=(InputFile&& other) noexcept;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile();

  // Fills the front of buffer; 0 at the end of the file.
  Result<std::size_t> read(std::span<std::byte> buffer);

 private:
  explicit InputFile(std::intptr_t handle) : handle_(handle) {}
  void close() noexcept;

  std::intptr_t handle_;
};

// The text of a file that is not a regular one, for InputFile::open.
inline constexpr const char* NOT_A_REGULAR_FILE = "Not a regular file";

// Removes a file or a link itself; never a directory, also an empty one.
Status remove_file(const std::filesystem::path& path);

// A file read at any offset, opened for reading only. Other programs may still read, write or delete the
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
