// The feed's address, its document and the version order that decides whether it offers an update.
#include <gtest/gtest.h>

#include "framework/updater/feed.h"
#include "framework/version.h"
#include "minisign_fixture.h"

namespace launcher::fw::updater {
namespace {

TEST(UpdateVersions, OrderBySemanticVersionPrecedence) {
  // Each row: a < b.
  const std::vector<std::pair<const char*, const char*>> ascending = {
      {"0.1.45", "0.1.46"},
      {"0.1.46", "0.2.0"},
      {"0.9.9", "1.0.0"},
      {"1.9.0", "1.10.0"},
      {"1.0.0-alpha", "1.0.0"},
      {"1.0.0-alpha", "1.0.0-alpha.1"},
      {"1.0.0-alpha.1", "1.0.0-alpha.beta"},
      {"1.0.0-beta.2", "1.0.0-beta.11"},
      {"1.0.0-rc.1", "1.0.0"},
      {"0.1.45", "v0.1.46"},
  };
  // Each row is asserted in both directions, so a compare that ignores argument order, or that
  // returns less for every pair, fails. The rows cover fields compared as numbers rather than text
  // ("1.9.0" < "1.10.0", "beta.2" < "beta.11"), a pre-release below its own release, a shorter
  // pre-release list below a longer one with the same prefix, a numeric identifier below an
  // alphanumeric one, and a leading "v" on one side only.
  for (auto [lower, higher] : ascending) {
    auto a = parse_version(lower), b = parse_version(higher);
    // ASSERT ends the test at the first row that does not parse, since the comparisons below
    // dereference both results.
    ASSERT_TRUE(a && b) << lower << " " << higher;
    EXPECT_EQ(compare(*a, *b), std::strong_ordering::less) << lower << " < " << higher;
    EXPECT_EQ(compare(*b, *a), std::strong_ordering::greater) << higher << " > " << lower;
  }
  // Build metadata plays no part.
  EXPECT_EQ(compare(*parse_version("1.0.0+linux"), *parse_version("1.0.0")), std::strong_ordering::equal);

  // The rejected forms are: empty, fewer or more than three numeric fields, a leading zero in a
  // numeric field or in a numeric pre-release identifier, a non-numeric field, an empty
  // pre-release or build part, an empty field, a field too large for its number type, and a space
  // inside an identifier.
  for (const char* bad : {"", "1", "1.0", "1.0.0.0", "01.0.0", "1.0.x", "1.0.0-", "1.0.0-01", "1.0.0+", "1..0",
                          "99999999999999999999.0.0", "1.0.0-a b"}) {
    // The feed's failure shows this text: it names no reason, also for a number out of range.
    EXPECT_EQ(parse_version(bad), std::unexpected("Invalid version \"" + std::string(bad) + "\"")) << bad;
  }
}

TEST(UpdateFeedAddress, FillsTheTargetAndRefusesPlainHttp) {
  // FeedValues are, in order, the target, the architecture and the current version, as the third
  // address shows: {{target}} becomes "windows", {{arch}} becomes "x86_64" and {{current_version}}
  // becomes "0.1.45".
  const FeedValues linux_values{"linux", "x86_64", "0.1.45"};
  const FeedValues windows_values{"windows", "x86_64", "0.1.45"};
  const std::string pattern = "https://updates.example/launcher/{{target}}/latest/latest.json";
  EXPECT_EQ(feed_address(pattern, linux_values), "https://updates.example/launcher/linux/latest/latest.json");
  EXPECT_EQ(feed_address(pattern, windows_values), "https://updates.example/launcher/windows/latest/latest.json");
  // Placeholders are also found percent-encoded, in either hex case ("%7B%7B" and "%7b%7b" both
  // read as "{{"), and the scheme check ignores case: "HTTPS" passes and is kept as written.
  EXPECT_EQ(feed_address("HTTPS://u.example/%7B%7Btarget%7D%7D/%7b%7barch%7d%7d?v={{current_version}}", windows_values),
            "HTTPS://u.example/windows/x86_64?v=0.1.45");

  // Only https passes: plain http, another scheme, no scheme at all and the empty string all give
  // one fixed message, which the plugin test also matches whole.
  for (const char* insecure : {"http://updates.example/launcher/{{target}}/latest/latest.json",
                               "ftp://updates.example/latest.json", "updates.example/latest.json", ""}) {
    EXPECT_EQ(feed_address(insecure, linux_values),
              std::unexpected(std::string("The configured updater endpoint must use a secure protocol like `https`.")))
        << insecure;
  }
}

TEST(UpdateFeedDocument, ReadsTheTargetsPackageAndRefusesAnythingElse) {
  // The feed's signature field carries Base64 of the whole .minisig text; read_feed decodes it, so
  // the offer's signature compares equal to this text itself.
  const std::string minisig = "untrusted comment: x\nAAAA\ntrusted comment: y\nBBBB\n";
  const nlohmann::json good = {
      {"version", "0.1.46"},
      {"notes", "Faster start"},
      {"pub_date", "2026-12-01T10:00:00Z"},
      {"platforms",
       {{"linux", {{"url", "https://u.example/brenvik-launcher"}, {"signature", testing::base64(minisig)}}},
        {"windows", {{"url", "https://u.example/setup.exe"}, {"signature", testing::base64(minisig)}}}}}};
  // Only the requested target's entry under "platforms" is read: linux gets its own url, and the
  // windows entry is used only when windows is asked for.
  auto offer = read_feed(good.dump(), "linux");
  ASSERT_TRUE(offer) << offer.error();
  EXPECT_EQ(offer->version, "0.1.46");
  EXPECT_EQ(offer->url, "https://u.example/brenvik-launcher");
  EXPECT_EQ(offer->signature, minisig);
  EXPECT_EQ(offer->notes, "Faster start");
  EXPECT_EQ(offer->date, "2026-12-01T10:00:00Z");
  EXPECT_EQ(read_feed(good.dump(), "windows")->url, "https://u.example/setup.exe");
  // A leading "v" is read, and the offer names the bare version.
  auto with_v = good;
  with_v["version"] = "v0.1.46";
  EXPECT_EQ(read_feed(with_v.dump(), "linux")->version, "0.1.46");

  // Each bad document starts from a copy of the good one with a single edit, so its refusal can
  // only come from that edit, whether the edit removes a key or replaces a value.
  const auto without = [&](auto edit) {
    auto copy = good;
    edit(copy);
    return copy.dump();
  };
  // Each case pairs a body with a piece of text the error must contain; matching a substring
  // leaves the message room for context, as the http case shows by naming the refused address.
  const std::vector<std::pair<std::string, const char*>> bad = {
      {"<html>not found</html>", "not a JSON object"},
      {"[1, 2]", "not a JSON object"},
      {without([](auto& d) { d.erase("version"); }), "\"version\""},
      {without([](auto& d) { d["version"] = "latest"; }), "Invalid version"},
      {without([](auto& d) { d["version"] = 46; }), "\"version\""},
      {without([](auto& d) { d.erase("platforms"); }), "\"platforms\""},
      {without([](auto& d) { d["platforms"].erase("linux"); }), "no package for linux"},
      {without([](auto& d) { d["platforms"]["linux"].erase("url"); }), "\"url\""},
      {without([](auto& d) { d["platforms"]["linux"].erase("signature"); }), "\"signature\""},
      {without([](auto& d) { d["platforms"]["linux"]["signature"] = "%%%"; }), "not Base64"},
      {without([](auto& d) { d["platforms"]["linux"]["url"] = "http://u.example/brenvik-launcher"; }),
       "a package address that is not https: http://u.example/brenvik-launcher"},
      {without([](auto& d) { d["platforms"]["linux"]["url"] = "u.example/brenvik-launcher"; }), "not https"},
  };
  for (const auto& [body, reason] : bad) {
    auto read = read_feed(body, "linux");
    ASSERT_FALSE(read) << body;
    EXPECT_NE(read.error().find(reason), std::string::npos) << read.error();
  }
}

}  // namespace
}  // namespace launcher::fw::updater
