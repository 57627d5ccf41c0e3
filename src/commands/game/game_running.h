#pragma once
#include <string>
#include <vector>

namespace launcher {

// Whether a process runs whose executable name is one of the CLIENTS names.
bool is_game_running();

// The rule behind is_game_running, on a given list of process names.
bool any_process_matches(const std::vector<std::string>& lowered_client_names,
                         const std::vector<std::string>& process_names);

}  // namespace launcher
