#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <system_error>

#include "platform/file_access.h"
#include "platform/windows/long_path.h"
#include "platform/windows/read_only_mark.h"

namespace launcher::sys {

namespace {

std::unexpected<std::string> os_failure(DWORD err) {
  return fail(std::system_category().message(static_cast<int>(err)));
}

HANDLE as_handle(std::intptr_t value) { return reinterpret_cast<HANDLE>(value); }

}  // namespace

Result<InputFile> InputFile::open(const std::filesystem::path& path) {
  // Other programs may go on reading, writing and deleting the file meanwhile,
  // as they could while the launcher did not look at it.
  HANDLE file =
      ::CreateFileW(long_path(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) return os_failure(::GetLastError());
  if (::GetFileType(file) != FILE_TYPE_DISK) {
    ::CloseHandle(file);
    return fail(NOT_A_REGULAR_FILE);
  }
  return InputFile(reinterpret_cast<std::intptr_t>(file));
}

Result<std::size_t> InputFile::read(std::span<std::byte> buffer) {
  DWORD want = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), 1u << 30));
  DWORD got = 0;
  if (!::ReadFile(as_handle(handle_.get()), buffer.data(), want, &got, nullptr)) {
    DWORD err = ::GetLastError();
    if (err == ERROR_HANDLE_EOF) return std::size_t{0};
    return os_failure(err);
  }
  return static_cast<std::size_t>(got);
}

Status remove_file(const std::filesystem::path& path) {
  const std::wstring wide = long_path(path);
  if (::DeleteFileW(wide.c_str())) return {};
  const DWORD err = ::GetLastError();
  if (err != ERROR_ACCESS_DENIED) return os_failure(err);
  // A read-only file refuses deletion with "Access denied": once more without the mark, which comes back
  // when the file still cannot go. A folder is never touched.
  const DWORD again = detail::without_read_only_mark(wide, [&] { return ::DeleteFileW(wide.c_str()) != 0; });
  if (again != ERROR_SUCCESS) return os_failure(again);
  return {};
}

Result<std::uint64_t> file_size(const std::filesystem::path& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!::GetFileAttributesExW(long_path(path).c_str(), GetFileExInfoStandard, &data)) {
    return os_failure(::GetLastError());
  }
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return os_failure(ERROR_DIRECTORY);
  return (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

Result<RandomAccessFile> RandomAccessFile::open(const std::filesystem::path& path) {
  // Other programs may go on reading, writing and deleting the file meanwhile.
  // Without FILE_FLAG_BACKUP_SEMANTICS a directory does not open.
  HANDLE file =
      ::CreateFileW(long_path(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return os_failure(::GetLastError());
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(file, &size)) {
    const DWORD err = ::GetLastError();
    ::CloseHandle(file);
    return os_failure(err);
  }
  return RandomAccessFile(reinterpret_cast<std::intptr_t>(file), static_cast<std::uint64_t>(size.QuadPart));
}

Result<std::size_t> RandomAccessFile::read_at(std::uint64_t offset, std::span<std::uint8_t> out) {
  // Positioned reads (OVERLAPPED offsets on a synchronous handle) keep no shared
  // file pointer. The loop stops at the size seen at opening, as ReadFile past
  // the end may either fail with ERROR_HANDLE_EOF or return 0 bytes.
  std::size_t done = 0;
  while (done < out.size() && offset + done < size_) {
    OVERLAPPED at{};
    const std::uint64_t position = offset + done;
    at.Offset = static_cast<DWORD>(position & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(position >> 32);
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(out.size() - done, 1u << 30));
    DWORD got = 0;
    if (!::ReadFile(as_handle(handle_.get()), out.data() + done, want, &got, &at)) {
      const DWORD err = ::GetLastError();
      if (err == ERROR_HANDLE_EOF) break;
      return os_failure(err);
    }
    if (got == 0) break;
    done += got;
  }
  return done;
}

void FileHandle::close() noexcept {
  if (value_ != NONE) ::CloseHandle(as_handle(value_));
  value_ = NONE;
}

}  // namespace launcher::sys
