#pragma once
// The per-user folders that application data lives in. One implementation per
// system family lives beside this header.
#include <filesystem>

#include "base/env_lookup.h"
#include "base/result.h"

namespace launcher::sys {

// The XDG base folder for user data: $XDG_DATA_HOME when it is an absolute
// path, else $HOME/.local/share.
Result<std::filesystem::path> xdg_data_home(const EnvLookup& env);

// The roaming (Windows: RoamingAppData) and local (Windows: LocalAppData)
// per-user application-data folders; both are the XDG data home elsewhere.
Result<std::filesystem::path> roaming_app_data_dir();
Result<std::filesystem::path> local_app_data_dir();

}  // namespace launcher::sys
