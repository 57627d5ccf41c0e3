#pragma once
// The grant the admission check reads: per command name the entries that allow or deny it, and the scopes
// that the plugins read for what a command may touch.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace launcher::fw {

// A list of allowed and a list of denied values.
struct Scope {
  std::vector<nlohmann::json> allow;
  std::vector<nlohmann::json> deny;
};

struct LocalOrigin {};
struct RemoteOrigin {
  std::vector<std::string> url_patterns;
};

struct GrantedCommand {
  std::variant<LocalOrigin, RemoteOrigin> origin;
  std::vector<std::string> window_patterns;
  std::vector<std::string> webview_patterns;
  std::optional<std::uint64_t> scope_id;
};

struct CapabilityGrant {
  std::map<std::string, std::vector<GrantedCommand>, std::less<>> allowed;
  std::map<std::string, std::vector<GrantedCommand>, std::less<>> denied;
  std::map<std::uint64_t, Scope> per_command_scopes;
  std::map<std::string, Scope, std::less<>> plugin_scopes;
  bool own_commands_gated = false;
};

}  // namespace launcher::fw
