#pragma once
// The application context: the read-only record the framework needs to start
// the launcher. Every value is a compile-time constant assembled once.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "app_context/asset_table.h"

namespace launcher::ctx {

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::string pre_release, build_metadata;
};

struct AppIdentity {
  std::string product_name;
  std::string version;
  SemVer version_parsed;
  std::string identifier;
  std::string package_name;
  std::string authors;
  std::string description;
  std::string internal_name;
};

// The framework's window settings, by the framework's setting names.
struct AppWindowConfig {
  std::string label;
  bool create = true;
  std::string url;  // a path inside the application's assets
  std::optional<std::string> user_agent;
  bool drag_drop_enabled = true;
  bool center = false;
  std::optional<double> x, y;
  double width = 800, height = 600;
  std::optional<double> min_width, min_height, max_width, max_height;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  std::string title;
  bool fullscreen = false;
  bool focus = true;
  bool focusable = true;
  bool transparent = false;
  bool maximized = false;
  bool visible = true;
  bool decorations = true;
  bool always_on_bottom = false;
  bool always_on_top = false;
  bool visible_on_all_workspaces = false;
  bool content_protected = false;
  bool skip_taskbar = false;
  bool shadow = true;
  bool incognito = false;
  bool zoom_hotkeys_enabled = false;
  bool browser_extensions_enabled = false;
  bool use_https_scheme = false;
  std::optional<bool> devtools;
  bool javascript_disabled = false;
  bool allow_link_preview = true;
  std::optional<std::string> data_directory;
};

struct UpdaterSettings {
  std::vector<std::string> endpoints;
  std::string pubkey;
  // {"endpoints": [...], "pubkey": "..."}
  nlohmann::json to_json() const;
};

// 32 x 32 RGBA, rows from the top, 4,096 bytes.
struct DefaultWindowIcon {
  std::uint32_t width = 32;
  std::uint32_t height = 32;
  std::span<const std::uint8_t> rgba;
};

// A list of allowed and a list of denied values.
struct Scope {
  std::vector<nlohmann::json> allow;
  std::vector<nlohmann::json> deny;
};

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

struct Authority {
  std::vector<PermissionCatalogue> catalogues;  // byte-wise order of key
  CapabilityGrant grant;
};

struct AppContext {
  AppIdentity identity;
  std::vector<AppWindowConfig> app_windows;
  std::vector<std::string> bundle_icons;
  std::map<std::string, nlohmann::json> plugins;  // "updater" -> UpdaterSettings
  DefaultWindowIcon window_icon;
  std::optional<std::vector<std::uint8_t>> macos_app_icon;
  AssetTable assets;
  Authority authority;
  std::optional<std::vector<std::string>> plugin_scripts;
};

// Assembles the context from compiled-in constants; takes the asset table over.
AppContext generated_context(AssetTable assets);

}  // namespace launcher::ctx
