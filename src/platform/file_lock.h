#pragma once
// A lock file that one holder, in this process or another, has at a time. One
// implementation per system family lives beside this header.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <utility>

#include "base/result.h"

namespace launcher::sys {

// The holder removes the file when it lets go (and, on Windows, the system
// does when the process ends).
class FileLock {
 public:
  FileLock(FileLock&& other) noexcept : handle_(std::exchange(other.handle_, NONE)), path_(std::move(other.path_)) {}
  FileLock& operator=(FileLock&&) = delete;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();  // one implementation per system family

  // Creates path, which must not exist yet, and holds it.
  static Result<FileLock> create(const std::filesystem::path& path);
  // Holds the lock file at path when it exists and no one holds it: left by a process that ended.
  static std::optional<FileLock> take_abandoned(const std::filesystem::path& path);

 private:
  static constexpr std::intptr_t NONE = -1;  // also INVALID_HANDLE_VALUE
  FileLock(std::intptr_t handle, std::filesystem::path path) : handle_(handle), path_(std::move(path)) {}

  std::intptr_t handle_;
  std::filesystem::path path_;
};

}  // namespace launcher::sys
