#pragma once
// The embedded launcher configuration and the values derived from it.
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

}  // namespace launcher
