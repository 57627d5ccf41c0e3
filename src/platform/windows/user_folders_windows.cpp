/*
 * Looks up the current user's roaming and local application-data folders through the shell's
 * known-folder API, turning the returned wide string into a path and freeing that string on both
 * success and failure.
 */
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include "platform/user_folders.h"

namespace launcher::sys {
namespace {

Result<std::filesystem::path> known_folder(REFKNOWNFOLDERID id) {
  PWSTR raw = nullptr;
  const HRESULT hr = SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &raw);
  if (FAILED(hr)) {
    // The output buffer is freed on failure as well, since the call's result must be released
    // either way; every failure code gives the same message.
    CoTaskMemFree(raw);
    return fail("Unable to find the user's application-data folder");
  }
  std::filesystem::path path(raw);
  CoTaskMemFree(raw);
  return path;
}

}  // namespace

Result<std::filesystem::path> roaming_app_data_dir() { return known_folder(FOLDERID_RoamingAppData); }
Result<std::filesystem::path> local_app_data_dir() { return known_folder(FOLDERID_LocalAppData); }

}  // namespace launcher::sys
