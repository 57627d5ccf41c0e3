/*
 * Tests the configuration layer. resolve_for_platform picks a platform's member, and the embedded
 * configuration must have the keys and shapes the page reads. string_values must lower-case client
 * names, unicode_lower must give the same full lower-casing on every build, and the process-wide
 * configuration has a set-once lifecycle. The lifecycle and lookup cases run in death-test
 * children through expect_exit, since a loaded configuration cannot be replaced within a process.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "base/unicode_lower.h"
#include "config/launcher_config.h"

namespace launcher {
namespace {

using nlohmann::json;

// An object is replaced by its platform member only when it has a member for at least one
// platform. If it names other platforms but not this one, the result is nullopt. Objects with no
// platform member, arrays, strings and null come back unchanged, and nested objects are not
// searched.
TEST(PlatformRule, ResolvesOnlyObjectsNamingAPlatform) {
  struct Case {
    const char* member;
    std::optional<json> windows;
  };
  const Case cases[] = {
      {R"({"windows": "w", "linux": "l", "macos": "m"})", json("w")},
      {R"({"linux": "l"})", std::nullopt},
      {R"({"windows": 1, "other": 2})", json(1)},
      {R"({"other": 2})", json::parse(R"({"other": 2})")},
      {R"({})", json::object()},
      {R"({"outer": {"windows": 1}})", json::parse(R"({"outer": {"windows": 1}})")},
      {R"("text")", json("text")},
      {R"([1, 2])", json::parse("[1, 2]")},
      {R"(null)", json(nullptr)},
  };
  // Every case is resolved for "windows"; the line after checks that the platform argument is what
  // picks the member.
  for (const auto& c : cases) EXPECT_EQ(resolve_for_platform(json::parse(c.member), "windows"), c.windows) << c.member;
  EXPECT_EQ(resolve_for_platform(json::parse(R"({"linux": "l"})"), "linux"), json("l"));
}

TEST(EmbeddedConfig, HasTheKeysAndShapesThePageReads) {
  // json::parse throws on invalid text, which fails this test.
  const json config = json::parse(embedded_launcher_config());
  for (const char* key : {"WEBSITE_URL", "WIKI_URL", "REGISTER_URL", "DISCORD_INVITE", "API_URL", "AUTO_UPDATE_URL"}) {
    // These are ASSERTs so that the get<std::string> calls below cannot throw on a non-string
    // value.
    ASSERT_TRUE(config[key].is_string()) << key;
  }
  EXPECT_EQ(config["API_URL"], config["WEBSITE_URL"]);
  EXPECT_EQ(config["REGISTER_URL"], config["WEBSITE_URL"].get<std::string>() + "/account/create");
  EXPECT_TRUE(config["AUTO_UPDATE_URL"].get<std::string>().ends_with("/launcher/v2/latest"));
  for (const char* platform : {"windows", "linux", "macos"}) {
    // S3_CDN_URL must resolve to a string for each of the three platforms and end in that
    // platform's /client/<platform>/latest path.
    auto base = resolve_for_platform(config["S3_CDN_URL"], platform);
    ASSERT_TRUE(base && base->is_string());
    EXPECT_TRUE(base->get<std::string>().ends_with(std::string("/client/") + platform + "/latest"));
  }
  auto windows_clients = resolve_for_platform(config["CLIENTS"], "windows");
  ASSERT_TRUE(windows_clients);
  // nlohmann::json objects keep their members sorted by key, so dump checks both the names and
  // that order.
  EXPECT_EQ(windows_clients->dump(), R"({"64-bit DirectX":"brenv_dx_x64.exe","64-bit OpenGL":"brenv_gl_x64.exe"})");
  const std::string_view text = embedded_launcher_config();
  // Checks the raw text: no carriage returns, and top-level keys on their own lines with two-space
  // indentation.
  EXPECT_EQ(text.find('\r'), std::string_view::npos);
  EXPECT_NE(text.find("\n  \"WEBSITE_URL\""), std::string_view::npos);
}

TEST(StringValues, LowerCasesStringMembersInKeyOrder) {
  // Only string members are kept, lower-cased and in sorted key order, so "a" comes first although
  // it is written second. The number and object members are skipped, and full lower-casing turns
  // the last value into two code points.
  const json clients = json::parse(R"({"b": "BRENV_GL_X64.EXE", "a": "Ärger.EXE", "n": 5, "o": {"x": "y"}, "c": "İ"})");
  EXPECT_EQ(string_values(clients), (std::vector<std::string>{"ärger.exe", "brenv_gl_x64.exe", "i\xCC\x87"}));
  // An object with no string members gives an empty list.
  EXPECT_TRUE(string_values(json::parse(R"({"a": 1, "b": true})")).empty());
}

// The same full lower-casing on every build (ICU here, the Windows API on Windows) for what process names hold.
TEST(UnicodeLower, FullLowerCasingOfProcessNames) {
  struct Case {
    const char* what;
    std::string input;
    std::string expected;
  };
  const Case cases[] = {
      {"ascii", "BRENV_DX_X64.EXE", "brenv_dx_x64.exe"},
      {"latin-1", "\xC3\x84RGER.EXE", "\xC3\xA4rger.exe"},
      {"cyrillic", "\xD0\x98\xD0\x93\xD0\xA0\xD0\x90.EXE", "\xD0\xB8\xD0\xB3\xD1\x80\xD0\xB0.exe"},
      {"fullwidth", "\xEF\xBC\xA2\xEF\xBC\xB2.EXE", "\xEF\xBD\x82\xEF\xBD\x92.exe"},
      {"kelvin sign", "\xE2\x84\xAA", "k"},
      {"capital sharp s", "\xE1\xBA\x9E", "\xC3\x9F"},
      {"supplementary plane (Deseret)", "\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"},
      // Full lower-casing lengthens the dotted capital I.
      {"dotted capital I", "\xC4\xB0.EXE", "i\xCC\x87.exe"},
      // A capital sigma ends a word only with no cased letter after it; the stop is case-ignorable.
      {"final sigma", "\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82"},
      {"sigma before a stop and letters", "\xCE\x9F\xCE\xA3.EXE", "\xCE\xBF\xCF\x83.exe"},
      {"sigma before an underscore", "\xCE\x9F\xCE\xA3_X", "\xCE\xBF\xCF\x82_x"},
      {"lone sigma", "\xCE\xA3", "\xCF\x83"},
      {"invalid UTF-8", "\xFF.EXE", "\xEF\xBF\xBD.exe"},
      {"empty", "", ""},
  };
  // Each failure is labelled with the case's what text.
  for (const auto& c : cases) EXPECT_EQ(unicode_lower(c.input), c.expected) << c.what;
}

// The configuration is process-wide and set once, so every case that loads one runs in a child.
void expect_exit(const std::function<int()>& body, int code, const char* stderr_pattern = "") {
  // std::_Exit turns body's result into the child's exit code without running atexit handlers or
  // static destructors.
  EXPECT_EXIT(std::_Exit(body()), testing::ExitedWithCode(code), stderr_pattern);
}

// Invalid JSON, text after the value, a second init_config and a lookup before any init each exit
// with 101 and a message on stderr. Trailing whitespace alone is accepted.
TEST(ConfigLifecycleDeathTest, FatalCasesExitWith101) {
  // The threadsafe style runs each death test in a freshly started copy of the test binary, so
  // each child begins with no configuration in this process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // clang-format off
  expect_exit([] { init_config("{ not json"); return 0; }, 101, "Invalid launcher-config.json");
  expect_exit([] { init_config("{} x"); return 0; }, 101, "Invalid launcher-config.json");
  expect_exit([] { init_config("{}"); init_config("{}"); return 0; }, 101, "Config already initialized");
  expect_exit([] { (void)get_config_value("CLIENTS"); return 0; }, 101, "Config not initialized");
  expect_exit([] { init_config("{}\n  \n"); return 0; }, 0);
  // clang-format on
}

TEST(ConfigLifecycleDeathTest, LookupsUseTheBuildPlatform) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  expect_exit(
      [] {
        // Keys are case-sensitive and an empty key finds nothing, while BUILD_PLATFORM chooses
        // which platform entry the CDN base comes from.
        init_config(embedded_launcher_config());
        auto clients = get_config_value("CLIENTS");
        auto base = get_cdn_url();
        bool ok = clients && clients->is_object() && !clients->empty() && base &&
                  base->ends_with("/client/" + std::string(BUILD_PLATFORM) + "/latest") &&
                  !get_config_value("clients") && !get_config_value("") && get_config_value("AUTO_UPDATE_URL");
        return ok ? 0 : 1;
      },
      0);
  expect_exit(
      [] {
        // An object with no member for any platform is not a usable base and gives this error
        // text.
        init_config(R"({"S3_CDN_URL": {"other": "x"}})");
        auto base = get_cdn_url();
        return !base && base.error() == "S3_CDN_URL not configured for this platform" ? 0 : 1;
      },
      0);
  expect_exit(
      [] {
        // A platform member that is not a string gives no URL either.
        init_config(R"({"S3_CDN_URL": {"windows": 1, "linux": 1, "macos": 1}})");
        return get_cdn_url() ? 1 : 0;
      },
      0);
  expect_exit(
      [] {
        // A plain string applies to every platform and is returned exactly as written, trailing
        // slash included.
        init_config(R"({"S3_CDN_URL": "https://cdn.example/base/"})");
        return get_cdn_url() == std::string("https://cdn.example/base/") ? 0 : 1;
      },
      0);
}

}  // namespace
}  // namespace launcher
