// Windows: the launcher update is an installer (.exe, or .msi run by msiexec).
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <shellapi.h>

#include <string>

#include "platform/installer.h"

namespace launcher::sys {

Status start_installer(const std::filesystem::path& installer) {
  const std::wstring file = installer.wstring();
  const std::wstring folder = installer.parent_path().wstring();
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  // No process handle is kept: the launcher ends right after the installer starts.
  info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = L"open";
  info.lpFile = file.c_str();
  info.lpDirectory = folder.c_str();
  info.nShow = SW_SHOWNORMAL;
  if (!ShellExecuteExW(&info)) {
    const DWORD code = GetLastError();
    if (code == ERROR_CANCELLED) return fail("the installer was not allowed to run");
    return fail("the system could not start it (os error " + std::to_string(code) + ")");
  }
  return {};
}

}  // namespace launcher::sys
