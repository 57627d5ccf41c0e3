#pragma once
// Reading a file from start to end or at any offset, and removing one file,
// with the system's own error texts. One implementation per system family lives beside this header.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <utility>

#include "base/result.h"

namespace launcher::sys {

// An open file of the system (a descriptor, or a HANDLE on Windows), closed
// with the object.
class FileHandle {
 public:
  static constexpr std::intptr_t NONE = -1;  // also INVALID_HANDLE_VALUE

  explicit FileHandle(std::intptr_t value = NONE) noexcept : value_(value) {}
  FileHandle(FileHandle&& other) noexcept : value_(std::exchange(other.value_, NONE)) {}
  FileHandle& operator=(FileHandle&& other) noexcept {
    if (this != &other) {
      close();
      value_ = std::exchange(other.value_, NONE);
    }
    return *this;
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle() { close(); }

  std::intptr_t get() const noexcept { return value_; }
  // Gives the handle up without closing it, for a close whose result matters.
  std::intptr_t release() noexcept { return std::exchange(value_, NONE); }

 private:
  void close() noexcept;  // one implementation per system family

  std::intptr_t value_;
};

// A regular file opened for sequential reading. Opening anything else (a
// directory, a FIFO, a device) fails, so a reader never blocks on a pipe with
// no writer or reads an endless device.
class InputFile {
 public:
  static Result<InputFile> open(const std::filesystem::path& path);

  // Fills the front of buffer; 0 at the end of the file.
  Result<std::size_t> read(std::span<std::byte> buffer);

 private:
  explicit InputFile(std::intptr_t handle) : handle_(handle) {}

  FileHandle handle_;
};

// The text of a file that is not a regular one, for InputFile::open.
inline constexpr const char* NOT_A_REGULAR_FILE = "Not a regular file";

// Removes a file or a link itself; never a directory, also an empty one.
Status remove_file(const std::filesystem::path& path);

// The length in bytes of the file at path, from its metadata, with the system's text when it cannot be read.
Result<std::uint64_t> file_size(const std::filesystem::path& path);

// A file read at any offset, opened for reading only. Other programs may still read, write or delete the
// file meanwhile; the size is the one seen at opening. Opening a directory fails; so does opening
// anything else that is not a regular file (NOT_A_REGULAR_FILE), without blocking on a FIFO.
class RandomAccessFile {
 public:
  static Result<RandomAccessFile> open(const std::filesystem::path& path);

  std::uint64_t size() const { return size_; }

  // Fills out from offset; fewer bytes only at the end of the file (0 at or past it).
  Result<std::size_t> read_at(std::uint64_t offset, std::span<std::uint8_t> out);

 private:
  RandomAccessFile(std::intptr_t handle, std::uint64_t size) : handle_(handle), size_(size) {}

  FileHandle handle_;
  std::uint64_t size_;
};

}  // namespace launcher::sys
