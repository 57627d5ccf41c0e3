/*
 * Produces the walk one item per next() call from a stack of fully read directories, each frame
 * holding one directory's items and a cursor into them. A directory item is not entered when it is
 * returned but at the following call, through enter_next, so its contents come right after it.
 */
#include "platform/directory_walk.h"

#include <utility>
#include <vector>

#include "platform/directory_listing.h"

namespace launcher::sys {

namespace {

struct Frame {
  std::vector<WalkItem> items;
  std::size_t next = 0;
};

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
  // Pushes a frame for dir. A read failure comes back as an error item and pushes nothing, so the
  // walk goes on with the parent's remaining items.
  auto enter = [&s](const std::filesystem::path& dir, bool is_root) -> std::optional<WalkItem> {
    auto items = detail::read_directory(dir, is_root);
    if (!items) return WalkItem(std::unexpected(std::move(items.error())));
    s.stack.push_back(Frame{std::move(*items)});
    return std::nullopt;
  };
  // The root is read at the first call only. If that fails, its error is the first item and the
  // stack stays empty, so the next call ends the walk.
  if (!s.started) {
    s.started = true;
    if (auto failure = enter(s.root, true)) return failure;
  }
  if (s.enter_next) {
    auto dir = std::move(*s.enter_next);
    s.enter_next.reset();
    if (auto failure = enter(dir, false)) return failure;
  }
  while (!s.stack.empty()) {
    Frame& top = s.stack.back();
    // An exhausted frame is dropped, and the parent's cursor resumes where it stopped.
    if (top.next == top.items.size()) {
      s.stack.pop_back();
      continue;
    }
    WalkItem item = std::move(top.items[top.next++]);
    // Only entries typed directory are entered; links and error items never are.
    if (item && item->type == EntryType::directory) s.enter_next = item->path;
    return item;
  }
  return std::nullopt;
}

}  // namespace launcher::sys
