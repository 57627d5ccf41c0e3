/*
 * Gives random-access reads over a zip archive behind ArchiveSource, held either in memory or in
 * an open file. read_at copies as much of out as the source holds from offset and returns the
 * count, so a short count means the end was reached and is not an error. The file sources use
 * positioned reads (ReadFile with an OVERLAPPED offset on Windows, pread elsewhere), so no shared
 * file position moves between calls. Each file source owns its handle or descriptor and closes it
 * when destroyed. open_archive_file records the size once, when the file is opened.
 */
#include "downloader/zip/archive_source.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace launcher::zip {
namespace {

class MemorySource final : public ArchiveSource {
 public:
  explicit MemorySource(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
  std::uint64_t size() const override { return bytes_.size(); }
  Result<std::size_t> read_at(std::uint64_t offset, std::span<std::uint8_t> out) override {
    // An offset at or past the end gives 0. For example, with 10 bytes, offset 8 and a 5-byte out,
    // n is 2.
    if (out.empty() || offset >= bytes_.size()) return 0;
    const std::size_t n = std::min<std::uint64_t>(out.size(), bytes_.size() - offset);
    std::memcpy(out.data(), bytes_.data() + offset, n);
    return n;
  }

 private:
  std::vector<std::uint8_t> bytes_;
};

#ifdef _WIN32

std::string last_error_text() { return std::system_category().message(static_cast<int>(GetLastError())); }

class FileSource final : public ArchiveSource {
 public:
  FileSource(HANDLE handle, std::uint64_t size) : handle_(handle), size_(size) {}
  ~FileSource() override { CloseHandle(handle_); }
  std::uint64_t size() const override { return size_; }
  Result<std::size_t> read_at(std::uint64_t offset, std::span<std::uint8_t> out) override {
    std::size_t done = 0;
    // Reading stops at the size taken at opening, so bytes added to the file afterwards are not
    // read.
    while (done < out.size() && offset + done < size_) {
      OVERLAPPED at{};
      const std::uint64_t pos = offset + done;
      at.Offset = static_cast<DWORD>(pos & 0xFFFFFFFFu);
      at.OffsetHigh = static_cast<DWORD>(pos >> 32);
      // Each call asks for at most 1 GiB, which keeps the count within a DWORD. Larger buffers
      // take several calls.
      const DWORD want = static_cast<DWORD>(std::min<std::size_t>(out.size() - done, 1u << 30));
      DWORD got = 0;
      if (!ReadFile(handle_, out.data() + done, want, &got, &at)) {
        // Hitting the end of the file ends the read with the bytes read so far.
        if (GetLastError() == ERROR_HANDLE_EOF) break;
        return fail("i/o error: " + last_error_text());
      }
      // A read of zero bytes also ends the loop, returning the count reached.
      if (got == 0) break;
      done += got;
    }
    return done;
  }

 private:
  HANDLE handle_;
  std::uint64_t size_;
};

#else

class FileSource final : public ArchiveSource {
 public:
  FileSource(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  ~FileSource() override { ::close(fd_); }
  std::uint64_t size() const override { return size_; }
  Result<std::size_t> read_at(std::uint64_t offset, std::span<std::uint8_t> out) override {
    std::size_t done = 0;
    // pread may return fewer bytes than asked, so the loop continues from offset + done until out
    // is full or the end is reached.
    while (done < out.size()) {
      const ssize_t got = ::pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
      if (got < 0) {
        // A read interrupted by a signal is retried at the same position.
        if (errno == EINTR) continue;
        return fail(std::string("i/o error: ") + std::strerror(errno));
      }
      if (got == 0) break;
      done += static_cast<std::size_t>(got);
    }
    return done;
  }

 private:
  int fd_;
  std::uint64_t size_;
};

#endif

}  // namespace

Result<std::unique_ptr<ArchiveSource>> open_archive_file(const std::filesystem::path& path) {
#ifdef _WIN32
  // The share modes let other processes read, write, rename or delete the file while it is open
  // here.
  HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return fail(last_error_text());
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(handle, &size)) {
    std::string text = last_error_text();
    CloseHandle(handle);
    return fail(text);
  }
  return std::make_unique<FileSource>(handle, static_cast<std::uint64_t>(size.QuadPart));
#else
  int fd = -1;
  do {
    // An open interrupted by a signal is retried. O_CLOEXEC keeps the descriptor out of programs
    // started by exec.
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return fail(std::strerror(errno));
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    std::string text = std::strerror(errno);
    ::close(fd);
    return fail(text);
  }
  // A directory can be opened read-only on POSIX, so it is refused here with the EISDIR message.
  if (S_ISDIR(info.st_mode)) {
    ::close(fd);
    return fail(std::strerror(EISDIR));
  }
  return std::make_unique<FileSource>(fd, static_cast<std::uint64_t>(info.st_size));
#endif
}

// The bytes are taken by value and moved into the source, which owns them from then on.
std::unique_ptr<ArchiveSource> memory_source(std::vector<std::uint8_t> bytes) {
  return std::make_unique<MemorySource>(std::move(bytes));
}

}  // namespace launcher::zip
