#pragma once
// Links for tests: a symbolic link on POSIX; on Windows a symbolic link (which
// needs developer mode), and under Wine, whose symbolic links are stubs, a Unix
// link to a folder made by the Linux side, which Wine shows as a reparse point
// with tag 0 (a Unix link to a file it shows as a plain file: none is made).
#if defined(_WIN32)
#include <windows.h>
#endif

#include <cstring>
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
  const FARPROC found = GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name");
  UnixName to_unix = nullptr;
  static_assert(sizeof to_unix == sizeof found);
  std::memcpy(&to_unix, &found, sizeof to_unix);
  if (to_unix == nullptr) return {};
  char* name = to_unix(path.c_str());
  if (name == nullptr) return {};
  std::string text(name);
  HeapFree(GetProcessHeap(), 0, name);
  return text;
}

// Runs a Unix program with these arguments; Wine starts one like a Windows one.
inline bool run_unix_under_wine(const std::wstring& command_line) {
  std::wstring command = command_line;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    return false;
  }
  WaitForSingleObject(process.hProcess, 10'000);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  return true;
}

// Runs "ln -s" on the Linux side.
inline std::optional<std::string> unix_link_under_wine(const std::filesystem::path& target,
                                                       const std::filesystem::path& link) {
  const std::string from = unix_path_under_wine(target);
  const std::string to = unix_path_under_wine(link);
  if (from.empty() || to.empty()) return "no Unix path under Wine";
  if (!run_unix_under_wine(L"/bin/ln -s \"" + std::filesystem::path(from).wstring() + L"\" \"" +
                           std::filesystem::path(to).wstring() + L"\"")) {
    return "cannot start /bin/ln under Wine: " + std::system_category().message(static_cast<int>(GetLastError()));
  }
  // Wine does not always tell the end of a Unix program: wait for the link itself.
  for (int tries = 0; !is_reparse_point(link); ++tries) {
    if (tries == 200) return "no reparse point at the Unix link under Wine";
    Sleep(25);
  }
  return std::nullopt;
}

}  // namespace detail
#endif

// Removes a link itself when it goes (when it is still there). Under Wine no
// system call removes a Unix link to a folder, and std::filesystem's removal
// of a scratch folder would go through one: the Linux side removes it.
class LinkCleanup {
 public:
  explicit LinkCleanup(std::filesystem::path link) : link_(std::move(link)) {}
  LinkCleanup(const LinkCleanup&) = delete;
  LinkCleanup& operator=(const LinkCleanup&) = delete;
  ~LinkCleanup() {
#if defined(_WIN32)
    if (under_wine()) {
      const std::string unix_link = detail::unix_path_under_wine(link_);
      if (!unix_link.empty())
        detail::run_unix_under_wine(L"/bin/rm -f \"" + std::filesystem::path(unix_link).wstring() + L"\"");
      for (int tries = 0; tries < 200 && detail::is_reparse_point(link_); ++tries) Sleep(25);
      return;
    }
    if (detail::is_reparse_point(link_) && !RemoveDirectoryW(link_.c_str())) DeleteFileW(link_.c_str());
#else
    std::error_code ec;
    std::filesystem::remove(link_, ec);  // the link itself
#endif
  }

 private:
  std::filesystem::path link_;
};

// Makes link point to target (a file or a folder); the reason when no link can be made here.
inline std::optional<std::string> make_link(const std::filesystem::path& target, const std::filesystem::path& link) {
  const bool folder = std::filesystem::is_directory(target);
#if defined(_WIN32)
  if (under_wine()) {
    // Wine shows a Unix link to a file as a plain file, and deleting it deletes the target.
    if (!folder) return "under Wine a link to a file looks like the file itself";
    return detail::unix_link_under_wine(target, link);
  }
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
