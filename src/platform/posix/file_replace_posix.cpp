/*
 * Replaces a file so that readers see either the old or the new content. The new bytes go to a
 * hidden temporary file in the same folder, are flushed to disk and renamed over the target, and
 * then the folder is flushed so that the rename is durable. write_file_atomically writes a given
 * text; replace_executable copies another file and keeps the old executable's permission bits.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

#include "platform/file_replace.h"
#include "platform/os_error.h"
#include "platform/posix/write_all.h"

namespace launcher::sys {
namespace {

std::string errno_text() { return os_error_text(errno); }

Status write_all(int fd, std::string_view data) { return posix::write_all(fd, std::as_bytes(std::span(data))); }

// Makes a rename in folder durable.
void flush_folder(const std::filesystem::path& folder) {
  if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

}  // namespace

Status write_file_atomically(const std::filesystem::path& path, std::string_view contents) {
  // A bare name has an empty parent, so "." is used; the temporary file must sit in the target's
  // folder because rename does not cross file systems.
  const auto folder = path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return fail("Failed to create " + folder.string() + ": " + ec.message());

  // Appended piece by piece: GCC 12 at -O3 wrongly warns on "." + a temporary string (-Wrestrict).
  std::string temp = (folder / std::string(".").append(path.filename().string()).append(".XXXXXX")).string();
  // mkstemp fills in the XXXXXX of temp, so temp then holds the real name for rename and unlink.
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return fail("Failed to create a temporary file in " + folder.string() + ": " + errno_text());
  ::fchmod(fd, 0644);
  auto written = write_all(fd, contents);
  // Each step runs only while the earlier ones succeeded, so the first error is the one kept;
  // close runs in any case.
  if (written && ::fsync(fd) != 0) written = fail(errno_text());
  if (::close(fd) != 0 && written) written = fail(errno_text());
  if (written && ::rename(temp.c_str(), path.c_str()) != 0) written = fail(errno_text());
  // On any failure the temporary file is removed and the target stays as it was.
  if (!written) {
    ::unlink(temp.c_str());
    return fail("Failed to write " + path.string() + ": " + written.error());
  }
  flush_folder(folder);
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
  // Copied in 64 KiB blocks; a read of 0 ends the copy, and a read error other than EINTR ends it
  // with that error.
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const ssize_t got = ::read(in, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) done = fail(replacement.string() + ": " + errno_text());
    if (got <= 0) break;
    if (auto written = write_all(out, std::string_view(buffer.data(), static_cast<std::size_t>(got))); !written) {
      done = fail(temp + ": " + written.error());
      break;
    }
  }
  ::close(in);
  // The mask 07777 also keeps the set-id and sticky bits, so a 0755 executable stays 0755.
  if (done && ::fchmod(out, current.st_mode & 07777) != 0) done = fail(temp + ": " + errno_text());
  if (done && ::fsync(out) != 0) done = fail(temp + ": " + errno_text());
  if (::close(out) != 0 && done) done = fail(temp + ": " + errno_text());
  if (done && ::rename(temp.c_str(), executable.c_str()) != 0) done = fail(executable.string() + ": " + errno_text());
  if (!done) {
    ::unlink(temp.c_str());
    return done;
  }
  flush_folder(folder);
  return {};
}

}  // namespace launcher::sys
