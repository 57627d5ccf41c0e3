#pragma once
// The Windows write loop: every byte, in pieces that a DWORD can count.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "base/result.h"
#include "platform/os_error.h"

namespace launcher::sys::windows {

// Adds the bytes each write puts to *counted, also when a later one fails.
inline Status write_all(HANDLE file, std::span<const std::byte> bytes, std::uint64_t* counted = nullptr) {
  while (!bytes.empty()) {
    const DWORD want = static_cast<DWORD>((std::min<std::size_t>)(bytes.size(), 1u << 30));
    DWORD put = 0;
    if (!::WriteFile(file, bytes.data(), want, &put, nullptr)) return fail(os_error_text(last_os_error()));
    bytes = bytes.subspan(put);
    if (counted != nullptr) *counted += put;
  }
  return {};
}

}  // namespace launcher::sys::windows
