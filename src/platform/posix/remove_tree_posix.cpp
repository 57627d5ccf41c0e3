/*
 * Removes one name of a tree: removal_kind looks at the name without following links and tells
 * whether it is missing, a folder or anything else, and remove_name then uses rmdir for a folder
 * and unlink for the rest.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/remove_tree.h"

namespace launcher::sys::detail {

namespace {

std::unexpected<std::string> os_failure(int err) { return fail(std::generic_category().message(err)); }

}  // namespace

Result<RemovalKind> removal_kind(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    // A name already gone is reported as none rather than as an error.
    if (errno == ENOENT) return RemovalKind::none;
    return os_failure(errno);
  }
  return S_ISDIR(st.st_mode) ? RemovalKind::folder : RemovalKind::single_name;
}

Status remove_name(const std::filesystem::path& path, RemovalKind kind) {
  // unlink takes a link itself, never what it points to.
  const int done = kind == RemovalKind::folder ? ::rmdir(path.c_str()) : ::unlink(path.c_str());
  if (done != 0) return os_failure(errno);
  return {};
}

}  // namespace launcher::sys::detail
