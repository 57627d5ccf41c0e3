/*
 * Opens files for reading: InputFile for sequential reads and RandomAccessFile for reads at given
 * offsets. Both refuse anything that is not a regular file once it is open, and errors come back
 * as the text of the errno value. remove_file and file_size act on a path, and FileHandle::close
 * releases the descriptor that both classes hold.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <system_error>

#include "platform/file_access.h"

namespace launcher::sys {

namespace {

std::unexpected<std::string> os_failure(int err) { return fail(std::generic_category().message(err)); }

}  // namespace

Result<InputFile> InputFile::open(const std::filesystem::path& path) {
  // Non-blocking so that opening a FIFO without a writer returns at once; the
  // flag has no effect on the reads of a regular file.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return os_failure(errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    int err = errno;
    ::close(fd);
    return os_failure(err);
  }
  // The check uses the open descriptor, so it describes the very file that was opened; a folder
  // gives the EISDIR text and any other kind the NOT_A_REGULAR_FILE text.
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return fail(S_ISDIR(st.st_mode) ? std::generic_category().message(EISDIR) : NOT_A_REGULAR_FILE);
  }
#if defined(POSIX_FADV_SEQUENTIAL)
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
  return InputFile(fd);
}

Result<std::size_t> InputFile::read(std::span<std::byte> buffer) {
  for (;;) {
    // A count shorter than the buffer is returned as it is, and 0 means end of file; only EINTR
    // repeats the read.
    ssize_t got = ::read(static_cast<int>(handle_.get()), buffer.data(), buffer.size());
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return os_failure(errno);
  }
}

Status remove_file(const std::filesystem::path& path) {
  if (::unlink(path.c_str()) != 0) return os_failure(errno);
  return {};
}

Result<std::uint64_t> file_size(const std::filesystem::path& path) {
  std::error_code ec;
  const std::uintmax_t length = std::filesystem::file_size(path, ec);
  if (ec) return fail(ec.message());
  return static_cast<std::uint64_t>(length);
}

Result<RandomAccessFile> RandomAccessFile::open(const std::filesystem::path& path) {
  int fd = -1;
  do {
    // Non-blocking, as for InputFile: a FIFO without a writer opens at once and is then refused.
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return os_failure(errno);
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    const int err = errno;
    ::close(fd);
    return os_failure(err);
  }
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    if (S_ISDIR(info.st_mode)) return os_failure(EISDIR);
    return fail(NOT_A_REGULAR_FILE);
  }
  // The size is the one seen when the file was opened.
  return RandomAccessFile(fd, static_cast<std::uint64_t>(info.st_size));
}

Result<std::size_t> RandomAccessFile::read_at(std::uint64_t offset, std::span<std::uint8_t> out) {
  const int fd = static_cast<int>(handle_.get());
  std::size_t done = 0;
  while (done < out.size()) {
    // Example: 10 bytes asked at offset 100, with pread giving 4 and then 6, ask for 6 bytes at
    // 104 on the second pass.
    const std::uint64_t position = offset + done;
    // No file reaches past what off_t can address.
    if (position > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) break;
    const ssize_t got = ::pread(fd, out.data() + done, out.size() - done, static_cast<off_t>(position));
    if (got < 0) {
      if (errno == EINTR) continue;
      return os_failure(errno);
    }
    // End of file: the count read so far is returned, which may be below out.size() or 0.
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

void FileHandle::close() noexcept {
  if (value_ != NONE) ::close(static_cast<int>(value_));
  // Setting NONE makes a second close do nothing.
  value_ = NONE;
}

}  // namespace launcher::sys
