/*
 * Tests serve_asset and content_type_for_key against a small in-memory asset table. Each request
 * URI is reduced to a key and looked up exactly. The lookup is answered with a status, fixed
 * headers, a content type and a body. MapAssets plays the asset source and holds a body and a
 * declared type per path; where the declared type is empty, the server derives the type from the
 * key's extension. The remaining tests check that a Content-Security-Policy header is appended to
 * every answer, 404s included, and that App builds that policy from the origins it admits.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>

#include "fake_backend.h"
#include "framework/app.h"
#include "framework/asset_server.h"

namespace launcher::fw {
namespace {

// Copies the characters into a byte vector so bodies can be compared with what serve_asset
// returns.
std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

class MapAssets final : public AssetSource {
 public:
  // Gives the stored body as bytes, or nullopt for any key that is not exactly a row; std::less<>
  // lets a string_view be looked up without building a std::string.
  std::optional<std::vector<std::uint8_t>> get(std::string_view key) const override {
    auto it = rows_.find(key);
    if (it == rows_.end()) return std::nullopt;
    return bytes(it->second.first);
  }
  std::optional<std::string_view> content_type(std::string_view key) const override {
    auto it = rows_.find(key);
    if (it == rows_.end()) return std::nullopt;
    // An empty declared type comes back as an empty view, not nullopt, and the svg row shows the
    // server then falls back to the extension's type.
    return it->second.second;
  }

 private:
  std::map<std::string, std::pair<std::string, std::string>, std::less<>> rows_ = {
      {"/index.html", {"<!doctype html>", "text/html"}},
      {"/assets/index-C46v5b4-.js", {"export {}", "text/javascript"}},
      {"/brenvik.svg", {"<svg/>", ""}},
  };
};

TEST(AssetServer, AnswersExactKeysOnly) {
  struct Case {
    const char* uri;
    int status;
    const char* type;
    const char* body;
  };
  // Each row gives the URI and the expected status, type and body; every 404 row expects
  // text/plain and an empty body.
  const Case cases[] = {
      {"brenvik://localhost/index.html", 200, "text/html", "<!doctype html>"},
      {"brenvik://localhost/", 200, "text/html", "<!doctype html>"},
      {"brenvik://localhost", 200, "text/html", "<!doctype html>"},
      {"brenvik://localhost/index.html?v=1#top", 200, "text/html", "<!doctype html>"},
      {"brenvik://localhost/assets/index-C46v5b4-.js", 200, "text/javascript", "export {}"},
      // The table gives no type: the extension's.
      {"brenvik://localhost/brenvik.svg", 200, "image/svg+xml", "<svg/>"},
      // Case, trailing "/", dot segments and percent-encoding are not normalised.
      {"brenvik://localhost/Index.html", 404, "text/plain", ""},
      {"brenvik://localhost/index.html/", 404, "text/plain", ""},
      {"brenvik://localhost/assets/../index.html", 404, "text/plain", ""},
      {"brenvik://localhost/%69ndex.html", 404, "text/plain", ""},
      {"brenvik://localhost/missing.png", 404, "text/plain", ""},
      // Only the launcher's own host.
      {"brenvik://localhost.evil/index.html", 404, "text/plain", ""},
      {"brenvik://other/index.html", 404, "text/plain", ""},
      {"https://localhost/index.html", 404, "text/plain", ""},
  };
  const MapAssets assets;
  // The same two headers, in this order, are expected on every answer, found or not.
  const std::vector<std::pair<std::string, std::string>> headers = {
      {"Access-Control-Allow-Origin", "brenvik://localhost"}, {"Cache-Control", "no-store"}};
  for (const auto& c : cases) {
    // No policy argument is passed, so the answer carries only the two fixed headers.
    const auto answer = serve_asset(&assets, c.uri);
    EXPECT_EQ(answer.status, c.status) << c.uri;
    // The status text follows the status alone: OK for 200 and Not Found for 404.
    EXPECT_EQ(answer.status_text, c.status == 200 ? "OK" : "Not Found") << c.uri;
    EXPECT_EQ(answer.headers, headers) << c.uri;
    EXPECT_EQ(answer.content_type, c.type) << c.uri;
    EXPECT_EQ(answer.body, bytes(c.body)) << c.uri;
  }
}

TEST(AssetServer, WithoutASourceEveryRequestIsMissing) {
  // A null source answers 404 even for a key the table would hold.
  const auto answer = serve_asset(nullptr, "brenvik://localhost/index.html");
  EXPECT_EQ(answer.status, 404);
  EXPECT_TRUE(answer.body.empty());
}

TEST(AssetServer, APolicyGoesWithEveryAnswer) {
  const MapAssets assets;
  const std::pair<std::string, std::string> policy = {"Content-Security-Policy", "connect-src 'self'"};
  // The last URI is a 404 for a foreign host, yet it still gets the policy, and the policy is
  // always the last header.
  for (const char* uri : {"brenvik://localhost/index.html", "brenvik://localhost/brenvik.svg", "brenvik://other/x"}) {
    EXPECT_EQ(serve_asset(&assets, uri, "connect-src 'self'").headers.back(), policy) << uri;
  }
}

TEST(AssetServer, ThePageMayConnectOnlyToItselfAndTheAdmittedOriginsWithTheirPorts) {
  auto builder = Builder::with_defaults();
  // The admitted origin has a port; cross_origin_patterns turns it into a pattern for the whole
  // host, while the page's connect-src keeps the origin exactly as given.
  builder.allow_cross_origin_reads("http://127.0.0.1:40123");
  AppContext context;
  context.assets = std::make_shared<MapAssets>();
  testing::FakeBackend backend;
  const App app(std::move(builder), std::move(context), backend);
  EXPECT_EQ(app.cross_origin_patterns(), std::vector<std::string>{"http://127.0.0.1/*"});
  const auto answer = app.answer_asset_request("brenvik://localhost/index.html");
  ASSERT_EQ(answer.status, 200);
  const std::pair<std::string, std::string> policy = {"Content-Security-Policy",
                                                      "connect-src 'self' brenvik://localhost http://127.0.0.1:40123"};
  EXPECT_NE(std::find(answer.headers.begin(), answer.headers.end(), policy), answer.headers.end());
}

TEST(AssetServer, FallbackContentTypes) {
  // Only the part after the last dot decides the type, so the rest of the file name does not
  // matter.
  EXPECT_EQ(content_type_for_key("/assets/window_bg-RqS0rFSG.png"), "image/png");
  EXPECT_EQ(content_type_for_key("/a.css"), "text/css");
  EXPECT_EQ(content_type_for_key("/a.unknown"), "application/octet-stream");
  // A dot in a directory name is no extension; only the last path segment counts, and "file" has
  // none.
  EXPECT_EQ(content_type_for_key("/dir.js/file"), "application/octet-stream");
}

}  // namespace
}  // namespace launcher::fw
