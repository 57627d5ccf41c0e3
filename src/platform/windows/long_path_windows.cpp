#ifndef NOMINMAX
#define NOMINMAX
#endif
#include "platform/windows/long_path.h"

#include <windows.h>

#include <algorithm>
#include <string_view>

namespace launcher::sys {

namespace {

bool is_prefixed(std::wstring_view text) {
  return text.starts_with(L"\\\\?\\") || text.starts_with(L"\\??\\") || text.starts_with(L"\\\\.\\");
}

}  // namespace

std::wstring long_path(const std::filesystem::path& path) {
  const std::wstring& text = path.native();
  if (text.empty() || is_prefixed(text)) return text;
  // The system's own full-path rule, so that the prefixed form names what the
  // plain one would; the size may change between calls when another thread
  // sets the working folder.
  std::wstring full(text.size() + MAX_PATH, L'\0');
  for (;;) {
    const DWORD got = ::GetFullPathNameW(text.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (got == 0) return text;
    if (got < full.size()) {
      full.resize(got);
      break;
    }
    full.resize(std::max<std::size_t>(got, full.size() * 2));
  }
  if (is_prefixed(full)) return full;  // a device name
  if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  if (full.size() >= 3 && full[1] == L':' && full[2] == L'\\') return L"\\\\?\\" + full;
  return full;
}

}  // namespace launcher::sys
