#pragma once
// The few operating-system services the framework needs beyond the window
// toolkit. One implementation per system family beside this header.
#include <filesystem>
#include <string_view>

#include "base/result.h"

namespace launcher::fw::os {

// The roaming (Windows: RoamingAppData) and local (Windows: LocalAppData)
// per-user application-data folders; both are the XDG data home elsewhere.
Result<std::filesystem::path> roaming_app_data_dir();
Result<std::filesystem::path> local_app_data_dir();

// Replaces path with contents so that a crash at any moment leaves either the
// old file or the complete new one: the bytes go to a temporary file in the
// same folder, are flushed to disk and then renamed over path. The folder is
// created first when missing.
Status write_file_atomically(const std::filesystem::path& path, std::string_view contents);

// Puts the bytes of replacement in place of executable so that a failure at
// any step leaves the old file whole and working: they are copied to a new
// file beside it, given its mode, flushed to disk and renamed over it.
Status replace_executable(const std::filesystem::path& executable, const std::filesystem::path& replacement);

// Starts the executable at the path this process was started from, with the
// same arguments, and ends this process; after an update has replaced that
// file, the new one runs. Returns only on failure.
Status restart_self();

}  // namespace launcher::fw::os
