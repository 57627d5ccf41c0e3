/*
 * Converts between UTF-8 and UTF-16 with the Windows code-page calls, copies text into COM task
 * memory, and turns an HRESULT into readable text.
 */
#include "framework/webview2/com.h"

#include <cstring>

#include <fmt/format.h>

namespace launcher::fw::webview2 {

std::wstring widen(std::string_view text) {
  if (text.empty()) return {};
  // The first call only measures; a failed conversion measures 0 and yields an empty string, as in
  // narrow.
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size > 0 ? size : 0), L'\0');
  if (size > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}

std::string narrow(std::wstring_view text) {
  if (text.empty()) return {};
  const int size =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
  if (size > 0) {
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), size, nullptr, nullptr);
  }
  return utf8;
}

HRESULT co_copy(std::wstring_view text, LPWSTR* out) {
  if (!out) return E_POINTER;
  // One extra wide character holds the terminator; text need not be terminated itself, because
  // memcpy copies only its size.
  auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  if (!copy) return E_OUTOFMEMORY;
  std::memcpy(copy, text.data(), text.size() * sizeof(wchar_t));
  copy[text.size()] = L'\0';
  *out = copy;
  return S_OK;
}

std::string hresult_text(HRESULT result) {
  LPWSTR message = nullptr;
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, static_cast<DWORD>(result), 0, reinterpret_cast<LPWSTR>(&message), 0, nullptr);
  std::string text = length && message ? narrow(std::wstring_view(message, length)) : std::string();
  LocalFree(message);
  // System messages end with a period and a line break, which are trimmed so the code follows
  // directly, e.g. for E_FAIL "<message> (HRESULT 0x80004005)".
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.')) {
    text.pop_back();
  }
  const auto code = fmt::format("HRESULT 0x{:08X}", static_cast<std::uint32_t>(result));
  return text.empty() ? code : fmt::format("{} ({})", text, code);
}

}  // namespace launcher::fw::webview2
