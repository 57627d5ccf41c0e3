#pragma once
// What the window and webview plugins share: the label check and the size as the page reads it.
#include <string>

#include <fmt/format.h>

#include "framework/args.h"
#include "framework/plugins/command_plugin.h"

namespace launcher::fw {

// Window and web-view commands name their target by an optional "label".
inline Status check_label(const PluginCall& call, const std::string& own) {
  auto label = optional_arg<std::string>(call.args, "label", call.command);
  if (!label) return fail(label.error());
  if (*label && **label != own) return fail(fmt::format("window not found: {}", **label));
  return {};
}

inline nlohmann::json size_json(const Rect& r) { return {{"width", r.width}, {"height", r.height}}; }

}  // namespace launcher::fw
