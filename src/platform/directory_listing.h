#pragma once
// The one system-specific step of the directory walk: reading one directory.
#include <expected>
#include <filesystem>
#include <vector>

#include "platform/directory_walk.h"

namespace launcher::sys::detail {

// Every entry of dir, read completely, with its type; a failure while reading
// becomes an error item after the entries read so far. is_root is set only
// for the walk's root, which is opened following links and must be a directory.
std::expected<std::vector<WalkItem>, WalkError> read_directory(const std::filesystem::path& dir, bool is_root);

}  // namespace launcher::sys::detail
