#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <system_error>

#include "platform/file_access.h"
#include "platform/remove_tree.h"

namespace launcher::sys::detail {

namespace {

std::unexpected<std::string> os_failure(DWORD err) {
  return fail(std::system_category().message(static_cast<int>(err)));
}

// RemoveDirectoryW takes an empty folder, or a folder link or junction itself
// (never its target); a read-only mark refuses it until cleared.
Status remove_folder_name(const std::filesystem::path& path) {
  if (::RemoveDirectoryW(path.c_str())) return {};
  DWORD err = ::GetLastError();
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (err == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & FILE_ATTRIBUTE_READONLY) != 0 &&
      ::SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY)) {
    if (::RemoveDirectoryW(path.c_str())) return {};
    err = ::GetLastError();
    ::SetFileAttributesW(path.c_str(), attributes);
  }
  return os_failure(err);
}

}  // namespace

Result<RemovalKind> removal_kind(const std::filesystem::path& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD err = ::GetLastError();
    if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) return RemovalKind::none;
    return os_failure(err);
  }
  // Every reparse point goes as a link, as in the directory walk.
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return RemovalKind::single_name;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? RemovalKind::folder : RemovalKind::single_name;
}

Status remove_name(const std::filesystem::path& path, RemovalKind kind) {
  if (kind == RemovalKind::folder) return remove_folder_name(path);
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    // A link to a folder is removed as a folder name; Wine takes a Unix link to
    // a folder only as a file name.
    Status removed = remove_folder_name(path);
    if (removed || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return removed;
    if (::DeleteFileW(path.c_str())) return {};
    return removed;
  }
  return remove_file(path);
}

}  // namespace launcher::sys::detail
