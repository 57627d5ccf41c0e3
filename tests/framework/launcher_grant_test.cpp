// The admission and the opener's address test against the launcher's own
// compiled-in grant, as the window "main" and its page see them.
#include <gtest/gtest.h>

#include "app_context/app_context.h"
#include "framework/admission.h"
#include "framework/opener_scope.h"
#include "program/core_commands.h"

namespace launcher::fw {
namespace {

// Builds the launcher's generated context once, with an empty asset table, because only its
// windows and grant are used.
const ctx::AppContext& launcher_context() {
  static const ctx::AppContext context = ctx::generated_context(ctx::AssetTable{});
  return context;
}

// Origin of the first app window: the window and webview labels are both its label, and the page
// URL is the local prefix joined to its url. The static string is computed on the first call only.
CallOrigin page_of_main() {
  const auto& window = launcher_context().app_windows.at(0);
  static const std::string page = std::string(LOCAL_PAGE_PREFIX) + window.url;
  return CallOrigin{window.label, window.label, page};
}

TEST(LauncherGrant, EveryCallOfThePageIsAdmitted) {
  const auto& grant = launcher_context().authority.grant;
  for (const char* name :
       {"plugin:event|listen", "plugin:event|unlisten", "plugin:store|load", "plugin:store|get", "plugin:store|set",
        "plugin:window|start_dragging", "plugin:window|close", "plugin:updater|check",
        "plugin:updater|download_and_install", "plugin:process|restart", "plugin:opener|open_url"}) {
    // Each plugin call the page makes must be admitted for the main window's local page.
    EXPECT_TRUE(admit(grant, name, page_of_main()).admitted) << name;
  }
  // Every core command name must be admitted as well.
  for (auto name : core_command_names()) EXPECT_TRUE(admit(grant, name, page_of_main()).admitted) << name;
}

TEST(LauncherGrant, WhatTheGrantLeavesOutIsRefused) {
  const auto& grant = launcher_context().authority.grant;
  // Includes malformed names with no command part; each one gets the same ACL refusal text.
  for (const char* name : {"plugin:window|minimize", "plugin:window|set_title", "plugin:window|set_size",
                           "plugin:webview|create_webview_window", "plugin:opener|open_path",
                           "plugin:app|default_window_icon", "plugin:window", "plugin:"}) {
    EXPECT_EQ(admit(grant, name, page_of_main()).refusal, std::string("Command ") + name + " not allowed by ACL");
  }
  // Same window, but with a remote page URL; the grant covers only the local page.
  EXPECT_FALSE(admit(grant, "plugin:window|close", CallOrigin{"main", "main", "https://brenvik.net/"}).admitted);
  // The local page in a window with another label is refused too.
  EXPECT_FALSE(admit(grant, "plugin:window|close", CallOrigin{"main-2", "main-2", page_of_main().page_url}).admitted);
}

TEST(LauncherGrant, OpenerScopeAdmitsTheFourSchemesOnly) {
  const auto& scopes = launcher_context().authority.grant.plugin_scopes;
  ASSERT_TRUE(scopes.contains("opener"));
  const auto* scope = &scopes.find("opener")->second;
  // Each of the four schemes is admitted when no program is named.
  for (const char* url : {"https://discord.gg/brenvik", "http://brenvik.net", "mailto:a@b.c", "tel:1"}) {
    EXPECT_EQ(open_url_refusal(nullptr, scope, url, std::nullopt), std::nullopt) << url;
  }
  // Scheme matching is case-sensitive.
  EXPECT_EQ(open_url_refusal(nullptr, scope, "Https://brenvik.net", std::nullopt),
            "Not allowed to open url Https://brenvik.net");
  // Naming a program is refused even for an admitted address.
  EXPECT_EQ(open_url_refusal(nullptr, scope, "https://brenvik.net", "xdg-open"),
            "Not allowed to open url https://brenvik.net with xdg-open");
}

}  // namespace
}  // namespace launcher::fw
