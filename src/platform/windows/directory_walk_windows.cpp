#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/directory_listing.h"
#include "platform/path_syntax.h"
#include "platform/windows/long_path.h"

namespace launcher::sys {

namespace {

std::string error_text(DWORD err) { return std::system_category().message(static_cast<int>(err)); }

// Every reparse point is a link, whatever its tag (symbolic links, junctions,
// and tags the walk does not know, such as the 0 that Wine gives a Unix link):
// the walk neither follows nor reports them as files.
bool is_link(const WIN32_FIND_DATAW& data) { return (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }

EntryType type_of(const WIN32_FIND_DATAW& data) {
  if (is_link(data)) return EntryType::link;
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return EntryType::directory;
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) != 0) return EntryType::other;
  return EntryType::file;
}

}  // namespace

namespace detail {

std::expected<std::vector<WalkItem>, WalkError> read_directory(const std::filesystem::path& dir, bool is_root) {
  // Entries are reported below dir as given; only the calls take the long form.
  std::wstring pattern = long_path(dir);
  if (is_root) {
    // The search pattern below a file name fails; say plainly that the root is no folder.
    DWORD attributes = ::GetFileAttributesW(pattern.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return std::unexpected(WalkError{dir, error_text(::GetLastError())});
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
      return std::unexpected(WalkError{dir, error_text(ERROR_DIRECTORY)});
  }
  // The long form is not parsed again, so no doubled separator (a volume root ends in one).
  if (!pattern.ends_with(L'\\')) pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW data{};
  HANDLE find = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                                   FIND_FIRST_EX_LARGE_FETCH);
  std::vector<WalkItem> items;
  if (find == INVALID_HANDLE_VALUE) {
    DWORD err = ::GetLastError();
    // No match at all: an empty directory (a volume root has no "." entry).
    if (err == ERROR_FILE_NOT_FOUND) return items;
    return std::unexpected(WalkError{dir, error_text(err)});
  }
  for (;;) {
    std::wstring_view name(data.cFileName);
    if (name != L"." && name != L"..")
      items.emplace_back(WalkEntry{paths::join_component(dir, std::wstring(name)), type_of(data)});
    if (!::FindNextFileW(find, &data)) {
      DWORD err = ::GetLastError();
      if (err != ERROR_NO_MORE_FILES) items.emplace_back(std::unexpected(WalkError{dir, error_text(err)}));
      break;
    }
  }
  ::FindClose(find);
  return items;
}

}  // namespace detail

}  // namespace launcher::sys
