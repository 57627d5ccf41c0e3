#pragma once
// The read-only record the framework starts an application from: identity,
// windows, permissions, plugin settings, the default icon and the page's files.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/app_identity.h"
#include "framework/asset_source.h"
#include "framework/permission_catalogue.h"
#include "framework/window_config.h"

namespace launcher::fw {

// Where the page comes from: the embedded assets; the development server serves only `npm run dev`.
struct BuildSettings {
  bool frontend_embedded = true;
  std::string dev_url;
};

// 32 x 32 RGBA, rows from the top, 4,096 bytes.
struct DefaultWindowIcon {
  std::uint32_t width = 32;
  std::uint32_t height = 32;
  std::span<const std::uint8_t> rgba;
};

struct AppContext {
  AppIdentity identity;
  std::vector<AppWindowConfig> app_windows;
  std::vector<std::string> bundle_icons;
  std::map<std::string, nlohmann::json> plugins;  // per plugin name its settings, such as "updater"
  DefaultWindowIcon window_icon;
  std::optional<std::vector<std::uint8_t>> macos_app_icon;
  std::shared_ptr<const AssetSource> assets;  // none: every page request is answered 404
  Authority authority;
  std::optional<std::vector<std::string>> plugin_scripts;
  BuildSettings build;
};

}  // namespace launcher::fw
