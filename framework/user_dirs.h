#pragma once
// The launcher's per-user folders, named by the application identifier.
#include <filesystem>
#include <string>
#include <string_view>

#include "base/env_lookup.h"
#include "base/result.h"
#include "platform/user_folders.h"

namespace launcher::fw {

using launcher::EnvLookup;

// The XDG base folder for user data: $XDG_DATA_HOME when it is an absolute
// path, else $HOME/.local/share.
using sys::xdg_data_home;

// Where the settings store keeps its files (the roaming application-data
// folder on Windows) and where the web view keeps its data (the local one).
Result<std::filesystem::path> app_data_dir(std::string_view identifier);
Result<std::filesystem::path> app_local_data_dir(std::string_view identifier);

}  // namespace launcher::fw
