#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>
#include <system_error>

#include "platform/file_access.h"
#include "platform/remove_tree.h"
#include "platform/windows/long_path.h"

namespace launcher::sys::detail {

namespace {

std::unexpected<std::string> os_failure(DWORD err) {
  return fail(std::system_category().message(static_cast<int>(err)));
}

// RemoveDirectoryW takes an empty folder, or a folder link or junction itself
// (never its target); a read-only mark refuses it until cleared.
Status remove_folder_name(const std::filesystem::path& path) {
  const std::wstring name = long_path(path);
  if (::RemoveDirectoryW(name.c_str())) return {};
  DWORD err = ::GetLastError();
  const DWORD attributes = ::GetFileAttributesW(name.c_str());
  if (err == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & FILE_ATTRIBUTE_READONLY) != 0 &&
      ::SetFileAttributesW(name.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY)) {
    if (::RemoveDirectoryW(name.c_str())) return {};
    err = ::GetLastError();
    ::SetFileAttributesW(name.c_str(), attributes);
  }
  return os_failure(err);
}

// The reparse tag of a name itself; 0 when it has none or cannot be read.
DWORD reparse_tag(const std::filesystem::path& path) {
  WIN32_FIND_DATAW data{};
  HANDLE find = ::FindFirstFileExW(long_path(path).c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) return 0;
  ::FindClose(find);
  return (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? data.dwReserved0 : 0;
}

}  // namespace

Result<RemovalKind> removal_kind(const std::filesystem::path& path) {
  const DWORD attributes = ::GetFileAttributesW(long_path(path).c_str());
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
  const DWORD attributes = ::GetFileAttributesW(long_path(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return remove_file(path);
  // A link to a folder (symbolic link, junction, any other tag) goes as a
  // folder name: RemoveDirectoryW takes the link, never its target. Tag 0 is
  // no tag of Windows: Wine gives it to a Unix link, and its RemoveDirectoryW
  // removes the target in the link's place when that is empty.
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && reparse_tag(path) == 0) {
    const std::u8string name = path.u8string();
    return fail(std::string(name.begin(), name.end()) + ": a link that cannot be removed without its target");
  }
  return remove_folder_name(path);
}

}  // namespace launcher::sys::detail
