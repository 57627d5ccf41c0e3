/*
 * Decides whether a configured game client is running by comparing lower-cased process names with
 * the CLIENTS string values.
 */
#include "commands/game/game_running.h"

#include <algorithm>

#include "base/unicode_lower.h"
#include "config/launcher_config.h"
#include "platform/system.h"

namespace launcher {

bool any_process_matches(const std::vector<std::string>& lowered_client_names,
                         const std::vector<std::string>& process_names) {
  for (const auto& process : process_names) {
    // Only the process side is lower-cased here; the client names must arrive lowered, as
    // string_values returns them.
    const std::string lowered = unicode_lower(process);
    if (std::find(lowered_client_names.begin(), lowered_client_names.end(), lowered) != lowered_client_names.end()) {
      return true;
    }
  }
  return false;
}

bool is_game_running() {
  auto clients = get_config_value("CLIENTS");
  // A missing or non-object CLIENTS counts as no game running rather than an error.
  if (!clients || !clients->is_object()) return false;
  auto names = string_values(*clients);
  // The process list is only queried when there is something to look for.
  if (names.empty()) return false;
  return any_process_matches(names, sys::running_process_names());
}

}  // namespace launcher
