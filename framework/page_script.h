#pragma once
#include <string>
#include <string_view>

namespace launcher::fw {

// Defines window.__BRENVIK_IPC__ (see BRIDGE.md) before any page script runs.
extern const std::string_view BRIDGE_SCRIPT;
// Stands in BRIDGE_SCRIPT for the key that App gives each run.
inline constexpr std::string_view BRIDGE_KEY_PLACEHOLDER = "__BRENVIK_BRIDGE_KEY__";
// Stands in BRIDGE_SCRIPT for the backend's post call (Backend::post_message_script).
inline constexpr std::string_view BRIDGE_POST_PLACEHOLDER = "__BRENVIK_POST_MESSAGE__";

// BRIDGE_SCRIPT with the run's key and the backend's post call in place of their placeholders.
std::string bridge_script(std::string_view key, std::string_view post_message);

// Hands plain link clicks that would open a new window to the URL opener.
extern const std::string_view OPENER_LINK_SCRIPT;

// The name under which the page posts its calls to the native side.
inline constexpr const char* MESSAGE_HANDLER_NAME = "brenvik";

}  // namespace launcher::fw
