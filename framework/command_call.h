#pragma once
// A page call of one of the program's own commands (a name without "plugin:"),
// as the framework hands it to the handler the program gives it.
#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "framework/event_hub.h"
#include "framework/page_answer.h"

namespace launcher::fw {

struct CommandCall {
  std::string name;
  nlohmann::json args;  // the JSON object of named arguments
  std::shared_ptr<PageAnswer> reply;
  std::shared_ptr<EventHub> events;  // the page's events, for the command's own emits
};

// True when the program knows the name: the call is then answered, now or later.
// False leaves it unanswered, and the bridge rejects it with "Command {} not found".
using CommandHandler = std::function<bool(CommandCall)>;

}  // namespace launcher::fw
