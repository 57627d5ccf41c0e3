#pragma once
// The page's nine commands and their dispatcher.
#include <array>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/app_handle.h"

namespace launcher {

// The names of the command table in invoke_handler.cpp, in its order; a build whose table holds other names
// fails. A constant here, so that the framework's admission tests can list the commands without the core.
inline constexpr std::array<std::string_view, 9> COMMAND_NAMES = {
    "get_config", "start_download",      "repair_client",     "has_staged_update", "apply_update",
    "start_game", "get_graphics_engine", "read_client_files", "clean_client",
};

struct CommandCall {
  std::string name;
  nlohmann::json args;  // the JSON object of named arguments
  std::shared_ptr<CallReply> reply;
  std::shared_ptr<AppHandle> app;
};

// True when name is one of the nine commands: the call is then answered, now
// (get_config) or when its task ends. False otherwise, with nothing answered;
// the bridge then rejects with "Command {} not found".
bool invoke_handler(CommandCall call);

}  // namespace launcher
