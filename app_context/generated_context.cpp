/*
 * Assembles the launcher's AppContext from compiled-in pieces: identity, the single main window
 * titled with the product name, build settings, bundle icons, updater settings, window icon, asset
 * table and permission authority. Order matters twice: the identity is filled before the window
 * reads its product name, and the grant is drawn from the catalogues before they are moved into
 * the authority. A malformed development address or version throws std::logic_error.
 */
#include <memory>
#include <stdexcept>

#include "app_context/app_context.h"
#include "app_context/identity.h"
#include "app_context/permissions.h"
#include "app_context/updater_settings.h"
#include "app_context/window_config.h"
#include "app_context/window_icon.h"

namespace launcher::ctx {
namespace {

constexpr std::string_view dev_server_url = "http://localhost:5173";

// The development server's address: "http://" and a host; it is only used by `npm run dev`.
std::string checked_dev_url(std::string_view url) {
  constexpr std::string_view scheme = "http://";
  if (!url.starts_with(scheme) || url.size() == scheme.size() || url.substr(scheme.size()).starts_with('/')) {
    throw std::logic_error("Invalid development server address " + std::string(url));
  }
  return std::string(url);
}

}  // namespace

AppContext generated_context(AssetTable assets) {
  AppContext context;
  context.identity = app_identity();
  context.app_windows.push_back(main_window_config(context.identity.product_name));
  context.build = BuildSettings{.frontend_embedded = true, .dev_url = checked_dev_url(dev_server_url)};
  context.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                          "icons/icon.ico"};
  context.plugins.emplace("updater", updater_settings().to_json());
  context.window_icon = default_window_icon();
  context.macos_app_icon = std::nullopt;
  context.assets = std::make_shared<const AssetTable>(std::move(assets));
  auto catalogues = permission_catalogues();
  auto grant = capability_grant(catalogues);
  context.authority = Authority{.catalogues = std::move(catalogues), .grant = std::move(grant)};
  context.plugin_scripts = std::nullopt;
  return context;
}

}  // namespace launcher::ctx
