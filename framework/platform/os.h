#pragma once
// The few operating-system services the framework needs beyond the window
// toolkit. One implementation per system family beside this header.
#include <filesystem>
#include <string_view>

#include "lib/result.h"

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

// Starts the running executable again with the same arguments and ends this
// process. Returns only on failure.
Status restart_self();

}  // namespace launcher::fw::os
