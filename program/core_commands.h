#pragma once
// The core's nine commands as the framework's command handler: the core keeps
// its own call, reply and event types, so it runs the same without a window.
#include <string_view>
#include <vector>

#include "framework/command_call.h"

namespace launcher {

// The names the core answers, in the core's order.
std::vector<std::string_view> core_command_names();

// Hands each framework call to the core's invoke_handler.
fw::CommandHandler core_command_handler();

}  // namespace launcher
