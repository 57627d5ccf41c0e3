/*
 * Builds the permission catalogues from hand-written command tables and derives the page's
 * capability grant from them. Each table becomes a catalogue with an allow and a deny permission
 * per command plus a default set; a hand-made core catalogue's default set names the member keys'
 * default sets. capability_grant walks the core members and five plugin keys, resolving each
 * default-set identifier by binary search, so every catalogue's permissions must stay sorted by
 * identifier. A missing key or identifier throws std::logic_error, so a misspelt table entry fails
 * when the grant is built.
 */
#include "app_context/permissions.h"

#include <algorithm>
#include <array>
#include <stdexcept>

namespace launcher::ctx {
namespace {

using Names = std::vector<std::string_view>;

// One key's commands (all it knows, granted or not) and the commands its default set allows, in the set's order;
// an empty list means the default set allows every command of the key (no key has an empty default set).
struct CatalogueTable {
  std::string_view key;
  Names commands;
  Names defaults;
};

// A permission with no commands that carries the opener's URL scope; it contributes only through
// plugin_scopes.
constexpr std::string_view default_urls_permission = "allow-default-urls";
// Used as the single label pattern in every granted entry.
constexpr std::string_view main_window = "main";

// The tables are laid out by hand, a group to a line.
// clang-format off
const std::array<std::string_view, 9> core_member_keys = {
    "core:path", "core:event", "core:window", "core:webview", "core:app",
    "core:image", "core:resources", "core:menu", "core:tray",
};

// Declared ahead so catalogue_tables can list the window table before its definition.
const CatalogueTable& window_table();

// Built on the first call and kept for the program's life; build_catalogue copies its strings out.
const std::vector<CatalogueTable>& catalogue_tables() {
  static const std::vector<CatalogueTable> tables = {
      {"core:app",
       {"app_hide", "app_show", "bundle_type", "default_window_icon", "fetch_data_store_identifiers",
        "framework_version", "identifier", "name", "register_listener", "remove_data_store", "remove_listener",
        "set_app_theme", "set_dock_visibility", "version"},
       {"version", "name", "framework_version", "identifier", "bundle_type", "register_listener", "remove_listener"}},
      {"core:event", {"emit", "emit_to", "listen", "unlisten"}, {"listen", "unlisten", "emit", "emit_to"}},
      {"core:image", {"from_bytes", "from_path", "new", "rgba", "size"}, {}},
      {"core:menu",
       {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup", "prepend",
        "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
        "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon", "set_text",
        "text"},
       {}},
      {"core:path",
       {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"},
       {}},
      {"core:resources", {"close"}, {}},
      {"core:tray",
       {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
        "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"},
       {}},
      {"core:webview",
       {"clear_all_browsing_data", "create_webview", "create_webview_window", "get_all_webviews",
        "internal_toggle_devtools", "print", "reparent", "set_webview_auto_resize", "set_webview_background_color",
        "set_webview_focus", "set_webview_position", "set_webview_size", "set_webview_zoom", "webview_close",
        "webview_hide", "webview_position", "webview_show", "webview_size"},
       {"get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools"}},
      window_table(),
      {"dialog", {"ask", "confirm", "message", "open", "save"}, {}},
      // The opener's default set also carries its address list, handled apart below.
      {"opener", {"open_path", "open_url", "reveal_item_in_dir"}, {"open_url", "reveal_item_in_dir"}},
      {"process", {"exit", "restart"}, {}},
      {"store",
       {"clear", "delete", "entries", "get", "get_store", "has", "keys", "length", "load", "reload", "reset", "save",
        "set", "values"},
       {}},
      {"updater", {"check", "download", "download_and_install", "install"}, {}},
  };
  return tables;
}

const CatalogueTable& window_table() {
  // Of the window, the page may only read state and toggle maximise; close and drag are granted on top.
  static const CatalogueTable table = {
      "core:window",
      {"available_monitors", "center", "close", "create", "current_monitor", "cursor_position", "destroy",
       "get_all_windows", "hide", "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top",
       "is_closable", "is_decorated", "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized",
       "is_minimizable", "is_minimized", "is_resizable", "is_visible", "maximize", "minimize", "monitor_from_point",
       "outer_position", "outer_size", "primary_monitor", "request_user_attention", "scale_factor",
       "set_always_on_bottom", "set_always_on_top", "set_background_color", "set_badge_count", "set_badge_label",
       "set_closable", "set_content_protected", "set_cursor_grab", "set_cursor_icon", "set_cursor_position",
       "set_cursor_visible", "set_decorations", "set_effects", "set_enabled", "set_focus", "set_focusable",
       "set_fullscreen", "set_icon", "set_ignore_cursor_events", "set_max_size", "set_maximizable", "set_min_size",
       "set_minimizable", "set_overlay_icon", "set_position", "set_progress_bar", "set_resizable", "set_shadow",
       "set_simple_fullscreen", "set_size", "set_size_constraints", "set_skip_taskbar", "set_theme", "set_title",
       "set_title_bar_style", "set_visible_on_all_workspaces", "show", "start_dragging", "start_resize_dragging",
       "theme", "title", "toggle_maximize", "unmaximize", "unminimize"},
      {"available_monitors", "current_monitor", "cursor_position", "get_all_windows", "inner_position", "inner_size",
       "internal_toggle_maximize", "is_always_on_top", "is_closable", "is_decorated", "is_enabled", "is_focused",
       "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable", "is_minimized", "is_resizable",
       "is_visible", "monitor_from_point", "outer_position", "outer_size", "primary_monitor", "scale_factor", "theme",
       "title"},
  };
  return table;
}
// clang-format on

std::string dashed(std::string_view command) {
  std::string out(command);
  std::replace(out.begin(), out.end(), '_', '-');
  return out;
}

PermissionCatalogue build_catalogue(const CatalogueTable& table) {
  PermissionCatalogue catalogue;
  catalogue.key = std::string(table.key);
  catalogue.default_set.identifier = "default";
  // Each command yields two permissions: the allow one lists it in its first command list, the
  // deny one in its second.
  for (auto command : table.commands) {
    catalogue.permissions.push_back({allow_permission(command), {std::string(command)}, {}, std::nullopt});
    catalogue.permissions.push_back({deny_permission(command), {}, {std::string(command)}, std::nullopt});
  }
  // An empty defaults list stands for every command: core:image's default set becomes
  // allow-from-bytes, allow-from-path, allow-new, allow-rgba and allow-size, in table order.
  for (auto command : table.defaults.empty() ? table.commands : table.defaults) {
    catalogue.default_set.permissions.push_back(allow_permission(command));
  }
  // The opener alone gets allow-default-urls: no commands, only the URL scope, and it joins the
  // default set after the allow entries.
  if (table.key == "opener") {
    catalogue.permissions.push_back({std::string(default_urls_permission), {}, {}, opener_url_scope()});
    catalogue.default_set.permissions.emplace_back(default_urls_permission);
  }
  // Only the permission list is sorted, as permission_of's binary search needs; the default set
  // keeps table order.
  std::sort(catalogue.permissions.begin(), catalogue.permissions.end(),
            [](const auto& a, const auto& b) { return a.identifier < b.identifier; });
  return catalogue;
}

// Linear search by exact key; throws std::logic_error when absent.
const PermissionCatalogue& catalogue_of(const std::vector<PermissionCatalogue>& catalogues, std::string_view key) {
  auto it = std::find_if(catalogues.begin(), catalogues.end(), [&](const auto& c) { return c.key == key; });
  if (it == catalogues.end()) throw std::logic_error("No permission catalogue " + std::string(key));
  return *it;
}

// Binary search over the identifier order set by build_catalogue; an absent identifier throws
// std::logic_error naming the catalogue.
const CataloguePermission& permission_of(const PermissionCatalogue& catalogue, std::string_view identifier) {
  auto it = std::lower_bound(catalogue.permissions.begin(), catalogue.permissions.end(), identifier,
                             [](const auto& p, std::string_view id) { return p.identifier < id; });
  if (it == catalogue.permissions.end() || it->identifier != identifier) {
    throw std::logic_error("No permission " + std::string(identifier) + " in " + catalogue.key);
  }
  return *it;
}

// Adds one entry per allowed command under its full name; a name already present keeps its single
// existing entry instead of gaining another. allow-default-urls has no commands and adds nothing.
void grant_permission(CapabilityGrant& grant, const PermissionCatalogue& catalogue, std::string_view identifier) {
  // Every granted entry is identical: the local origin, the single pattern main, an empty second
  // pattern list and nothing optional.
  const GrantedCommand entry{LocalOrigin{}, {std::string(main_window)}, {}, std::nullopt};
  for (const auto& command : permission_of(catalogue, identifier).commands_allow) {
    // operator[] creates an empty list for a new name, which the check below then fills.
    auto& entries = grant.allowed[full_command_name(catalogue.key, command)];
    if (entries.empty()) entries.push_back(entry);
  }
}

}  // namespace

// allow_permission("start_dragging") gives "allow-start-dragging"; deny_permission does the same
// with "deny-".
std::string allow_permission(std::string_view command) { return "allow-" + dashed(command); }
std::string deny_permission(std::string_view command) { return "deny-" + dashed(command); }

// core:window with close gives "plugin:window|close"; store with get gives "plugin:store|get",
// which parse_plugin_name splits back.
std::string full_command_name(std::string_view key, std::string_view command) {
  constexpr std::string_view core_prefix = "core:";
  if (key.starts_with(core_prefix)) key.remove_prefix(core_prefix.size());
  return "plugin:" + std::string(key) + "|" + std::string(command);
}

// Four allowed URL patterns, each an object with a single url member; the deny list is empty.
Scope opener_url_scope() {
  return Scope{
      .allow = {{{"url", "mailto:*"}}, {{"url", "tel:*"}}, {{"url", "http://*"}}, {{"url", "https://*"}}},
      .deny = {},
  };
}

std::vector<PermissionCatalogue> permission_catalogues() {
  std::vector<PermissionCatalogue> catalogues;
  PermissionCatalogue core;
  core.key = "core";
  core.default_set.identifier = "default";
  // Names such as "core:path:default", which capability_grant cuts back to a catalogue key.
  for (auto key : core_member_keys) core.default_set.permissions.push_back(std::string(key) + ":default");
  catalogues.push_back(std::move(core));
  for (const auto& table : catalogue_tables()) catalogues.push_back(build_catalogue(table));
  // Byte-wise order puts "core" before "core:app" and every core key before "dialog"; lookups do
  // not rely on it, as catalogue_of scans linearly.
  std::sort(catalogues.begin(), catalogues.end(), [](const auto& a, const auto& b) { return a.key < b.key; });
  return catalogues;
}

CapabilityGrant capability_grant(const std::vector<PermissionCatalogue>& catalogues) {
  CapabilityGrant grant;
  // The core set names the member keys' default sets; every other key's default set names its own permissions.
  for (const auto& member : catalogue_of(catalogues, "core").default_set.permissions) {
    // Drops the text after the last colon: "core:window:default" looks up "core:window".
    const auto& catalogue = catalogue_of(catalogues, std::string_view(member).substr(0, member.rfind(':')));
    for (const auto& identifier : catalogue.default_set.permissions) grant_permission(grant, catalogue, identifier);
  }
  // The plugin keys whose whole default sets are granted; opener's includes allow-default-urls.
  for (auto key : {"dialog", "opener", "process", "store", "updater"}) {
    const auto& catalogue = catalogue_of(catalogues, key);
    for (const auto& identifier : catalogue.default_set.permissions) grant_permission(grant, catalogue, identifier);
  }
  // The window's default set lacks close and start_dragging, so both are granted here by name.
  const auto& window = catalogue_of(catalogues, "core:window");
  grant_permission(grant, window, allow_permission("close"));
  grant_permission(grant, window, allow_permission("start_dragging"));
  // The opener scope is read from allow-default-urls, falling back to opener_url_scope when that
  // permission has no scope.
  grant.plugin_scopes.emplace(
      "opener",
      permission_of(catalogue_of(catalogues, "opener"), default_urls_permission).scope.value_or(opener_url_scope()));
  // With this false, admit lets any name without the "plugin:" prefix through unchecked.
  grant.own_commands_gated = false;
  return grant;
}

}  // namespace launcher::ctx
