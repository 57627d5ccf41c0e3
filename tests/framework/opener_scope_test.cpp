/*
 * Tests open_url_refusal, which checks an address and an optional program against a command scope
 * and a plugin scope. It returns nullopt when the address is allowed, otherwise the refusal text.
 * The cases show case-sensitive matching of each entry's url pattern, and refusal when a program
 * is named that no entry admits. They also show deny entries winning over allows, and refusal when
 * no scope is given.
 */
#include <gtest/gtest.h>

#include "framework/opener_scope.h"

namespace launcher::fw {
namespace {

// Allows the four schemes the launcher uses, with no deny entries and no program named.
Scope launcher_scope() {
  return Scope{{{{"url", "mailto:*"}}, {{"url", "tel:*"}}, {{"url", "http://*"}}, {{"url", "https://*"}}}, {}};
}

TEST(OpenerScope, AddressTest) {
  struct Case {
    const char* url;
    std::optional<const char*> with;
    std::optional<std::string> refusal;
  };
  // The refusal quotes the address unchanged, so a leading space shows as two spaces and an empty
  // address leaves a trailing space.
  const Case cases[] = {
      {"https://brenvik.net/wiki", std::nullopt, std::nullopt},
      {"http://brenvik.net", std::nullopt, std::nullopt},
      {"mailto:support@brenvik.net", std::nullopt, std::nullopt},
      {"tel:+4912345", std::nullopt, std::nullopt},
      {"HTTPS://brenvik.net", std::nullopt, "Not allowed to open url HTTPS://brenvik.net"},
      {"file:///etc/passwd", std::nullopt, "Not allowed to open url file:///etc/passwd"},
      {"/wiki/page", std::nullopt, "Not allowed to open url /wiki/page"},
      {"javascript:alert(1)", std::nullopt, "Not allowed to open url javascript:alert(1)"},
      {" https://brenvik.net", std::nullopt, "Not allowed to open url  https://brenvik.net"},
      {"", std::nullopt, "Not allowed to open url "},
      {"https://brenvik.net", "firefox", "Not allowed to open url https://brenvik.net with firefox"},
  };
  const auto scope = launcher_scope();
  for (const auto& c : cases) {
    // Converts the optional C string to the optional string_view the function takes.
    auto with = c.with ? std::optional<std::string_view>(*c.with) : std::nullopt;
    EXPECT_EQ(open_url_refusal(nullptr, &scope, c.url, with), c.refusal) << c.url;
  }
}

TEST(OpenerScope, DenyEntriesComeFirstAndProgramConditionsHold) {
  // The command scope allows https for firefox only and denies one host.
  Scope command{{{{"url", "https://*"}, {"app", "firefox"}}}, {{{"url", "https://evil.example/*"}}}};
  const auto plugin = launcher_scope();
  // The deny entry wins even though both scopes allow https.
  EXPECT_EQ(open_url_refusal(&command, &plugin, "https://evil.example/x", std::nullopt),
            "Not allowed to open url https://evil.example/x");
  // The command's own entry admits the named program; the plugin's entries admit none.
  EXPECT_EQ(open_url_refusal(&command, &plugin, "https://brenvik.net", "firefox"), std::nullopt);
  EXPECT_EQ(open_url_refusal(&command, &plugin, "https://brenvik.net", "chromium"),
            "Not allowed to open url https://brenvik.net with chromium");
  // With neither scope, every address is refused.
  EXPECT_EQ(open_url_refusal(nullptr, nullptr, "https://brenvik.net", std::nullopt),
            "Not allowed to open url https://brenvik.net");
}

}  // namespace
}  // namespace launcher::fw
