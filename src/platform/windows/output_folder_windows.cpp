#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <system_error>
#include <vector>

#include "platform/os_error.h"
#include "platform/output_folder.h"
#include "platform/path_syntax.h"
#include "platform/windows/long_path.h"
#include "platform/windows/read_only_mark.h"
#include "platform/windows/write_all.h"

namespace launcher::sys {

namespace {

namespace fs = std::filesystem;

std::unexpected<std::string> os_failure(DWORD err) { return fail(os_error_text(static_cast<int>(err))); }

HANDLE as_handle(std::intptr_t value) { return reinterpret_cast<HANDLE>(value); }

// Folders are kept by path here: Windows has no call that opens a name
// relative to an open folder. Every reparse point counts as a link, as in the
// directory walk.
Result<NameInfo> inspect_path(const fs::path& path) {
  const DWORD attributes = ::GetFileAttributesW(long_path(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD err = ::GetLastError();
    if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) return NameInfo{};
    return os_failure(err);
  }
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return NameInfo{NameInfo::link};
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return NameInfo{NameInfo::folder};
  if (attributes & FILE_ATTRIBUTE_DEVICE) return NameInfo{NameInfo::other};
  return NameInfo{NameInfo::file};
}

// Whether the folder at wide exists, following links (a client folder may be a link to another disk).
bool is_folder(const std::wstring& wide) {
  HANDLE handle = ::CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  const bool folder = ::GetFileInformationByHandle(handle, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  ::CloseHandle(handle);
  return folder;
}

// Creates folder with its missing parents, each by its long form.
Status create_folders(const fs::path& folder) {
  std::vector<std::wstring> missing;  // innermost first
  for (fs::path at = folder; !at.empty();) {
    std::wstring wide = long_path(at);
    // Something there ends the climb; a file there fails when its child is created.
    if (::GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES) break;
    missing.push_back(std::move(wide));
    fs::path parent = at.parent_path();
    if (!at.has_relative_path() || parent == at) break;
    at = std::move(parent);
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::CreateDirectoryW(it->c_str(), nullptr)) continue;
    if (const DWORD err = ::GetLastError(); err != ERROR_ALREADY_EXISTS) return os_failure(err);
  }
  return {};
}

}  // namespace

Result<OutputFolder> OutputFolder::open_root(const fs::path& root) {
  if (auto made = create_folders(root); !made) return fail(made.error());
  if (!is_folder(long_path(root))) return os_failure(ERROR_DIRECTORY);
  return OutputFolder(std::make_shared<const FileHandle>(), root);
}

OsResult<OutputFolder> OutputFolder::open_child(const fs::path& name, bool* created) const {
  if (created) *created = false;
  const fs::path child = paths::join_component(path_, name);
  auto found = inspect_path(child);
  if (!found) return os_fail(found.error());
  if (found->kind == NameInfo::none) {
    if (::CreateDirectoryW(long_path(child).c_str(), nullptr)) {
      if (created) *created = true;
    } else if (const DWORD err = ::GetLastError(); err != ERROR_ALREADY_EXISTS) {
      return os_fail(os_error_text(static_cast<int>(err)));
    }
    found = inspect_path(child);
    if (!found) return os_fail(found.error());
  }
  if (found->kind == NameInfo::link) return os_fail(LINK_NOT_FOLLOWED, OsErrorCode::link_not_followed);
  if (found->kind != NameInfo::folder) return os_fail(os_error_text(ERROR_DIRECTORY));
  return OutputFolder(handle_, child);
}

Result<NameInfo> OutputFolder::inspect(const fs::path& name) const {
  return inspect_path(paths::join_component(path_, name));
}

Result<PendingFile> OutputFolder::create_pending(unsigned) const {
  for (int tries = 0;; ++tries) {
    const std::string name = unique_pending_name();
    const fs::path path = path_ / name;
    HANDLE file = ::CreateFileW(long_path(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      return PendingFile(handle_, path_, name, FileHandle(reinterpret_cast<std::intptr_t>(file)));
    }
    const DWORD err = ::GetLastError();
    if (err != ERROR_FILE_EXISTS || tries >= 8) return os_failure(err);
  }
}

Status OutputFolder::remove_empty_folder(const fs::path& name) const {
  if (!::RemoveDirectoryW(long_path(paths::join_component(path_, name)).c_str())) return os_failure(::GetLastError());
  return {};
}

Status PendingFile::write(std::span<const std::byte> bytes) {
  return windows::write_all(as_handle(file_.get()), bytes, &size_);
}

Status PendingFile::set_permissions(unsigned) { return {}; }

Status PendingFile::close() {
  if (file_.get() == FileHandle::NONE) return {};
  // No FlushFileBuffers: a file cut short by a power loss fails the digest
  // check of the next start and is written again, and a flush per file costs
  // a device round trip each.
  if (!::CloseHandle(as_handle(file_.release()))) return os_failure(::GetLastError());
  return {};
}

Status PendingFile::commit(const fs::path& name) {
  if (done_) return os_failure(ERROR_INVALID_HANDLE);
  if (auto closed = close(); !closed) return closed;
  // Replaces a file or a link at the name itself; a folder there fails. NTFS
  // refuses to replace a read-only file, so its mark goes first (and comes
  // back when the rename fails).
  const std::wstring from = long_path(path());
  const std::wstring to = long_path(paths::join_component(folder_path_, name));
  const DWORD err = detail::without_read_only_mark(
      to, [&] { return ::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0; });
  if (err != ERROR_SUCCESS) return os_failure(err);
  done_ = true;
  return {};
}

void PendingFile::discard() noexcept {
  if (done_ || !folder_) return;
  done_ = true;
  file_ = FileHandle();
  ::DeleteFileW(long_path(path()).c_str());
}

}  // namespace launcher::sys
