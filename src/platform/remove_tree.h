#pragma once
// Removing a folder with everything in it without ever entering a link. The
// system calls of one system family live beside this header.
#include <filesystem>

#include "base/result.h"

namespace launcher::sys {

// Removes root and everything below it, depth first with the directory walk.
// A link, to a file or to a folder (on Windows every reparse point: symbolic
// links, junctions, mount points, any other tag), is removed as a link and
// never entered, root itself too; what it points to stays. A missing root is
// no failure. Stops at the first failure with the system's text; what was
// removed before it stays removed.
Status remove_tree(const std::filesystem::path& root);

namespace detail {

// What stands at a path, links not followed: a folder is emptied before it
// goes, everything else goes as one name.
enum class RemovalKind { none, folder, single_name };
Result<RemovalKind> removal_kind(const std::filesystem::path& path);

// Removes a name: an empty folder, or a file, a link (also one to a folder)
// or anything else that is not a folder. Read-only marks do not stop it.
Status remove_name(const std::filesystem::path& path, RemovalKind kind);

}  // namespace detail

}  // namespace launcher::sys
