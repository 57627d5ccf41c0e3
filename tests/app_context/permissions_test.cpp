/*
 * Checks the permission catalogues and the capability grant built from them: per-catalogue counts
 * and order, the allow and deny naming rule that derives identifiers from commands, the default
 * sets, the opener's URL scope, and the exact plugin commands the grant allows for the main
 * window. Catalogues and grant are built once in function-local statics, the grant from the very
 * catalogues the tests read, so every test sees the same data.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "app_context/permissions.h"

namespace launcher::ctx {
namespace {

const std::vector<PermissionCatalogue>& catalogues() {
  static const auto value = permission_catalogues();
  return value;
}

const CapabilityGrant& grant() {
  static const auto value = capability_grant(catalogues());
  return value;
}

// A missing key throws, failing the test with the key named.
const PermissionCatalogue& catalogue(std::string_view key) {
  auto it = std::find_if(catalogues().begin(), catalogues().end(), [&](const auto& c) { return c.key == key; });
  if (it == catalogues().end()) throw std::runtime_error("missing catalogue " + std::string(key));
  return *it;
}

// Grant keys read "plugin:<name>|<command>": "plugin:window|close" under "window" gives "close",
// and the bar in the prefix keeps a longer plugin name beginning with "window" from matching.
std::set<std::string> granted_commands_of(std::string_view plugin) {
  std::set<std::string> out;
  const std::string prefix = "plugin:" + std::string(plugin) + "|";
  for (const auto& [name, entries] : grant().allowed) {
    if (name.starts_with(prefix)) out.insert(name.substr(prefix.size()));
  }
  return out;
}

TEST(PermissionCatalogues, CountsPerKeyAddUpTo375) {
  // The counts add up to 375: 318 for the core keys and 57 for the five plugins.
  const std::vector<std::pair<std::string, std::size_t>> expected = {
      {"core", 0},       {"core:app", 28},      {"core:event", 8}, {"core:image", 10},   {"core:menu", 44},
      {"core:path", 16}, {"core:resources", 2}, {"core:tray", 22}, {"core:webview", 36}, {"core:window", 152},
      {"dialog", 10},    {"opener", 7},         {"process", 4},    {"store", 28},        {"updater", 8},
  };
  ASSERT_EQ(catalogues().size(), expected.size());
  std::size_t total = 0;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // Same order as the table: byte-wise by key.
    EXPECT_EQ(catalogues()[i].key, expected[i].first);
    EXPECT_EQ(catalogues()[i].permissions.size(), expected[i].second) << expected[i].first;
    total += catalogues()[i].permissions.size();
  }
  EXPECT_EQ(total, 375u);
}

TEST(PermissionCatalogues, EveryIdentifierFollowsTheAllowDenyRule) {
  for (const auto& cat : catalogues()) {
    // Identifiers must be sorted and, checked below, never repeated.
    EXPECT_TRUE(std::is_sorted(cat.permissions.begin(), cat.permissions.end(), [](const auto& a, const auto& b) {
      return a.identifier < b.identifier;
    })) << cat.key;
    std::set<std::string> seen;
    for (const auto& p : cat.permissions) {
      EXPECT_TRUE(seen.insert(p.identifier).second) << cat.key << " repeats " << p.identifier;
      // The one scope-only permission names no command, so the rule does not apply to it.
      if (p.identifier == "allow-default-urls") continue;
      const bool allow = p.identifier.starts_with("allow-");
      const auto& commands = allow ? p.commands_allow : p.commands_deny;
      // Each other permission names exactly one command, on its own side only.
      ASSERT_EQ(commands.size(), 1u) << p.identifier;
      EXPECT_TRUE(allow ? p.commands_deny.empty() : p.commands_allow.empty()) << p.identifier;
      // The identifier must be the one derived from its command.
      EXPECT_EQ(p.identifier, allow ? allow_permission(commands[0]) : deny_permission(commands[0]));
      EXPECT_FALSE(p.scope.has_value()) << p.identifier;
      // Every allow has its deny twin for the same command.
      const auto twin = allow ? deny_permission(commands[0]) : allow_permission(commands[0]);
      EXPECT_TRUE(std::any_of(cat.permissions.begin(), cat.permissions.end(), [&](const auto& q) {
        return q.identifier == twin;
      })) << p.identifier;
    }
  }
}

TEST(PermissionCatalogues, NamesAreDerivedFromCommands) {
  // Underscores become hyphens behind an allow- or deny- prefix.
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"start_dragging", "allow-start-dragging", "deny-start-dragging"},
      {"set_as_windows_menu_for_nsapp", "allow-set-as-windows-menu-for-nsapp", "deny-set-as-windows-menu-for-nsapp"},
      {"close", "allow-close", "deny-close"},
      {"framework_version", "allow-framework-version", "deny-framework-version"},
  };
  for (const auto& [command, allow, deny] : cases) {
    EXPECT_EQ(allow_permission(command), allow);
    EXPECT_EQ(deny_permission(command), deny);
  }
  const auto& window = catalogue("core:window").permissions;
  auto drag =
      std::find_if(window.begin(), window.end(), [](const auto& p) { return p.identifier == "allow-start-dragging"; });
  ASSERT_NE(drag, window.end());
  EXPECT_EQ(drag->commands_allow, std::vector<std::string>{"start_dragging"});
}

TEST(PermissionCatalogues, DefaultSets) {
  // The core default set names the other core catalogues' default sets, in this order.
  EXPECT_EQ(catalogue("core").default_set.permissions,
            (std::vector<std::string>{"core:path:default", "core:event:default", "core:window:default",
                                      "core:webview:default", "core:app:default", "core:image:default",
                                      "core:resources:default", "core:menu:default", "core:tray:default"}));
  EXPECT_EQ(catalogue("core:app").default_set.permissions,
            (std::vector<std::string>{"allow-version", "allow-name", "allow-framework-version", "allow-identifier",
                                      "allow-bundle-type", "allow-register-listener", "allow-remove-listener"}));
  EXPECT_EQ(catalogue("core:event").default_set.permissions,
            (std::vector<std::string>{"allow-listen", "allow-unlisten", "allow-emit", "allow-emit-to"}));
  EXPECT_EQ(catalogue("core:webview").default_set.permissions,
            (std::vector<std::string>{"allow-get-all-webviews", "allow-webview-position", "allow-webview-size",
                                      "allow-internal-toggle-devtools"}));
  EXPECT_EQ(catalogue("opener").default_set.permissions,
            (std::vector<std::string>{"allow-open-url", "allow-reveal-item-in-dir", "allow-default-urls"}));
  EXPECT_EQ(catalogue("core:resources").default_set.permissions, std::vector<std::string>{"allow-close"});

  // Only the sizes of these default sets are checked; the others are compared in full above.
  const std::vector<std::pair<std::string, std::size_t>> sizes = {
      {"core:image", 5}, {"core:menu", 22}, {"core:path", 8}, {"core:tray", 11}, {"core:window", 26},
      {"dialog", 5},     {"process", 2},    {"store", 14},    {"updater", 4},
  };
  for (const auto& cat : catalogues()) {
    // Every catalogue's default set is named default and has no description.
    EXPECT_EQ(cat.default_set.identifier, "default");
    EXPECT_TRUE(cat.default_set.description.empty());
    for (const auto& [key, size] : sizes) {
      if (cat.key == key) {
        EXPECT_EQ(cat.default_set.permissions.size(), size) << key;
      }
    }
    // A default set only names permissions that its own table holds (the core set names other sets).
    if (cat.key == "core") continue;
    for (const auto& id : cat.default_set.permissions) {
      EXPECT_TRUE(std::any_of(cat.permissions.begin(), cat.permissions.end(),
                              [&](const auto& p) { return p.identifier == id; }))
          << cat.key << " " << id;
    }
  }
  const auto& window_defaults = catalogue("core:window").default_set.permissions;
  // close and start_dragging are left out of the window default set yet still appear among the
  // granted window commands below; minimize and set_title are granted nowhere.
  for (const char* left_out : {"allow-close", "allow-start-dragging", "allow-minimize", "allow-set-title"}) {
    EXPECT_EQ(std::count(window_defaults.begin(), window_defaults.end(), left_out), 0) << left_out;
  }
}

TEST(PermissionCatalogues, OpenerDefaultUrlsCarriesTheScopeAndNoCommands) {
  const auto& opener = catalogue("opener").permissions;
  auto urls =
      std::find_if(opener.begin(), opener.end(), [](const auto& p) { return p.identifier == "allow-default-urls"; });
  ASSERT_NE(urls, opener.end());
  EXPECT_TRUE(urls->commands_allow.empty());
  EXPECT_TRUE(urls->commands_deny.empty());
  ASSERT_TRUE(urls->scope.has_value());
  // The scope is compared through its JSON form.
  EXPECT_EQ(nlohmann::json(urls->scope->allow), nlohmann::json(opener_url_scope().allow));
  // The scope-only permission has no deny twin.
  EXPECT_EQ(
      std::count_if(opener.begin(), opener.end(), [](const auto& p) { return p.identifier == "deny-default-urls"; }),
      0);
}

TEST(CapabilityGrant, HoldsExactly117EntriesForTheLocalMainWindow) {
  // 117 is the sum of the per-plugin command sets below: 71 listed in full and 46 counted.
  EXPECT_EQ(grant().allowed.size(), 117u);
  for (const auto& [name, entries] : grant().allowed) {
    // Each command has exactly one entry: the local origin, the main window, no webview patterns
    // and no scope.
    ASSERT_EQ(entries.size(), 1u) << name;
    const auto& entry = entries.front();
    EXPECT_TRUE(std::holds_alternative<LocalOrigin>(entry.origin)) << name;
    EXPECT_EQ(entry.window_patterns, std::vector<std::string>{"main"}) << name;
    EXPECT_TRUE(entry.webview_patterns.empty()) << name;
    EXPECT_FALSE(entry.scope_id.has_value()) << name;
    EXPECT_TRUE(name.starts_with("plugin:")) << name;
  }
  // Nothing is denied, no command has its own scope, and the application's own commands are not
  // gated.
  EXPECT_TRUE(grant().denied.empty());
  EXPECT_TRUE(grant().per_command_scopes.empty());
  EXPECT_FALSE(grant().own_commands_gated);
}

TEST(CapabilityGrant, ExactCommandsPerPlugin) {
  using Set = std::set<std::string>;
  const std::vector<std::pair<std::string, Set>> cases = {
      {"app",
       {"bundle_type", "framework_version", "identifier", "name", "register_listener", "remove_listener", "version"}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}},
      {"opener", {"open_url", "reveal_item_in_dir"}},
      {"process", {"exit", "restart"}},
      {"resources", {"close"}},
      {"updater", {"check", "download", "download_and_install", "install"}},
      {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
      {"dialog", {"ask", "confirm", "message", "open", "save"}},
      {"store",
       {"clear", "delete", "entries", "get", "get_store", "has", "keys", "length", "load", "reload", "reset", "save",
        "set", "values"}},
      {"window", {"available_monitors", "close",          "current_monitor", "cursor_position",
                  "get_all_windows",    "inner_position", "inner_size",      "internal_toggle_maximize",
                  "is_always_on_top",   "is_closable",    "is_decorated",    "is_enabled",
                  "is_focused",         "is_fullscreen",  "is_maximizable",  "is_maximized",
                  "is_minimizable",     "is_minimized",   "is_resizable",    "is_visible",
                  "monitor_from_point", "outer_position", "outer_size",      "primary_monitor",
                  "scale_factor",       "start_dragging", "theme",           "title"}},
  };
  // The allowed commands must equal each set, with none missing and none extra.
  for (const auto& [plugin, commands] : cases) EXPECT_EQ(granted_commands_of(plugin), commands) << plugin;

  const std::vector<std::pair<std::string, std::size_t>> sizes = {
      {"image", 5}, {"menu", 22}, {"path", 8}, {"tray", 11}};
  // For these four plugins only the counts are checked.
  for (const auto& [plugin, size] : sizes) EXPECT_EQ(granted_commands_of(plugin).size(), size) << plugin;
}

TEST(CapabilityGrant, KnownButUngrantedCommandsStayOut) {
  // Known commands that are not granted, and near misses in case, a catalogue key in place of the
  // plugin name, a missing command or a bare command name, must all be absent.
  for (const char* name :
       {"plugin:window|minimize", "plugin:window|set_title", "plugin:window|set_size", "plugin:window|hide",
        "plugin:webview|create_webview_window", "plugin:opener|open_path", "plugin:app|default_window_icon",
        "plugin:window", "plugin:", "plugin:Window|close", "plugin:core:window|close", "get_config"}) {
    EXPECT_EQ(grant().allowed.count(name), 0u) << name;
  }
}

TEST(CapabilityGrant, OpenerScopeIsTheFourUrlPatterns) {
  // Only the opener has a plugin scope, holding the four URL patterns and no denials.
  ASSERT_EQ(grant().plugin_scopes.size(), 1u);
  const auto& scope = grant().plugin_scopes.at("opener");
  EXPECT_EQ(nlohmann::json(scope.allow),
            nlohmann::json::parse(R"([{"url":"mailto:*"},{"url":"tel:*"},{"url":"http://*"},{"url":"https://*"}])"));
  EXPECT_TRUE(scope.deny.empty());
}

}  // namespace
}  // namespace launcher::ctx
