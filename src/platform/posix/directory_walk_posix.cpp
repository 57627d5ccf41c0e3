#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/directory_walk.h"

namespace launcher::sys {

namespace {

std::string error_text(int err) { return std::generic_category().message(err); }

EntryType type_of_mode(mode_t mode) {
  if (S_ISLNK(mode)) return EntryType::link;
  if (S_ISDIR(mode)) return EntryType::directory;
  if (S_ISREG(mode)) return EntryType::file;
  return EntryType::other;
}

std::optional<EntryType> type_of_dirent(unsigned char d_type) {
  switch (d_type) {
    case DT_LNK: return EntryType::link;
    case DT_DIR: return EntryType::directory;
    case DT_REG: return EntryType::file;
    case DT_UNKNOWN: return std::nullopt;
    default: return EntryType::other;
  }
}

struct Frame {
  std::vector<WalkItem> items;
  std::size_t next = 0;
};

// Reads one directory completely. follow_link is set only for the root.
std::expected<Frame, WalkError> read_directory(const std::filesystem::path& dir, bool follow_link) {
  int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow_link ? 0 : O_NOFOLLOW);
  int fd = ::open(dir.c_str(), flags);
  if (fd < 0) return std::unexpected(WalkError{dir, error_text(errno)});
  DIR* stream = ::fdopendir(fd);
  if (stream == nullptr) {
    int err = errno;
    ::close(fd);
    return std::unexpected(WalkError{dir, error_text(err)});
  }
  Frame frame;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(stream);
    if (entry == nullptr) {
      if (errno != 0) frame.items.emplace_back(std::unexpected(WalkError{dir, error_text(errno)}));
      break;
    }
    std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    std::filesystem::path path = dir / std::string(name);
    auto type = type_of_dirent(entry->d_type);
    if (!type) {
      struct stat st {};
      if (::fstatat(::dirfd(stream), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        frame.items.emplace_back(std::unexpected(WalkError{std::move(path), error_text(errno)}));
        continue;
      }
      type = type_of_mode(st.st_mode);
    }
    frame.items.emplace_back(WalkEntry{std::move(path), *type});
  }
  ::closedir(stream);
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
    auto frame = read_directory(s.root, true);
    if (!frame) return WalkItem(std::unexpected(std::move(frame.error())));
    s.stack.push_back(std::move(*frame));
  }
  if (s.enter_next) {
    auto dir = std::move(*s.enter_next);
    s.enter_next.reset();
    auto frame = read_directory(dir, false);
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
