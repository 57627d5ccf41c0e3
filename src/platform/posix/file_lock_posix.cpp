#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_lock.h"
#include "platform/os_error.h"

namespace launcher::sys {

FileLock::~FileLock() {
  if (handle_ == NONE) return;
  // Removed while still held, so that no one takes a lock that is going away.
  ::unlink(path_.c_str());
  ::close(static_cast<int>(handle_));
}

Result<FileLock> FileLock::create(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return fail("Failed to create " + path.string() + ": " + os_error_text(errno));
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return fail("Failed to lock " + path.string() + ": another process took it");
  }
  FileLock lock(fd, path);
  // Another process may have taken the new file as abandoned and removed it before it was locked here.
  struct stat held {
  }, named{};
  if (::fstat(fd, &held) != 0 || ::stat(path.c_str(), &named) != 0 || held.st_ino != named.st_ino ||
      held.st_dev != named.st_dev) {
    lock.handle_ = NONE;
    ::close(fd);
    return fail("Failed to lock " + path.string() + ": another process removed it");
  }
  return lock;
}

std::optional<FileLock> FileLock::take_abandoned(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return std::nullopt;
  }
  return FileLock(fd, path);
}

}  // namespace launcher::sys
