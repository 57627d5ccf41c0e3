/*
 * Lists one folder's entries for a tree walk. read_directory opens the folder, reads every name
 * except "." and "..", and turns each into a WalkItem holding either its path with an entry type
 * or an error, so one unreadable entry does not end the listing. Types come from the dirent when
 * the file system gives one, otherwise from a look at the name relative to the open folder.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/directory_listing.h"
#include "platform/path_syntax.h"

namespace launcher::sys {

namespace {

std::string error_text(int err) { return std::generic_category().message(err); }

EntryType type_of_mode(mode_t mode) {
  if (S_ISLNK(mode)) return EntryType::link;
  if (S_ISDIR(mode)) return EntryType::directory;
  if (S_ISREG(mode)) return EntryType::file;
  return EntryType::other;
}

// DT_UNKNOWN gives no type, so the caller must look at the entry itself; a FIFO, socket or device
// counts as other.
std::optional<EntryType> type_of_dirent(unsigned char d_type) {
  switch (d_type) {
    case DT_LNK: return EntryType::link;
    case DT_DIR: return EntryType::directory;
    case DT_REG: return EntryType::file;
    case DT_UNKNOWN: return std::nullopt;
    default: return EntryType::other;
  }
}

}  // namespace

namespace detail {

std::expected<std::vector<WalkItem>, WalkError> read_directory(const std::filesystem::path& dir, bool is_root) {
  // Only the root may be a link to a directory.
  int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (is_root ? 0 : O_NOFOLLOW);
  int fd = ::open(dir.c_str(), flags);
  if (fd < 0) return std::unexpected(WalkError{dir, error_text(errno)});
  DIR* stream = ::fdopendir(fd);
  if (stream == nullptr) {
    int err = errno;
    ::close(fd);
    return std::unexpected(WalkError{dir, error_text(err)});
  }
  std::vector<WalkItem> items;
  for (;;) {
    // readdir returns null both at the end and on an error; clearing errno first is what tells the
    // two apart.
    errno = 0;
    const dirent* entry = ::readdir(stream);
    if (entry == nullptr) {
      if (errno != 0) items.emplace_back(std::unexpected(WalkError{dir, error_text(errno)}));
      break;
    }
    std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    std::filesystem::path path = paths::join_component(dir, std::string(name));
    auto type = type_of_dirent(entry->d_type);
    if (!type) {
      struct stat st {};
      // The look is relative to the open folder and does not follow links, so a link is reported
      // as a link, not as its target.
      if (::fstatat(::dirfd(stream), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        items.emplace_back(std::unexpected(WalkError{std::move(path), error_text(errno)}));
        continue;
      }
      type = type_of_mode(st.st_mode);
    }
    items.emplace_back(WalkEntry{std::move(path), *type});
  }
  ::closedir(stream);
  return items;
}

}  // namespace detail

}  // namespace launcher::sys
