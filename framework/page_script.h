#pragma once
#include <string_view>

namespace launcher::fw {

// Defines window.__BRENVIK_IPC__ (see BRIDGE.md) before any page script runs.
extern const std::string_view BRIDGE_SCRIPT;
// Stands in BRIDGE_SCRIPT for the key that App gives each run.
inline constexpr std::string_view BRIDGE_KEY_PLACEHOLDER = "__BRENVIK_BRIDGE_KEY__";

// Hands plain link clicks that would open a new window to the URL opener.
extern const std::string_view OPENER_LINK_SCRIPT;

// The name under which the page posts its calls to the native side.
inline constexpr const char* MESSAGE_HANDLER_NAME = "brenvik";

}  // namespace launcher::fw
