#pragma once
// The permission vocabulary of the framework and its plugins, and the grant drawn from it for the page.
#include <string>
#include <string_view>
#include <vector>

#include "app_context/app_context.h"

namespace launcher::ctx {

// "allow-" / "deny-" followed by the command name with every "_" turned into "-".
std::string allow_permission(std::string_view command);
std::string deny_permission(std::string_view command);

// "plugin:<plugin>|<command>"; the plugin of a "core:" key is the part after the colon.
std::string full_command_name(std::string_view key, std::string_view command);

// The opener's addresses: mailto:, tel:, http:// and https:// only, nothing denied.
Scope opener_url_scope();

// The fifteen catalogues in byte-wise order of key, each table ordered by identifier.
std::vector<PermissionCatalogue> permission_catalogues();

// Every command of every default set, plus window close and start_dragging, for the local page in window "main".
CapabilityGrant capability_grant(const std::vector<PermissionCatalogue>& catalogues);

}  // namespace launcher::ctx
