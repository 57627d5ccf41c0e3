#include <gtest/gtest.h>

#include <map>

#include "framework/asset_server.h"

namespace launcher::fw {
namespace {

std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

AssetLookup table() {
  static const std::map<std::string, std::pair<std::string, std::string>, std::less<>> rows = {
      {"/index.html", {"<!doctype html>", "text/html"}},
      {"/assets/index-C46v5b4-.js", {"export {}", "text/javascript"}},
      {"/brenvik.svg", {"<svg/>", ""}},
  };
  return AssetLookup{
      [](std::string_view key) -> std::optional<std::vector<std::uint8_t>> {
        auto it = rows.find(key);
        if (it == rows.end()) return std::nullopt;
        return bytes(it->second.first);
      },
      [](std::string_view key) -> std::optional<std::string> {
        auto it = rows.find(key);
        if (it == rows.end()) return std::nullopt;
        return it->second.second;
      }};
}

TEST(AssetServer, AnswersExactKeysOnly) {
  struct Case {
    const char* uri;
    int status;
    const char* type;
    const char* body;
  };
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
  const auto lookup = table();
  for (const auto& c : cases) {
    const auto answer = serve_asset(lookup, c.uri);
    EXPECT_EQ(answer.status, c.status) << c.uri;
    EXPECT_EQ(answer.content_type, c.type) << c.uri;
    EXPECT_EQ(answer.body, bytes(c.body)) << c.uri;
  }
}

TEST(AssetServer, FallbackContentTypes) {
  EXPECT_EQ(content_type_for_key("/assets/window_bg-RqS0rFSG.png"), "image/png");
  EXPECT_EQ(content_type_for_key("/a.css"), "text/css");
  EXPECT_EQ(content_type_for_key("/a.unknown"), "application/octet-stream");
  EXPECT_EQ(content_type_for_key("/dir.js/file"), "application/octet-stream");
}

}  // namespace
}  // namespace launcher::fw
