/*
 * Checks admit(), which weighs a command name and the calling window, web view and page against a
 * CapabilityGrant, and two helpers it uses: parse_plugin_name and glob_match. Per these tests, a
 * plugin command needs an allowed entry that matches the caller and no matching denied entry, and
 * a refusal reads "Command <name> not allowed by ACL". The program's own core commands and unknown
 * names go through unless the grant gates own commands. The channel data command goes through with
 * no entries.
 */
#include <gtest/gtest.h>

#include "framework/admission.h"
#include "framework/glob.h"
#include "grant_fixture.h"
#include "program/core_commands.h"

namespace launcher::fw {
namespace {

using testing::grant_of;

constexpr const char* PAGE = "brenvik://localhost/index.html";

// Built once; the table shows each of these names admitted only for the window "main" at a local
// page.
const CapabilityGrant& launcher_like_grant() {
  static const auto grant =
      grant_of({"plugin:event|listen", "plugin:event|unlisten", "plugin:store|load", "plugin:store|get",
                "plugin:store|set", "plugin:window|start_dragging", "plugin:window|close", "plugin:updater|check",
                "plugin:updater|download_and_install", "plugin:process|restart", "plugin:opener|open_url"});
  return grant;
}

// One row of the table: the command as called, the caller's window and web view labels, its page
// URL and the outcome expected.
struct AdmissionCase {
  const char* name;
  const char* window;
  const char* webview;
  const char* page;
  bool admitted;
};

class AdmissionTable : public ::testing::TestWithParam<AdmissionCase> {};

TEST_P(AdmissionTable, AdmitsOrRefusesWithTheFullName) {
  const auto& c = GetParam();
  // CallOrigin takes the window label, then the web view label, then the page URL.
  const auto result = admit(launcher_like_grant(), c.name, CallOrigin{c.window, c.webview, c.page});
  EXPECT_EQ(result.admitted, c.admitted) << c.name << " from " << c.window << " at " << c.page;
  if (c.admitted) {
    EXPECT_TRUE(result.refusal.empty());
  } else {
    // The refusal quotes the name exactly as called, e.g. "plugin:window|close " with its trailing
    // space.
    EXPECT_EQ(result.refusal, std::string("Command ") + c.name + " not allowed by ACL");
  }
}

INSTANTIATE_TEST_SUITE_P(Calls, AdmissionTable,
                         ::testing::Values(
                             // The page's own plugin calls.
                             AdmissionCase{"plugin:event|listen", "main", "main", PAGE, true},
                             AdmissionCase{"plugin:window|start_dragging", "main", "main", PAGE, true},
                             AdmissionCase{"plugin:window|close", "main", "main", "brenvik://localhost/", true},
                             AdmissionCase{"plugin:opener|open_url", "main", "main", PAGE, true},
                             // Known to the framework but not granted.
                             AdmissionCase{"plugin:window|minimize", "main", "main", PAGE, false},
                             AdmissionCase{"plugin:window|set_title", "main", "main", PAGE, false},
                             AdmissionCase{"plugin:webview|create_webview_window", "main", "main", PAGE, false},
                             AdmissionCase{"plugin:opener|open_path", "main", "main", PAGE, false},
                             // Names are compared whole.
                             AdmissionCase{"plugin:window|Close", "main", "main", PAGE, false},
                             AdmissionCase{"plugin:window|close ", "main", "main", PAGE, false},
                             AdmissionCase{"plugin:window", "main", "main", PAGE, false},
                             AdmissionCase{"plugin:", "main", "main", PAGE, false},
                             // Another window, also one that differs only in case or by a suffix.
                             AdmissionCase{"plugin:window|close", "settings", "settings", PAGE, false},
                             AdmissionCase{"plugin:window|close", "Main", "Main", PAGE, false},
                             AdmissionCase{"plugin:window|close", "main2", "main2", PAGE, false},
                             AdmissionCase{"plugin:window|close", "", "", PAGE, false},
                             // A remote page, even inside the window "main".
                             AdmissionCase{"plugin:store|get", "main", "main", "https://example.com/index.html", false},
                             AdmissionCase{"plugin:store|get", "main", "main", "http://localhost/index.html", false},
                             AdmissionCase{"plugin:store|get", "main", "main",
                                           "brenvik://localhost.example.com/index.html", false},
                             AdmissionCase{"plugin:store|get", "main", "main", "", false}));

TEST(Admission, OwnCommandsPassWhateverTheGrantHolds) {
  // A grant that denies every core command for the main window, so the loop below shows that core
  // commands pass regardless of both the allowed and the denied lists.
  CapabilityGrant denying_everything;
  for (auto name : core_command_names())
    denying_everything.denied[std::string(name)].push_back(testing::main_window_entry());
  for (const CapabilityGrant* grant :
       {&launcher_like_grant(), static_cast<const CapabilityGrant*>(&denying_everything)}) {
    for (auto name : core_command_names()) {
      EXPECT_TRUE(admit(*grant, name, CallOrigin{"main", "main", PAGE}).admitted) << name;
      // Not even the window or the page plays a part for them.
      EXPECT_TRUE(admit(*grant, name, CallOrigin{"other", "other", "https://example.com/"}).admitted) << name;
    }
  }
  // Unknown names also go on: the command handler, not the grant, refuses them.
  EXPECT_TRUE(admit(launcher_like_grant(), "get_Config", CallOrigin{"main", "main", PAGE}).admitted);
}

TEST(Admission, GatedOwnCommandsNeedAnEntry) {
  auto grant = grant_of({"get_config"});
  // With own_commands_gated set, own commands need an allowed entry like plugin commands do: the
  // listed get_config passes and start_game is refused.
  grant.own_commands_gated = true;
  EXPECT_TRUE(admit(grant, "get_config", CallOrigin{"main", "main", PAGE}).admitted);
  EXPECT_EQ(admit(grant, "start_game", CallOrigin{"main", "main", PAGE}).refusal,
            "Command start_game not allowed by ACL");
}

TEST(Admission, ChannelDataCommandNeedsNoEntry) {
  const auto result = admit(launcher_like_grant(), CHANNEL_DATA_COMMAND, CallOrigin{"main", "main", PAGE});
  EXPECT_TRUE(result.admitted);
  // Nothing in the grant names this command, so no entry comes back with the admission.
  EXPECT_TRUE(result.entries.empty());
}

TEST(Admission, DeniedWinsOverAllowed) {
  auto grant = grant_of({"plugin:store|set", "plugin:store|get"});
  // The same entry placed in denied refuses store|set even though it is also allowed, while
  // store|get is unaffected.
  grant.denied["plugin:store|set"].push_back(testing::main_window_entry());
  EXPECT_FALSE(admit(grant, "plugin:store|set", CallOrigin{"main", "main", PAGE}).admitted);
  EXPECT_TRUE(admit(grant, "plugin:store|get", CallOrigin{"main", "main", PAGE}).admitted);
}

TEST(Admission, KeepsOnlyTheEntriesThatMatchTheCaller) {
  CapabilityGrant grant;
  auto& entries = grant.allowed["plugin:app|version"];
  // admit returns pointers into these vectors, compared by address below, so the grant must
  // outlive the result and the vectors must not grow while the pointers are held.
  entries.push_back(GrantedCommand{LocalOrigin{}, {"main"}, {}, std::nullopt});
  entries.push_back(GrantedCommand{RemoteOrigin{{"https://*.brenvik.net/*"}}, {"main"}, {}, 7});
  // No window labels, only a web view pattern: the local call from web view "main" does not match
  // it, while web view "side-panel" matches whatever its window.
  entries.push_back(GrantedCommand{LocalOrigin{}, {}, {"side-*"}, std::nullopt});

  auto local = admit(grant, "plugin:app|version", CallOrigin{"main", "main", PAGE});
  ASSERT_EQ(local.entries.size(), 1u);
  EXPECT_EQ(local.entries[0], &entries[0]);

  auto remote = admit(grant, "plugin:app|version", CallOrigin{"main", "main", "https://news.brenvik.net/a"});
  ASSERT_EQ(remote.entries.size(), 1u);
  EXPECT_EQ(remote.entries[0]->scope_id, 7u);
  EXPECT_FALSE(admit(grant, "plugin:app|version", CallOrigin{"main", "main", "https://brenvik.net.evil/a"}).admitted);

  // A web-view pattern admits a web view of another window.
  auto side = admit(grant, "plugin:app|version", CallOrigin{"other", "side-panel", PAGE});
  ASSERT_EQ(side.entries.size(), 1u);
  EXPECT_EQ(side.entries[0], &entries[2]);
  EXPECT_FALSE(admit(grant, "plugin:app|version", CallOrigin{"other", "Side-panel", PAGE}).admitted);
}

TEST(PluginName, SplitsAtTheFirstBar) {
  struct Case {
    const char* name;
    std::optional<PluginCommandName> expected;
  };
  const Case cases[] = {
      {"plugin:store|get", PluginCommandName{"store", "get"}},
      {"plugin:a|b|c", PluginCommandName{"a", "b|c"}},
      {"plugin:window", PluginCommandName{"window", ""}},
      {"plugin:", PluginCommandName{"", ""}},
      {"plugins:store|get", std::nullopt},
      {"Plugin:store|get", std::nullopt},
      {"get_config", std::nullopt},
  };
  for (const auto& c : cases) {
    auto parsed = parse_plugin_name(c.name);
    ASSERT_EQ(parsed.has_value(), c.expected.has_value()) << c.name;
    if (parsed) {
      EXPECT_EQ(parsed->plugin, c.expected->plugin) << c.name;
      EXPECT_EQ(parsed->command, c.expected->command) << c.name;
    }
  }
}

TEST(Glob, MatchesWholeTextCaseSensitively) {
  struct Case {
    const char* pattern;
    const char* text;
    bool match;
  };
  // A star matches any run of characters, empty or across slashes, and a question mark exactly
  // one; the whole text must match, so "*a*b" fails on "xxaxxbx" because a character follows the
  // last b.
  const Case cases[] = {
      {"main", "main", true},
      {"main", "Main", false},
      {"main", "main2", false},
      {"main", "mai", false},
      {"ma*", "main", true},
      {"*", "", true},
      {"https://*", "https://a/b/c", true},
      {"https://*", "HTTPS://a", false},
      {"a?c", "abc", true},
      {"a?c", "ac", false},
      {"*a*b", "xxaxxb", true},
      {"*a*b", "xxaxxbx", false},
      {"", "", true},
      {"", "x", false},
  };
  for (const auto& c : cases) EXPECT_EQ(glob_match(c.pattern, c.text), c.match) << c.pattern << " ~ " << c.text;
}

}  // namespace
}  // namespace launcher::fw
