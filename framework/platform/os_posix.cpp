/*
 * Provides the operating-system services on POSIX systems: XDG data folders, file replacement by
 * writing, flushing and renaming a temporary sibling, lock files held with flock, and restart by
 * exec with the arguments read from /proc. The executable's path is captured during static
 * initialisation, so restart_self still finds the file that an update renamed into place.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "framework/platform/os.h"
#include "framework/user_dirs.h"

namespace launcher::fw::os {
namespace {

std::string errno_text() { return std::strerror(errno); }

std::optional<std::string> env_value(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// Read as the process starts: once an update has renamed a new file over the
// executable, /proc/self/exe names the old, deleted one.
std::string read_own_executable_link() {
  // readlink adds no terminator and returns -1 on failure, so the string is cut to the byte count,
  // or to empty on failure.
  std::string target(4096, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", target.data(), target.size());
  target.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return target;
}
// An empty value makes restart_self fail rather than exec.
const std::string executable_at_start = read_own_executable_link();

Status write_all(int fd, std::string_view data) {
  // write may store fewer bytes than asked or be interrupted, so the remainder is retried until
  // every byte is written.
  while (!data.empty()) {
    const ssize_t written = ::write(fd, data.data(), data.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return fail(errno_text());
    }
    data.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

// Every descriptor above 2 (sockets, files, the display connection) is this
// process's, not the new image's. They are marked rather than closed, so that a
// failed exec leaves this process working.
void mark_descriptors_close_on_exec() {
  if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
  // Kernels before 5.11 lack the flag: each open descriptor in turn.
  DIR* listing = ::opendir("/proc/self/fd");
  if (listing == nullptr) return;
  while (const dirent* entry = ::readdir(listing)) {
    char* end = nullptr;
    const long fd = std::strtol(entry->d_name, &end, 10);
    // Skips names that are not whole numbers, such as "." and "..", the standard descriptors 0 to
    // 2, and the listing's own descriptor.
    if (end == entry->d_name || *end != '\0' || fd <= 2 || fd == ::dirfd(listing)) continue;
    const int flags = ::fcntl(static_cast<int>(fd), F_GETFD);
    if (flags >= 0) ::fcntl(static_cast<int>(fd), F_SETFD, flags | FD_CLOEXEC);
  }
  ::closedir(listing);
}

}  // namespace

Result<std::filesystem::path> roaming_app_data_dir() { return xdg_data_home(env_value); }
Result<std::filesystem::path> local_app_data_dir() { return xdg_data_home(env_value); }

Status write_file_atomically(const std::filesystem::path& path, std::string_view contents) {
  // A bare file name has an empty parent, so the current folder is used instead.
  const auto folder = path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return fail("Failed to create " + folder.string() + ": " + ec.message());

  // Appended piece by piece: GCC 12 at -O3 wrongly warns on "." + a temporary string (-Wrestrict).
  std::string temp = (folder / std::string(".").append(path.filename().string()).append(".XXXXXX")).string();
  // mkstemp replaces the trailing XXXXXX in temp itself, so temp then names the file it opened.
  // That file is created with mode 0600, hence the fchmod.
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return fail("Failed to create a temporary file in " + folder.string() + ": " + errno_text());
  ::fchmod(fd, 0644);
  auto written = write_all(fd, contents);
  // Each later step runs only while written still holds success, so the first failure is the one
  // reported, though close runs in every case.
  if (written && ::fsync(fd) != 0) written = fail(errno_text());
  if (::close(fd) != 0 && written) written = fail(errno_text());
  if (written && ::rename(temp.c_str(), path.c_str()) != 0) written = fail(errno_text());
  if (!written) {
    ::unlink(temp.c_str());
    return fail("Failed to write " + path.string() + ": " + written.error());
  }
  // Make the rename itself durable.
  if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

Status replace_executable(const std::filesystem::path& executable, const std::filesystem::path& replacement) {
  struct stat current {};
  if (::stat(executable.c_str(), &current) != 0) return fail(executable.string() + ": " + errno_text());
  const int in = ::open(replacement.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return fail(replacement.string() + ": " + errno_text());
  const auto folder = executable.parent_path().empty() ? std::filesystem::path(".") : executable.parent_path();
  std::string temp =
      (folder / std::string(".").append(executable.filename().string()).append(".update-XXXXXX")).string();
  const int out = ::mkstemp(temp.data());
  if (out < 0) {
    const auto error = errno_text();
    ::close(in);
    return fail("cannot write beside " + executable.string() + ": " + error);
  }
  Status done;
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const ssize_t got = ::read(in, buffer.data(), buffer.size());
    // A read interrupted by a signal is retried. An error records its failure and, like end of
    // file (0), ends the loop.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) done = fail(replacement.string() + ": " + errno_text());
    if (got <= 0) break;
    if (auto written = write_all(out, std::string_view(buffer.data(), static_cast<std::size_t>(got))); !written) {
      done = fail(temp + ": " + written.error());
      break;
    }
  }
  ::close(in);
  // The mask keeps the permission bits plus set-user-ID, set-group-ID and sticky, and drops the
  // file-type bits of st_mode.
  if (done && ::fchmod(out, current.st_mode & 07777) != 0) done = fail(temp + ": " + errno_text());
  if (done && ::fsync(out) != 0) done = fail(temp + ": " + errno_text());
  if (::close(out) != 0 && done) done = fail(temp + ": " + errno_text());
  // The rename swaps the directory entry, and a running process keeps executing the old file's
  // data.
  if (done && ::rename(temp.c_str(), executable.c_str()) != 0) done = fail(executable.string() + ": " + errno_text());
  if (!done) {
    ::unlink(temp.c_str());
    return done;
  }
  if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

FileLock::~FileLock() {
  if (handle_ == NONE) return;
  // Removed while still held, so that no one takes a lock that is going away.
  ::unlink(path_.c_str());
  ::close(static_cast<int>(handle_));
}

Result<FileLock> FileLock::create(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return fail("Failed to create " + path.string() + ": " + errno_text());
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return fail("Failed to lock " + path.string() + ": another process took it");
  }
  FileLock lock(fd, path);
  // Another process may have taken the new file as abandoned and removed it before it was locked here.
  struct stat held {
  }, named{};
  // The descriptor's inode and device must equal those now at path; otherwise the lock would guard
  // a removed file.
  if (::fstat(fd, &held) != 0 || ::stat(path.c_str(), &named) != 0 || held.st_ino != named.st_ino ||
      held.st_dev != named.st_dev) {
    // Cleared before returning, so the destructor neither unlinks the path, which is no longer
    // this lock's file, nor closes fd a second time.
    lock.handle_ = NONE;
    ::close(fd);
    return fail("Failed to lock " + path.string() + ": another process removed it");
  }
  return lock;
}

std::optional<FileLock> FileLock::take_abandoned(const std::filesystem::path& path) {
  // O_NOFOLLOW refuses a symbolic link at path. flock succeeds only when no open descriptor holds
  // the lock, and a flock is dropped when its holder's descriptors close, including at process
  // exit.
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return std::nullopt;
  }
  return FileLock(fd, path);
}

Status restart_self() {
  std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
  const std::string raw((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  // The file holds each argument followed by a NUL: "a", NUL, "b", NUL yields "a" then "b",
  // stopping when start reaches the size. A last argument without a NUL is taken whole.
  for (std::size_t start = 0; start < raw.size();) {
    const auto end = raw.find('\0', start);
    args.emplace_back(raw.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  if (args.empty()) args.emplace_back("brenvik-launcher");
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  if (executable_at_start.empty()) return fail("Failed to restart the launcher: its executable is unknown");
  mark_descriptors_close_on_exec();
  ::execv(executable_at_start.c_str(), argv.data());
  return fail("Failed to restart the launcher: " + errno_text());
}

}  // namespace launcher::fw::os
