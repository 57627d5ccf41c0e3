#pragma once
// Links for tests: a symbolic link on POSIX; on Windows a symbolic link (which
// needs developer mode), and under Wine, whose symbolic links are stubs, a Unix
// link made by the Linux side, which Wine shows as a reparse point with tag 0.
#if defined(_WIN32)
#include <windows.h>
#endif

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "under_wine.h"

namespace launcher::testing_support {

#if defined(_WIN32)
namespace detail {

inline bool is_reparse_point(const std::filesystem::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// The Unix path of a Windows path under Wine; empty when there is none.
inline std::string unix_path_under_wine(const std::filesystem::path& path) {
  using UnixName = char*(__cdecl*)(const wchar_t*);
  const auto to_unix =
      reinterpret_cast<UnixName>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name"));
  if (to_unix == nullptr) return {};
  char* name = to_unix(path.c_str());
  if (name == nullptr) return {};
  std::string text(name);
  HeapFree(GetProcessHeap(), 0, name);
  return text;
}

// Runs "ln -s" on the Linux side: Wine starts a Unix program like a Windows one.
inline std::optional<std::string> unix_link_under_wine(const std::filesystem::path& target,
                                                       const std::filesystem::path& link) {
  const std::string from = unix_path_under_wine(target);
  const std::string to = unix_path_under_wine(link);
  if (from.empty() || to.empty()) return "no Unix path under Wine";
  std::wstring command =
      L"/bin/ln -s \"" + std::filesystem::path(from).wstring() + L"\" \"" + std::filesystem::path(to).wstring() + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    return "cannot start /bin/ln under Wine: " + std::system_category().message(static_cast<int>(GetLastError()));
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 1;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  if (code != 0) return "/bin/ln failed under Wine";
  if (!is_reparse_point(link)) return "Wine does not show a Unix link as a reparse point";
  return std::nullopt;
}

}  // namespace detail
#endif

// Makes link point to target (a file or a folder); the reason when no link can be made here.
inline std::optional<std::string> make_link(const std::filesystem::path& target, const std::filesystem::path& link) {
  const bool folder = std::filesystem::is_directory(target);
#if defined(_WIN32)
  if (under_wine()) return detail::unix_link_under_wine(target, link);
  const DWORD unprivileged = 0x2;  // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE, developer mode
  if (!CreateSymbolicLinkW(link.c_str(), target.c_str(), (folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) | unprivileged)) {
    return "this account may not create symbolic links (developer mode is off): " +
           std::system_category().message(static_cast<int>(GetLastError()));
  }
  if (!detail::is_reparse_point(link)) return "the symbolic link is no reparse point";
  return std::nullopt;
#else
  std::error_code ec;
  if (folder) {
    std::filesystem::create_directory_symlink(target, link, ec);
  } else {
    std::filesystem::create_symlink(target, link, ec);
  }
  if (ec) return ec.message();
  return std::nullopt;
#endif
}

}  // namespace launcher::testing_support
