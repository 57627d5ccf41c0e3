#pragma once
// The embedded launcher configuration and the values derived from it.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace launcher {

// Platform name of this build: "windows", "linux" or "macos".
extern const std::string_view BUILD_PLATFORM;

inline constexpr std::string_view PLATFORM_KEYS[] = {"windows", "linux", "macos"};

// The configuration text compiled into the program.
std::string_view embedded_launcher_config();

// Parses text into the process-wide configuration. Fatal (exit 101) when the
// text is not one JSON value or when called a second time.
void init_config(std::string_view text);

// The resolved value of a top-level key for BUILD_PLATFORM; fatal before init_config.
std::optional<nlohmann::json> get_config_value(std::string_view key);

// The per-platform rule on one top-level member: an object holding any of
// PLATFORM_KEYS stands for its member named platform (none when absent).
std::optional<nlohmann::json> resolve_for_platform(const nlohmann::json& member, std::string_view platform);

// The download base of this platform.
Result<std::string> get_cdn_url();

// The string members of an object, in key order, lower-cased (full Unicode).
std::vector<std::string> string_values(const nlohmann::json& object);

// Whether a process runs whose executable name is one of the CLIENTS names.
bool is_game_running();

// The rule behind is_game_running, on a given list of process names.
bool any_process_matches(const std::vector<std::string>& lowered_client_names,
                         const std::vector<std::string>& process_names);

// The client directory: the launcher's folder joined with "brenv".
Result<std::filesystem::path> game_dir();

// game_dir's rule on an executable path text in a platform's path syntax.
Result<std::string> game_dir_for(std::string_view executable, std::string_view platform);

// The game client's own data directory.
Result<std::filesystem::path> client_data_dir();

// client_data_dir's rule for a platform, given an environment lookup.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;
Result<std::string> client_data_dir_for(std::string_view platform, const EnvLookup& env);

// Full Unicode lower-casing of UTF-8 text; invalid sequences become U+FFFD.
std::string unicode_lower(std::string_view utf8);

}  // namespace launcher
