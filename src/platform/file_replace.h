#pragma once
// Replacing a whole file so that a failure at any step leaves the old one
// whole. One implementation per system family lives beside this header.
#include <filesystem>
#include <string_view>

#include "base/result.h"

namespace launcher::sys {

// Replaces path with contents so that a crash at any moment leaves either the
// old file or the complete new one: the bytes go to a temporary file in the
// same folder, are flushed to disk and then renamed over path. The folder is
// created first when missing.
Status write_file_atomically(const std::filesystem::path& path, std::string_view contents);

// Puts the bytes of replacement in place of executable so that a failure at
// any step leaves the old file whole and working: they are copied to a new
// file beside it, given its mode, flushed to disk and renamed over it.
Status replace_executable(const std::filesystem::path& executable, const std::filesystem::path& replacement);

}  // namespace launcher::sys
