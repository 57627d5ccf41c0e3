/*
 * Checks the generated application context against the launcher's fixed values: its identity and
 * parsed version, the version syntax with its acceptance and refusal texts, the single main
 * window's settings, icons and plugin and permission counts, the built-in window icon, and the
 * updater settings including the layout of the embedded public key. One context, built with an
 * empty asset table, is shared by every test that reads it.
 */
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "app_context/app_context.h"
#include "app_context/identity.h"

namespace launcher::ctx {
namespace {

const AppContext& context() {
  // Built once, on the first call, and kept for the test run.
  static const AppContext value = generated_context(AssetTable{});
  return value;
}

TEST(AppIdentity, Values) {
  const auto& id = context().identity;
  EXPECT_EQ(id.product_name, "Brenvik Launcher");
  EXPECT_EQ(id.version, "0.1.45");
  EXPECT_EQ(id.version_parsed.major, 0u);
  EXPECT_EQ(id.version_parsed.minor, 1u);
  EXPECT_EQ(id.version_parsed.patch, 45u);
  EXPECT_TRUE(id.version_parsed.pre_release.empty());
  EXPECT_TRUE(id.version_parsed.build_metadata.empty());
  EXPECT_EQ(id.identifier, "com.brenvik.launcher");
  EXPECT_EQ(id.package_name, "Brenvik Launcher");
  EXPECT_EQ(id.authors, "Brenvik");
  EXPECT_EQ(id.description, "Brenvik Launcher");
  EXPECT_EQ(id.internal_name, "launcher");
}

// The identity's reading of a version text: the standard form only.
TEST(SemVerParse, AcceptsAndRefuses) {
  struct Case {
    const char* text;
    bool ok;
    std::uint64_t major, minor, patch;
    std::vector<std::string> pre;
    const char* build;
  };
  // The largest 64-bit value is accepted and one more refused; leading zeros in numeric parts,
  // empty pre-release or build parts, empty identifiers, underscores, a prefix and surrounding
  // space are all refused.
  const Case cases[] = {
      {"0.1.45", true, 0, 1, 45, {}, ""},
      {"10.20.30-rc.1+build.5", true, 10, 20, 30, {"rc", "1"}, "build.5"},
      {"1.0.0-alpha-beta", true, 1, 0, 0, {"alpha-beta"}, ""},
      {"1.0.0+001", true, 1, 0, 0, {}, "001"},  // leading zeros are fine in build metadata
      {"18446744073709551615.0.0", true, 18446744073709551615ull, 0, 0, {}, ""},
      {"18446744073709551616.0.0", false, 0, 0, 0, {}, ""},
      {"1.0", false, 0, 0, 0, {}, ""},
      {"1.0.0.0", false, 0, 0, 0, {}, ""},
      {"01.0.0", false, 0, 0, 0, {}, ""},
      {"1.0.0-01", false, 0, 0, 0, {}, ""},
      {"1.0.0-", false, 0, 0, 0, {}, ""},
      {"1.0.0+", false, 0, 0, 0, {}, ""},
      {"1.0.0-a..b", false, 0, 0, 0, {}, ""},
      {"1.0.0-a_b", false, 0, 0, 0, {}, ""},
      {"v1.0.0", false, 0, 0, 0, {}, ""},
      {" 1.0.0", false, 0, 0, 0, {}, ""},
      {"", false, 0, 0, 0, {}, ""},
  };
  for (const auto& c : cases) {
    auto parsed = fw::parse_version(c.text, identity_version_syntax);
    ASSERT_EQ(parsed.has_value(), c.ok) << c.text;
    if (!c.ok) {
      // Every refusal text contains this phrase, whatever the cause.
      EXPECT_NE(parsed.error().find("Invalid version"), std::string::npos) << c.text;
      continue;
    }
    EXPECT_EQ(parsed->major, c.major) << c.text;
    EXPECT_EQ(parsed->minor, c.minor) << c.text;
    EXPECT_EQ(parsed->patch, c.patch) << c.text;
    EXPECT_EQ(parsed->pre_release, c.pre) << c.text;
    EXPECT_EQ(parsed->build_metadata, c.build) << c.text;
  }
}

TEST(SemVerParse, RefusalNamesTheTextAndANumberOutOfRange) {
  const std::pair<const char*, const char*> cases[] = {
      {"01.0.0", "Invalid version \"01.0.0\""},
      {"18446744073709551616.0.0", "Invalid version \"18446744073709551616.0.0\": number out of range"},
      {"0.18446744073709551616.0", "Invalid version \"0.18446744073709551616.0\": number out of range"},
      {"0.0.18446744073709551616", "Invalid version \"0.0.18446744073709551616\": number out of range"},
      // The first part that does not read decides: a malformed part before an overflow, or after it.
      {"x.18446744073709551616.0", "Invalid version \"x.18446744073709551616.0\""},
      {"18446744073709551616.x.0", "Invalid version \"18446744073709551616.x.0\": number out of range"},
      // The pre-release and build parts are checked before the numbers.
      {"18446744073709551616.0.0-01", "Invalid version \"18446744073709551616.0.0-01\""},
  };
  for (auto [text, refusal] : cases) {
    // The whole refusal text is compared, so the "number out of range" tail appears only when an
    // overflow is the first failure.
    EXPECT_EQ(fw::parse_version(text, identity_version_syntax), std::unexpected(std::string(refusal))) << text;
  }
}

TEST(AppWindowConfig, OneMainWindowWithTheLauncherValues) {
  ASSERT_EQ(context().app_windows.size(), 1u);
  const auto& w = context().app_windows.front();
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.title, "Brenvik Launcher");
  EXPECT_EQ(w.width, 960);
  EXPECT_EQ(w.height, 680);
  EXPECT_TRUE(w.center);
  EXPECT_FALSE(w.resizable);
  EXPECT_TRUE(w.transparent);
  EXPECT_FALSE(w.decorations);
  // Settings that must stay at the framework's defaults: a fixed, visible, focused window in the taskbar,
  // with its shadow and without a remembered place or size.
  EXPECT_TRUE(w.create);
  EXPECT_TRUE(w.visible);
  EXPECT_TRUE(w.focus);
  EXPECT_TRUE(w.shadow);
  EXPECT_TRUE(w.closable);
  EXPECT_FALSE(w.skip_taskbar);
  EXPECT_FALSE(w.fullscreen);
  EXPECT_FALSE(w.maximized);
  EXPECT_FALSE(w.always_on_top);
  EXPECT_FALSE(w.use_https_scheme);
  // Every optional setting is left unset.
  EXPECT_FALSE(w.x || w.y || w.min_width || w.max_width || w.min_height || w.max_height);
  EXPECT_FALSE(w.user_agent || w.data_directory || w.devtools || w.parent || w.background_color || w.prevent_overflow);
}

TEST(AppContext, IconsPluginsAndLeftOutParts) {
  const auto& c = context();
  EXPECT_EQ(c.bundle_icons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                                      "icons/icon.icns", "icons/icon.ico"}));
  EXPECT_FALSE(c.macos_app_icon.has_value());
  EXPECT_FALSE(c.plugin_scripts.has_value());
  EXPECT_TRUE(c.build.frontend_embedded);
  EXPECT_EQ(c.authority.catalogues.size(), 15u);
  EXPECT_EQ(c.authority.grant.allowed.size(), 117u);
  ASSERT_EQ(c.plugins.size(), 1u);
  ASSERT_TRUE(c.plugins.contains("updater"));
}

TEST(DefaultWindowIcon, Is32By32RgbaWithVisiblePixels) {
  const auto& icon = context().window_icon;
  EXPECT_EQ(icon.width, 32u);
  EXPECT_EQ(icon.height, 32u);
  // 32 by 32 pixels at 4 bytes each gives 4096.
  ASSERT_EQ(icon.rgba.size(), 4096u);
  // Transparent rounded corners, an opaque middle.
  EXPECT_EQ(icon.rgba[3], 0);
  // (16 * 32 + 16) * 4 + 3 = 2115, the alpha byte of the pixel at row 16, column 16.
  EXPECT_EQ(icon.rgba[(16 * 32 + 16) * 4 + 3], 255);
}

// The output is sized to the input, more than the decoded bytes ever need; the text must hold at
// least two characters for the padding count below.
std::string base64_decode(const std::string& text) {
  std::string out(text.size(), '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0) return {};
  // EVP_DecodeBlock counts full 3-byte groups, padding included, so the '=' signs at the end are
  // subtracted: "YQ==" decodes to 3 bytes, minus 2, leaving 1.
  out.resize(static_cast<std::size_t>(n) - static_cast<std::size_t>(std::count(text.end() - 2, text.end(), '=')));
  return out;
}

TEST(UpdaterSettings, FeedAddressAndMinisignKey) {
  const auto& settings = context().plugins.at("updater");
  ASSERT_TRUE(settings.is_object());
  EXPECT_EQ(settings.size(), 2u);
  // The dump starts with endpoints because object members are written in key order.
  EXPECT_EQ(settings.dump().rfind("{\"endpoints\":", 0), 0u) << "members in key order";

  ASSERT_EQ(settings["endpoints"].size(), 1u);
  const std::string endpoint = settings["endpoints"][0];
  EXPECT_EQ(endpoint.rfind("https://", 0), 0u);
  const std::string path = "/launcher/{{target}}/latest/latest.json";
  ASSERT_GT(endpoint.size(), path.size());
  EXPECT_EQ(endpoint.substr(endpoint.size() - path.size()), path);
  for (const char* other : {"{{current_version}}", "{{arch}}", "{{bundle_type}}"}) {
    // The endpoint may use only the target placeholder.
    EXPECT_EQ(endpoint.find(other), std::string::npos);
  }

  // The public-key file: an untrusted comment naming the key id, then "Ed" + 8-byte id + 32-byte key in Base64.
  const std::string pubkey = settings["pubkey"];
  // 152 Base64 characters decode to at most 114 bytes, the comment line plus the key line.
  EXPECT_EQ(pubkey.size(), 152u);
  const std::string file = base64_decode(pubkey);
  const auto newline = file.find('\n');
  ASSERT_NE(newline, std::string::npos);
  const std::string comment = file.substr(0, newline);
  const std::string prefix = "untrusted comment: minisign public key ";
  ASSERT_EQ(comment.rfind(prefix, 0), 0u) << comment;
  std::string key_line = file.substr(newline + 1);
  ASSERT_FALSE(key_line.empty());
  if (key_line.back() == '\n') key_line.pop_back();
  const std::string key = base64_decode(key_line);
  // 2 bytes of "Ed", 8 of key id and 32 of key make 42.
  ASSERT_EQ(key.size(), 42u);
  EXPECT_EQ(key.substr(0, 2), "Ed");
  // The comment shows the id as a little-endian 64-bit number in hexadecimal.
  std::string id_hex;
  // Bytes 9 down to 2 hold the id in reverse: id bytes 01 02 … 08 at positions 2 to 9 print as
  // 0807060504030201.
  for (int i = 9; i >= 2; --i) {
    char byte[3];
    std::snprintf(byte, sizeof byte, "%02X", static_cast<unsigned char>(key[static_cast<std::size_t>(i)]));
    id_hex += byte;
  }
  EXPECT_EQ(comment.substr(prefix.size()), id_hex);
}

TEST(UpdaterSettings, ToJsonKeepsBothMembers) {
  // to_json writes both members, endpoints in the given order.
  UpdaterSettings settings{.endpoints = {"https://a.example/x", "https://b.example/y"}, .pubkey = "cHVi"};
  EXPECT_EQ(settings.to_json().dump(),
            R"({"endpoints":["https://a.example/x","https://b.example/y"],"pubkey":"cHVi"})");
}

}  // namespace
}  // namespace launcher::ctx
