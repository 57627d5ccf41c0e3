/*
 * Makes or takes over a lock file whose open handle is the lock. The handle has no sharing and is
 * deleted on close. create makes a new file and fails when the name exists.
 */
#include <windows.h>

#include "platform/file_lock.h"
#include "platform/os_error.h"

namespace launcher::sys {

// Holding the handle, opened without sharing, is the lock; the file goes with its last handle.
FileLock::~FileLock() {
  if (handle_ != NONE) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

Result<FileLock> FileLock::create(const std::filesystem::path& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return fail("Failed to create " + path.string() + ": " + os_error_text(last_os_error()));
  }
  return FileLock(reinterpret_cast<std::intptr_t>(file), path);
}

std::optional<FileLock> FileLock::take_abandoned(const std::filesystem::path& path) {
  // OPEN_EXISTING with share mode 0 succeeds only when no handle is open on the file, so a missing
  // or held file both give nullopt.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  return FileLock(reinterpret_cast<std::intptr_t>(file), path);
}

}  // namespace launcher::sys
