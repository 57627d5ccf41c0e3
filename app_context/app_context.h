#pragma once
// The application context: the launcher's values for the framework's record,
// every one a compile-time constant assembled once.
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app_context/asset_table.h"
#include "framework/context.h"

namespace launcher::ctx {

using fw::AppContext;
using fw::AppIdentity;
using fw::AppWindowConfig;
using fw::Authority;
using fw::BackgroundThrottling;
using fw::BuildSettings;
using fw::CapabilityGrant;
using fw::CataloguePermission;
using fw::DefaultWindowIcon;
using fw::GrantedCommand;
using fw::LocalOrigin;
using fw::LogicalPosition;
using fw::OverflowMargin;
using fw::PermissionCatalogue;
using fw::PermissionSet;
using fw::RemoteOrigin;
using fw::RgbaColour;
using fw::Scope;
using fw::ScrollBarStyle;
using fw::TitleBarStyle;
using fw::Version;
using fw::WindowTheme;

struct UpdaterSettings {
  std::vector<std::string> endpoints;
  std::string pubkey;
  // {"endpoints": [...], "pubkey": "..."}
  nlohmann::json to_json() const;
};

// Assembles the context from compiled-in constants; takes the asset table over.
AppContext generated_context(AssetTable assets);

}  // namespace launcher::ctx
