#pragma once
// Where the client lives: the client directory beside the launcher and the game client's own data directory.
#include <filesystem>
#include <string>
#include <string_view>

#include "base/env_lookup.h"
#include "base/result.h"

namespace launcher {

// The client directory: the launcher's folder joined with "brenv".
Result<std::filesystem::path> game_dir();

// game_dir's rule on an executable path text in a platform's path syntax.
Result<std::string> game_dir_for(std::string_view executable, std::string_view platform);

// The game client's own data directory.
Result<std::filesystem::path> client_data_dir();

// client_data_dir's rule for a platform, given an environment lookup.
Result<std::string> client_data_dir_for(std::string_view platform, const EnvLookup& env);

}  // namespace launcher
