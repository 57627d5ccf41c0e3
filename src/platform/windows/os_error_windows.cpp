/*
 * Turns a Windows error code into UTF-8 text for use inside a sentence. FormatMessageW allocates
 * the system's text, then trailing line breaks, blanks and one full stop are cut, and the rest is
 * converted. A code with no text gives a fixed message.
 */
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "platform/os_error.h"

namespace launcher::sys {

int last_os_error() noexcept { return static_cast<int>(GetLastError()); }

std::string os_error_text(int code) {
  wchar_t* buffer = nullptr;
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring message(buffer != nullptr ? buffer : L"", length);
  LocalFree(buffer);
  if (message.empty()) return "Unknown error code";
  // The system's texts end with a full stop and a line break; they are used inside a sentence.
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' '))
    message.pop_back();
  if (!message.empty() && message.back() == L'.') message.pop_back();
  // The first call, with no buffer, measures the UTF-8 length; a failed measure leaves an empty
  // string.
  const int size =
      WideCharToMultiByte(CP_UTF8, 0, message.data(), static_cast<int>(message.size()), nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
  WideCharToMultiByte(CP_UTF8, 0, message.data(), static_cast<int>(message.size()), text.data(), size, nullptr,
                      nullptr);
  return text;
}

}  // namespace launcher::sys
