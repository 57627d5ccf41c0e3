/*
 * Writes below an output root through open folder descriptors. Each OutputFolder holds a shared
 * descriptor and its path; children are opened relative to it without following links, and files
 * are written as PendingFile temporaries that commit renames into place or discard removes. As
 * each step works relative to a descriptor, renaming a folder higher up does not redirect later
 * writes.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/os_error.h"
#include "platform/output_folder.h"
#include "platform/path_syntax.h"
#include "platform/posix/write_all.h"

namespace launcher::sys {

namespace {

namespace fs = std::filesystem;

std::unexpected<std::string> os_failure(int err) { return fail(os_error_text(err)); }

int fd_of(const std::shared_ptr<const FileHandle>& handle) { return static_cast<int>(handle->get()); }

Result<int> open_folder(int at, const char* name, int extra_flags) {
  int fd = -1;
  do {
    fd = ::openat(at, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | extra_flags);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return os_failure(errno);
  return fd;
}

// A missing name is not an error: it gives the default NameInfo, which open_child reads as none;
// only regular files carry their permission bits.
Result<NameInfo> inspect_at(int folder, const char* name) {
  struct stat info {};
  if (::fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return NameInfo{};
    return os_failure(errno);
  }
  if (S_ISLNK(info.st_mode)) return NameInfo{NameInfo::link};
  if (S_ISDIR(info.st_mode)) return NameInfo{NameInfo::folder};
  if (S_ISREG(info.st_mode)) return NameInfo{NameInfo::file, static_cast<unsigned>(info.st_mode & 0777)};
  return NameInfo{NameInfo::other};
}

}  // namespace

Result<OutputFolder> OutputFolder::open_root(const fs::path& root) {
  std::error_code ec;
  fs::create_directories(root, ec);
  if (ec) return fail(ec.message());
  auto fd = open_folder(AT_FDCWD, root.c_str(), 0);
  if (!fd) return fail(fd.error());
  return OutputFolder(std::make_shared<const FileHandle>(*fd), root);
}

OsResult<OutputFolder> OutputFolder::open_child(const fs::path& name, bool* created) const {
  if (created) *created = false;
  auto found = inspect_at(fd_of(handle_), name.c_str());
  if (!found) return os_fail(found.error());
  // Another process may create the name at the same moment; EEXIST is accepted and the name is
  // looked at again, so whatever stands there now is checked like a found name.
  if (found->kind == NameInfo::none) {
    if (::mkdirat(fd_of(handle_), name.c_str(), 0777) == 0) {
      if (created) *created = true;
    } else if (errno != EEXIST) {
      return os_fail(os_error_text(errno));
    }
    found = inspect_at(fd_of(handle_), name.c_str());
    if (!found) return os_fail(found.error());
  }
  if (found->kind == NameInfo::link) return os_fail(LINK_NOT_FOLLOWED, OsErrorCode::link_not_followed);
  if (found->kind != NameInfo::folder) return os_fail(os_error_text(ENOTDIR));
  // O_NOFOLLOW: a folder swapped for a link since the look is not entered either.
  auto fd = open_folder(fd_of(handle_), name.c_str(), O_NOFOLLOW);
  // A link put there after the look makes the open fail with ELOOP, reported like a link found by
  // the look.
  if (!fd && errno == ELOOP) return os_fail(LINK_NOT_FOLLOWED, OsErrorCode::link_not_followed);
  if (!fd) return os_fail(fd.error());
  return OutputFolder(std::make_shared<const FileHandle>(*fd), paths::join_component(path_, name));
}

Result<NameInfo> OutputFolder::inspect(const fs::path& name) const { return inspect_at(fd_of(handle_), name.c_str()); }

Result<PendingFile> OutputFolder::create_pending(unsigned mode) const {
  // At most 9 names are tried: EEXIST tries a fresh name until tries reaches 8, and any other
  // error returns at once.
  for (int tries = 0;; ++tries) {
    std::string name = unique_pending_name();
    int fd = -1;
    do {
      fd = ::openat(fd_of(handle_), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    static_cast<mode_t>(mode & 0777));
    } while (fd < 0 && errno == EINTR);
    // The PendingFile gets a copy of handle_, so the folder descriptor stays open for its commit
    // or discard.
    if (fd >= 0) return PendingFile(handle_, path_, name, FileHandle(fd));
    if (errno != EEXIST || tries >= 8) return os_failure(errno);
  }
}

Status OutputFolder::remove_empty_folder(const fs::path& name) const {
  if (::unlinkat(fd_of(handle_), name.c_str(), AT_REMOVEDIR) != 0) return os_failure(errno);
  return {};
}

Status PendingFile::write(std::span<const std::byte> bytes) {
  return posix::write_all(static_cast<int>(file_.get()), bytes, &size_);
}

Status PendingFile::set_permissions(unsigned permissions) {
  if (::fchmod(static_cast<int>(file_.get()), static_cast<mode_t>(permissions & 0777)) != 0) return os_failure(errno);
  return {};
}

Status PendingFile::close() {
  if (file_.get() == FileHandle::NONE) return {};
  // Closed here rather than by the handle, so that its result is seen.
  if (::close(static_cast<int>(file_.release())) != 0 && errno != EINTR) return os_failure(errno);
  return {};
}

Status PendingFile::commit(const fs::path& name) {
  // done_ is set by a successful commit and by discard, so a second commit or a commit after
  // discard fails with EBADF.
  if (done_) return os_failure(EBADF);
  if (auto closed = close(); !closed) return closed;
  // Both names are relative to the same folder descriptor, so the rename stays in that folder and
  // replaces any file already there.
  if (::renameat(fd_of(folder_), temporary_name_.c_str(), fd_of(folder_), name.c_str()) != 0) return os_failure(errno);
  done_ = true;
  return {};
}

void PendingFile::discard() noexcept {
  if (done_ || !folder_) return;
  done_ = true;
  // Assigning an empty handle closes the file before its temporary name is removed.
  file_ = FileHandle();
  ::unlinkat(fd_of(folder_), temporary_name_.c_str(), 0);
}

}  // namespace launcher::sys
