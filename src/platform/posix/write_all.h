#pragma once
// The POSIX write loop: every byte, through short writes and interruptions.
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <span>

#include "base/result.h"
#include "platform/os_error.h"

namespace launcher::sys::posix {

// Adds the bytes each write puts to *counted, also when a later one fails.
inline Status write_all(int fd, std::span<const std::byte> bytes, std::uint64_t* counted = nullptr) {
  while (!bytes.empty()) {
    const ssize_t put = ::write(fd, bytes.data(), bytes.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
    bytes = bytes.subspan(static_cast<std::size_t>(put));
    if (counted != nullptr) *counted += static_cast<std::uint64_t>(put);
  }
  return {};
}

}  // namespace launcher::sys::posix
