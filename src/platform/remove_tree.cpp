#include "platform/remove_tree.h"

#include <vector>

#include "platform/directory_walk.h"

namespace launcher::sys {

Status remove_tree(const std::filesystem::path& root) {
  auto kind = detail::removal_kind(root);
  if (!kind) return fail(kind.error());
  if (*kind == detail::RemovalKind::none) return {};
  if (*kind == detail::RemovalKind::single_name) return detail::remove_name(root, *kind);
  // The walk reads each folder whole when it enters it, so removing what it
  // reported is safe; a folder goes once everything below it has gone, and the
  // walk reports a folder before its contents.
  std::vector<std::filesystem::path> folders;
  DirectoryWalk walk(root);
  while (auto item = walk.next()) {
    if (!*item) return fail(item->error().message);
    if ((*item)->type == EntryType::directory) {
      folders.push_back(std::move((*item)->path));
      continue;
    }
    if (auto removed = detail::remove_name((*item)->path, detail::RemovalKind::single_name); !removed) return removed;
  }
  for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder) {
    if (auto removed = detail::remove_name(*folder, detail::RemovalKind::folder); !removed) return removed;
  }
  return detail::remove_name(root, detail::RemovalKind::folder);
}

}  // namespace launcher::sys
