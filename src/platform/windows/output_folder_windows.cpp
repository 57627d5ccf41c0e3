#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <system_error>

#include "platform/output_folder.h"
#include "platform/path_syntax.h"

namespace launcher::sys {

namespace {

namespace fs = std::filesystem;

std::unexpected<std::string> os_failure(DWORD err) {
  return fail(std::system_category().message(static_cast<int>(err)));
}

HANDLE as_handle(std::intptr_t value) { return reinterpret_cast<HANDLE>(value); }

// Folders are kept by path here: Windows has no call that opens a name
// relative to an open folder. Every reparse point counts as a link, as in the
// directory walk.
Result<NameInfo> inspect_path(const fs::path& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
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

}  // namespace

Result<OutputFolder> OutputFolder::open_root(const fs::path& root) {
  std::error_code ec;
  fs::create_directories(root, ec);
  if (ec) return fail(ec.message());
  if (!fs::is_directory(root, ec)) return os_failure(ERROR_DIRECTORY);
  return OutputFolder(std::make_shared<const FileHandle>(), root);
}

Result<OutputFolder> OutputFolder::open_child(const fs::path& name, bool* created) const {
  if (created) *created = false;
  const fs::path child = paths::join_component(path_, name);
  auto found = inspect_path(child);
  if (!found) return fail(found.error());
  if (found->kind == NameInfo::none) {
    if (::CreateDirectoryW(child.c_str(), nullptr)) {
      if (created) *created = true;
    } else if (const DWORD err = ::GetLastError(); err != ERROR_ALREADY_EXISTS) {
      return os_failure(err);
    }
    found = inspect_path(child);
    if (!found) return fail(found.error());
  }
  if (found->kind == NameInfo::link) return fail(LINK_NOT_FOLLOWED);
  if (found->kind != NameInfo::folder) return os_failure(ERROR_DIRECTORY);
  return OutputFolder(handle_, child);
}

Result<NameInfo> OutputFolder::inspect(const fs::path& name) const {
  return inspect_path(paths::join_component(path_, name));
}

Result<PendingFile> OutputFolder::create_pending(unsigned) const {
  for (int tries = 0;; ++tries) {
    const std::string name = unique_pending_name();
    const fs::path path = path_ / name;
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      return PendingFile(handle_, path_, name, FileHandle(reinterpret_cast<std::intptr_t>(file)));
    }
    const DWORD err = ::GetLastError();
    if (err != ERROR_FILE_EXISTS || tries >= 8) return os_failure(err);
  }
}

Status OutputFolder::remove_file(const fs::path& name) const {
  if (!::DeleteFileW(paths::join_component(path_, name).c_str())) return os_failure(::GetLastError());
  return {};
}

Status OutputFolder::remove_empty_folder(const fs::path& name) const {
  if (!::RemoveDirectoryW(paths::join_component(path_, name).c_str())) return os_failure(::GetLastError());
  return {};
}

Status PendingFile::write(std::span<const std::byte> bytes) {
  while (!bytes.empty()) {
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD put = 0;
    if (!::WriteFile(as_handle(file_.get()), bytes.data(), want, &put, nullptr)) return os_failure(::GetLastError());
    bytes = bytes.subspan(put);
    size_ += put;
  }
  return {};
}

Status PendingFile::set_permissions(unsigned) { return {}; }

Status PendingFile::close() {
  if (file_.get() == FileHandle::NONE) return {};
  HANDLE file = as_handle(file_.release());
  const bool flushed = ::FlushFileBuffers(file) != 0;
  const DWORD err = flushed ? 0 : ::GetLastError();
  ::CloseHandle(file);
  if (!flushed) return os_failure(err);
  return {};
}

Status PendingFile::commit(const fs::path& name) {
  if (done_) return os_failure(ERROR_INVALID_HANDLE);
  if (auto closed = close(); !closed) return closed;
  // Replaces a file or a link at the name itself; a folder there fails.
  if (!::MoveFileExW(path().c_str(), paths::join_component(folder_path_, name).c_str(), MOVEFILE_REPLACE_EXISTING)) {
    return os_failure(::GetLastError());
  }
  done_ = true;
  return {};
}

void PendingFile::discard() noexcept {
  if (done_ || !folder_) return;
  done_ = true;
  file_ = FileHandle();
  ::DeleteFileW(path().c_str());
}

}  // namespace launcher::sys
