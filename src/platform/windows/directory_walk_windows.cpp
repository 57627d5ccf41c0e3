#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/directory_walk.h"

namespace launcher::sys {

namespace {

std::string error_text(DWORD err) { return std::system_category().message(static_cast<int>(err)); }

// Symbolic links, junctions and every other reparse point that stands for
// another name are links: the walk neither follows nor reports them as files.
bool is_link(const WIN32_FIND_DATAW& data) {
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return false;
  DWORD tag = data.dwReserved0;
  return tag == IO_REPARSE_TAG_SYMLINK || tag == IO_REPARSE_TAG_MOUNT_POINT || IsReparseTagNameSurrogate(tag);
}

EntryType type_of(const WIN32_FIND_DATAW& data) {
  if (is_link(data)) return EntryType::link;
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return EntryType::directory;
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) != 0) return EntryType::other;
  return EntryType::file;
}

struct Frame {
  std::vector<WalkItem> items;
  std::size_t next = 0;
};

std::expected<Frame, WalkError> read_directory(const std::filesystem::path& dir) {
  std::wstring pattern = (dir / L"*").native();
  WIN32_FIND_DATAW data{};
  HANDLE find = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                                   FIND_FIRST_EX_LARGE_FETCH);
  Frame frame;
  if (find == INVALID_HANDLE_VALUE) {
    DWORD err = ::GetLastError();
    // No match at all: an empty directory (a volume root has no "." entry).
    if (err == ERROR_FILE_NOT_FOUND) return frame;
    return std::unexpected(WalkError{dir, error_text(err)});
  }
  for (;;) {
    std::wstring_view name(data.cFileName);
    if (name != L"." && name != L"..") frame.items.emplace_back(WalkEntry{dir / std::wstring(name), type_of(data)});
    if (!::FindNextFileW(find, &data)) {
      DWORD err = ::GetLastError();
      if (err != ERROR_NO_MORE_FILES) frame.items.emplace_back(std::unexpected(WalkError{dir, error_text(err)}));
      break;
    }
  }
  ::FindClose(find);
  return frame;
}

}  // namespace

struct DirectoryWalk::State {
  std::filesystem::path root;
  bool started = false;
  std::optional<std::filesystem::path> enter_next;
  std::vector<Frame> stack;
};

DirectoryWalk::DirectoryWalk(std::filesystem::path root) : state_(std::make_unique<State>()) {
  state_->root = std::move(root);
}
DirectoryWalk::DirectoryWalk(DirectoryWalk&&) noexcept = default;
DirectoryWalk& DirectoryWalk::operator=(DirectoryWalk&&) noexcept = default;
DirectoryWalk::~DirectoryWalk() = default;

std::optional<WalkItem> DirectoryWalk::next() {
  State& s = *state_;
  if (!s.started) {
    s.started = true;
    // The search pattern below a file name fails; say plainly that the root is no folder.
    DWORD attributes = ::GetFileAttributesW(s.root.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return WalkItem(std::unexpected(WalkError{s.root, error_text(::GetLastError())}));
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      return WalkItem(std::unexpected(WalkError{s.root, error_text(ERROR_DIRECTORY)}));
    }
    auto frame = read_directory(s.root);
    if (!frame) return WalkItem(std::unexpected(std::move(frame.error())));
    s.stack.push_back(std::move(*frame));
  }
  if (s.enter_next) {
    auto dir = std::move(*s.enter_next);
    s.enter_next.reset();
    auto frame = read_directory(dir);
    if (!frame) return WalkItem(std::unexpected(std::move(frame.error())));
    s.stack.push_back(std::move(*frame));
  }
  while (!s.stack.empty()) {
    Frame& top = s.stack.back();
    if (top.next == top.items.size()) {
      s.stack.pop_back();
      continue;
    }
    WalkItem item = std::move(top.items[top.next++]);
    if (item && item->type == EntryType::directory) s.enter_next = item->path;
    return item;
  }
  return std::nullopt;
}

}  // namespace launcher::sys
