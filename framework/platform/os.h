#pragma once
// The few operating-system services the framework needs beyond the window
// toolkit. One implementation per system family beside this header.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>

#include "base/result.h"

namespace launcher::fw::os {

// The roaming (Windows: RoamingAppData) and local (Windows: LocalAppData)
// per-user application-data folders; both are the XDG data home elsewhere.
Result<std::filesystem::path> roaming_app_data_dir();
Result<std::filesystem::path> local_app_data_dir();

// Replaces path with contents so that a crash at any moment leaves either the
// old file or the complete new one: the bytes go to a temporary file in the
// same folder, are flushed to disk and then renamed over path. The folder is
// created first when missing.
Status write_file_atomically(const std::filesystem::path& path, std::string_view contents);

// Puts the bytes of replacement in place of executable so that a failure at
// any step leaves the old file whole and working: they are copied to a new
// file beside it, given its mode, flushed to disk and renamed over it.
Status replace_executable(const std::filesystem::path& executable, const std::filesystem::path& replacement);

// Starts the executable at the path this process was started from, with the
// same arguments, and ends this process; after an update has replaced that
// file, the new one runs. Returns only on failure.
Status restart_self();

// A lock file that one holder, in this process or another, has at a time. The
// holder removes the file when it lets go (and, on Windows, the system does when
// the process ends).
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

}  // namespace launcher::fw::os
