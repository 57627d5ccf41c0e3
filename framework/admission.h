#pragma once
// The permission check every page call passes before it is dispatched. Pure:
// the outcome depends only on the grant and the call's name and origin.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/capability_grant.h"
#include "framework/local_origin.h"

namespace launcher::fw {

// The internal command through which a page pulls channel data; it needs no grant.
inline constexpr std::string_view CHANNEL_DATA_COMMAND = "plugin:__channel__|fetch";

// Where a call comes from; filled in by the bridge, never by the page.
struct CallOrigin {
  std::string_view window_label;
  std::string_view webview_label;
  std::string_view page_url;
};

struct PluginCommandName {
  std::string plugin;
  std::string command;  // empty when the name has no "|"
};

// "plugin:<plugin>|<command>" split at the first "|"; none for a name
// without the "plugin:" prefix.
std::optional<PluginCommandName> parse_plugin_name(std::string_view name);

bool is_local_page(std::string_view page_url);

struct Admission {
  bool admitted = false;
  std::vector<const GrantedCommand*> entries;  // the kept grant entries
  std::string refusal;                         // set when not admitted
};

Admission admit(const CapabilityGrant& grant, std::string_view name, const CallOrigin& origin);

}  // namespace launcher::fw
