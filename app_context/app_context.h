#pragma once
// The application context: the read-only record the framework needs to start
// the launcher. Every value is a compile-time constant assembled once.
#include <array>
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

enum class TitleBarStyle { visible, transparent, overlay };
enum class ScrollBarStyle { default_style, fluent_overlay };
enum class WindowTheme { light, dark };
enum class BackgroundThrottling { disabled, suspend, throttle };
struct OverflowMargin {
  std::uint32_t width = 0, height = 0;
};
struct LogicalPosition {
  double x = 0, y = 0;
};
struct RgbaColour {
  std::uint8_t red = 0, green = 0, blue = 0, alpha = 0;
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
  // The remaining settings; none of them is set for the launcher's window.
  std::optional<std::variant<bool, OverflowMargin>> prevent_overflow;
  std::optional<std::string> window_classname;
  std::optional<WindowTheme> theme;
  TitleBarStyle title_bar_style = TitleBarStyle::visible;  // macOS
  std::optional<LogicalPosition> traffic_light_position;   // macOS
  bool hidden_title = false;                               // macOS
  bool accept_first_mouse = false;                         // macOS
  std::optional<std::string> tabbing_identifier;           // macOS
  std::optional<std::string> additional_browser_args;
  std::optional<nlohmann::json> window_effects;
  std::optional<std::string> parent;
  std::optional<std::string> proxy_url;
  std::optional<RgbaColour> background_color;
  std::optional<BackgroundThrottling> background_throttling;
  bool disable_input_accessory_view = false;  // iOS
  std::optional<std::array<std::uint8_t, 16>> data_store_identifier;
  ScrollBarStyle scroll_bar_style = ScrollBarStyle::default_style;
};

// Where the page comes from: the embedded assets; the development server serves only `npm run dev`.
struct BuildSettings {
  bool frontend_embedded = true;
  std::string dev_url;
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
  BuildSettings build;
};

// Assembles the context from compiled-in constants; takes the asset table over.
AppContext generated_context(AssetTable assets);

}  // namespace launcher::ctx
