#pragma once
// The permissions the framework and its plugins declare, and the authority that holds them with the grant.
#include <optional>
#include <string>
#include <vector>

#include "framework/capability_grant.h"

namespace launcher::fw {

struct CataloguePermission {
  std::string identifier;
  std::vector<std::string> commands_allow;
  std::vector<std::string> commands_deny;
  std::optional<Scope> scope;
};

struct PermissionSet {
  std::string identifier;  // "default"
  std::string description;
  std::vector<std::string> permissions;
};

struct PermissionCatalogue {
  std::string key;  // "core", "core:app", ..., "updater"
  PermissionSet default_set;
  std::vector<CataloguePermission> permissions;  // ordered by identifier
};

struct Authority {
  std::vector<PermissionCatalogue> catalogues;  // byte-wise order of key
  CapabilityGrant grant;
};

}  // namespace launcher::fw
