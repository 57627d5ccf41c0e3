#pragma once
// Reading one file from start to end and removing one file, with the system's
// own error texts. One implementation per system family lives beside this header.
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

}  // namespace launcher::sys
