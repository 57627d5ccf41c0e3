// The WebView2 backend's decisions that need no Runtime: placement, the asset
// scheme's filter and headers, the navigation rule, the bridge's scripts and the
// cross-origin reads' DevTools messages.
#include <gtest/gtest.h>

#include <optional>

#include <nlohmann/json.hpp>

#include "framework/asset_server.h"
#include "framework/local_origin.h"
#include "framework/webview2/rules.h"

namespace launcher::fw::webview2 {
namespace {

// This is a 960 by 680 logical window centred by default. The placement cases below scale it.
AppWindowConfig launcher_window() {
  AppWindowConfig config;
  config.width = 960;
  config.height = 680;
  config.center = true;
  return config;
}

// work_area is in physical pixels. scale is the monitor's factor, and expected is the physical
// rectangle.
struct PlacementCase {
  const char* name;
  Rect work_area;
  double scale;
  Rect expected;
};

TEST(WindowPlacement, LogicalSizeAtTheMonitorsScaleCentredOnItsWorkArea) {
  // When the scaled window is bigger than the work area, the centred offset would be negative, and
  // it is held at the work area's top left instead. A scale of 0 is treated as 1.0.
  const PlacementCase cases[] = {
      {"100 %, taskbar at the bottom", {0, 0, 1920, 1040}, 1.0, {480, 180, 960, 680}},
      {"125 %", {0, 0, 1920, 1032}, 1.25, {360, 91, 1200, 850}},
      {"150 %: taller than the work area's rest", {0, 0, 1920, 1032}, 1.5, {240, 6, 1440, 1020}},
      {"175 %: rounded to whole pixels", {0, 0, 2560, 1400}, 1.75, {440, 105, 1680, 1190}},
      {"taskbar on the left", {48, 0, 1872, 1080}, 1.0, {504, 200, 960, 680}},
      {"monitor left of and above the primary", {-1920, -200, 1920, 1040}, 1.0, {-1440, -20, 960, 680}},
      {"work area smaller than the window: top left kept inside", {0, 0, 1280, 640}, 1.5, {0, 0, 1440, 1020}},
      {"no scale reported", {0, 0, 1920, 1040}, 0.0, {480, 180, 960, 680}},
  };
  for (const auto& c : cases) {
    const auto placement = window_placement(launcher_window(), c.work_area, c.scale);
    EXPECT_TRUE(placement.positioned) << c.name;
    EXPECT_EQ(placement.rect.x, c.expected.x) << c.name;
    EXPECT_EQ(placement.rect.y, c.expected.y) << c.name;
    EXPECT_EQ(placement.rect.width, c.expected.width) << c.name;
    EXPECT_EQ(placement.rect.height, c.expected.height) << c.name;
  }
}

TEST(WindowPlacement, AnExplicitPositionWinsAndNoneLeavesItToTheSystem) {
  auto placed = launcher_window();
  placed.x = 100;
  placed.y = 50;
  // The explicit position is scaled like the size: 100×1.5 = 150 and 50×1.5 = 75.
  const auto at = window_placement(placed, {0, 0, 1920, 1040}, 1.5);
  EXPECT_TRUE(at.positioned);
  EXPECT_EQ(at.rect.x, 150);
  EXPECT_EQ(at.rect.y, 75);
  EXPECT_EQ(at.rect.width, 1440);

  auto free = launcher_window();
  free.center = false;
  // Without centring and without a position, positioned is false, yet the size is still scaled:
  // 960×2 = 1920 and 680×2 = 1360.
  const auto anywhere = window_placement(free, {0, 0, 1920, 1040}, 2.0);
  EXPECT_FALSE(anywhere.positioned);
  EXPECT_EQ(anywhere.rect.width, 1920);
  EXPECT_EQ(anywhere.rect.height, 1360);
}

TEST(AssetScheme, OnlyThePagesOwnOriginIsAnswered) {
  // The filter passes any path under the origin. answers_asset_request then checks the exact host,
  // so the lookalikes below are refused.
  EXPECT_EQ(asset_request_filter(), "brenvik://localhost/*");
  for (const char* uri : {"brenvik://localhost/", "brenvik://localhost/index.html",
                          "brenvik://localhost/assets/index-C46v5b4-.js?v=1", "brenvik://localhost/a#b"}) {
    EXPECT_TRUE(answers_asset_request(uri)) << uri;
  }
  // The rejected cases are a longer host, an explicit port, another host, a userinfo prefix, other
  // schemes, the scheme without "//", and the empty string. Paths with a query or a fragment are
  // still accepted above.
  for (const char* uri : {"brenvik://localhost.example.com/index.html", "brenvik://localhost:8080/index.html",
                          "brenvik://other/index.html", "brenvik://localhost@example.com/", "https://localhost/",
                          "http://brenvik.localhost/index.html", "brenvik:localhost/index.html", ""}) {
    EXPECT_FALSE(answers_asset_request(uri)) << uri;
  }
}

// This source gives no content type of its own. The text/html expected below must therefore come
// from serve_asset itself.
class TableSource final : public AssetSource {
 public:
  std::optional<std::vector<std::uint8_t>> get(std::string_view key) const override {
    if (key == "/index.html") return std::vector<std::uint8_t>{'<', 'p', '>'};
    return std::nullopt;
  }
  std::optional<std::string_view> content_type(std::string_view) const override { return std::nullopt; }
};

// Splits a header block into its lines, checking each is "Name: value".
std::vector<std::pair<std::string, std::string>> parse_block(const std::string& block) {
  std::vector<std::pair<std::string, std::string>> headers;
  std::size_t start = 0;
  // The "<=" makes the text after the last CRLF count as one more line. A block ending in CRLF, or
  // an empty block, yields an empty line and fails the colon check. For "A: 1\r\nB: 2", the loop
  // reads "A: 1", moves start to 6, then reads "B: 2" to the end and stops at start 14.
  while (start <= block.size()) {
    // When find gives npos, min turns it into the block's size, so the last line runs to the end.
    const auto end = std::min(block.find("\r\n", start), block.size());
    const auto line = block.substr(start, end - start);
    const auto colon = line.find(": ");
    EXPECT_NE(colon, std::string::npos) << line;
    if (colon != std::string::npos) headers.emplace_back(line.substr(0, colon), line.substr(colon + 2));
    // Adding 2 skips the CRLF itself.
    start = end + 2;
  }
  return headers;
}

TEST(AssetScheme, TheHeaderBlockCarriesTheAssetServersAnswerAsItStands) {
  const TableSource source;
  using Headers = std::vector<std::pair<std::string, std::string>>;
  const auto found = serve_asset(&source, "brenvik://localhost/index.html");
  // The block has no trailing CRLF, and the headers keep the order the asset server gave them.
  EXPECT_EQ(parse_block(response_header_block(found)), (Headers{{"Content-Type", "text/html"},
                                                                {"Access-Control-Allow-Origin", "brenvik://localhost"},
                                                                {"Cache-Control", "no-store"}}));
  // A miss still answers with a text/plain type and the same origin and cache headers.
  const auto missing = serve_asset(&source, "brenvik://localhost/nothing.js");
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(parse_block(response_header_block(missing)),
            (Headers{{"Content-Type", "text/plain"},
                     {"Access-Control-Allow-Origin", "brenvik://localhost"},
                     {"Cache-Control", "no-store"}}));
}

TEST(AssetScheme, AHeaderThatWouldBreakTheBlockIsLeftOut) {
  AssetResponse answer;
  answer.content_type = "text/html\r\nSet-Cookie: a=b";
  answer.headers = {{"X-One", "1"}, {"X-Two", "2\nX-Injected: yes"}, {"Bad\rName", "3"}, {"", "4"}, {"X-Five", "5"}};
  // Every header whose name or value holds a CR or LF is dropped whole, and so is one with an
  // empty name. That includes the content type. Only the response's own fields appear; nothing is
  // added here.
  EXPECT_EQ(response_header_block(answer), "X-One: 1\r\nX-Five: 5");
}

// It records each allow_navigation call. asked is mutable because the call is const.
class RecordingHost final : public PageHost {
 public:
  explicit RecordingHost(bool allow) : allow_(allow) {}
  void handle_page_message(std::string_view) override {}
  AssetResponse answer_asset_request(std::string_view) const override { return {}; }
  bool allow_navigation(std::string_view url, bool new_window) const override {
    asked.emplace_back(std::string(url), new_window);
    return allow_;
  }
  mutable std::vector<std::pair<std::string, bool>> asked;

 private:
  bool allow_;
};

TEST(NavigationRule, FramesFollowTheHostAndNewWindowsNeverOpen) {
  struct Case {
    bool host_allows;
    NavigationKind kind;
    bool allowed;
  };
  const Case cases[] = {
      {true, NavigationKind::frame, true},
      {false, NavigationKind::frame, false},
      {true, NavigationKind::new_window, false},
      {false, NavigationKind::new_window, false},
  };
  for (const auto& c : cases) {
    RecordingHost host(c.host_allows);
    // A new window is refused even when the host allows it, yet the host is still consulted.
    EXPECT_EQ(navigation_allowed(host, "https://example.com/", c.kind), c.allowed)
        << c.host_allows << " " << static_cast<int>(c.kind);
    // The host is always asked, with the kind, so its refusal is logged.
    ASSERT_EQ(host.asked.size(), 1u);
    EXPECT_EQ(host.asked[0].first, "https://example.com/");
    EXPECT_EQ(host.asked[0].second, c.kind == NavigationKind::new_window);
  }
}

TEST(BridgeScripts, ThePostCallIsChromeWebviewsPostMessageBoundAtStart) {
  // The scheme name passed in does not appear in the script.
  EXPECT_EQ(post_message_script("brenvik"), "window.chrome.webview.postMessage.bind(window.chrome.webview)");
  // One channel per page: the handler's name does not change the call.
  EXPECT_EQ(post_message_script("other"), post_message_script("brenvik"));
}

TEST(BridgeScripts, ThePageScriptRunsOnlyInTheTopFrameAndUnchanged) {
  // The script holds a "}" inside a template literal and a 'use strict' directive. The test checks
  // that the wrapper only surrounds the text and never rewrites it.
  const std::string script = "(function () {\n  'use strict';\n  window.x = `a}b`;\n})();\n";
  const auto wrapped = top_frame_script(script);
  EXPECT_TRUE(wrapped.starts_with("if (window === window.top) {\n")) << wrapped;
  EXPECT_NE(wrapped.find(script), std::string::npos);
  EXPECT_TRUE(wrapped.ends_with("\n}\n")) << wrapped;
}

TEST(CrossOriginReads, TheAdmittedPatternsArePausedAtTheirAnswer) {
  // With no admitted patterns there is nothing to enable, so no parameters are made.
  EXPECT_FALSE(fetch_enable_params({}));
  // Each pattern pauses at the Response stage, so the response headers can be rewritten before the
  // page reads them.
  const auto params = fetch_enable_params({"https://brenvik.net/*", "http://127.0.0.1/*"});
  ASSERT_TRUE(params);
  EXPECT_EQ(nlohmann::json::parse(*params),
            nlohmann::json::parse(R"({"patterns": [{"urlPattern": "https://brenvik.net/*", "requestStage": "Response"},
                                                   {"urlPattern": "http://127.0.0.1/*", "requestStage": "Response"}]})"));
}

// The server's own access-control-allow-origin is matched whatever its case and removed. The other
// headers keep their order, and the page's origin is appended last.
TEST(CrossOriginReads, AnAnswerGetsThePagesOriginAsItsOneReader) {
  const auto command = answer_paused_request(R"({
    "requestId": "interception-7", "request": {"url": "https://brenvik.net/launcher/news.php"},
    "responseStatusCode": 200, "responseStatusText": "OK",
    "responseHeaders": [{"name": "Content-Type", "value": "application/json"},
                        {"name": "access-control-allow-origin", "value": "https://brenvik.net"},
                        {"name": "Set-Cookie", "value": "a=b"}]})");
  ASSERT_TRUE(command);
  EXPECT_EQ(command->method, "Fetch.continueResponse");
  // The fallback command carries only the request id, so the response goes on unchanged.
  EXPECT_EQ(nlohmann::json::parse(command->fallback_params),
            nlohmann::json::parse(R"({"requestId": "interception-7"})"));
  EXPECT_EQ(nlohmann::json::parse(command->params), nlohmann::json::parse(R"({
    "requestId": "interception-7", "responseCode": 200, "responsePhrase": "OK",
    "responseHeaders": [{"name": "Content-Type", "value": "application/json"},
                        {"name": "Set-Cookie", "value": "a=b"},
                        {"name": "Access-Control-Allow-Origin", "value": "brenvik://localhost"}]})"));

  // An answer with no headers and no phrase still names all three, as the protocol asks.
  const auto bare = answer_paused_request(R"({"requestId": "8", "responseStatusCode": 404})");
  ASSERT_TRUE(bare);
  EXPECT_EQ(nlohmann::json::parse(bare->params), nlohmann::json::parse(R"({
    "requestId": "8", "responseCode": 404, "responsePhrase": "",
    "responseHeaders": [{"name": "Access-Control-Allow-Origin", "value": "brenvik://localhost"}]})"));
}

// A pause with no status code means there is no response to rewrite, and the request is simply
// continued. That also covers an error reason. Empty text, invalid JSON, a non-object, a missing
// request id or a numeric one give no command at all.
TEST(CrossOriginReads, ARequestWithoutItsAnswerGoesOnAndNonsenseIsDropped) {
  const auto request = answer_paused_request(R"({"requestId": "9", "request": {"url": "https://brenvik.net/"}})");
  ASSERT_TRUE(request);
  EXPECT_EQ(request->method, "Fetch.continueRequest");
  EXPECT_EQ(nlohmann::json::parse(request->params), nlohmann::json::parse(R"({"requestId": "9"})"));
  const auto failed = answer_paused_request(R"({"requestId": "10", "responseErrorReason": "ConnectionRefused"})");
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->method, "Fetch.continueRequest");
  for (const char* text : {"", "not json", "[]", R"({"responseStatusCode": 200})", R"({"requestId": 9})"}) {
    EXPECT_FALSE(answer_paused_request(text)) << text;
  }
}

TEST(ScriptResults, TheBodyRunsAsAnAsyncFunctionWhosePromiseIsAwaited) {
  const auto params = nlohmann::json::parse(evaluate_params("return document.title;"));
  // Wrapping the body in an async arrow function lets it use return and await. awaitPromise then
  // waits for the function's promise, and returnByValue answers with the value itself.
  EXPECT_EQ(params["expression"], "(async () => {\nreturn document.title;\n})()");
  EXPECT_EQ(params["awaitPromise"], true);
  EXPECT_EQ(params["returnByValue"], true);
}

// A value comes back as compact JSON, and undefined becomes "null". On an exception, its
// description is preferred over the plain text. A missing or empty answer gets a fixed failure
// text.
TEST(ScriptResults, TheAnswerIsTheValuesJsonOrTheScriptsFailure) {
  struct Case {
    const char* answer;
    std::optional<std::string> value;  // none: a failure
    const char* failure = "";
  };
  const Case cases[] = {
      {R"({"result": {"type": "number", "value": 42, "description": "42"}})", "42"},
      {R"({"result": {"type": "object", "value": {"x": [1, "a"]}}})", R"({"x":[1,"a"]})"},
      {R"({"result": {"type": "string", "value": "a\"b"}})", R"("a\"b")"},
      {R"({"result": {"type": "undefined"}})", "null"},
      {R"({"result": {"type": "object", "subtype": "null", "value": null}})", "null"},
      {R"({"result": {"type": "object"}, "exceptionDetails": {"text": "Uncaught",
          "exception": {"type": "object", "description": "Error: boom\n    at <anonymous>:2:7"}}})",
       std::nullopt, "Error: boom\n    at <anonymous>:2:7"},
      {R"({"result": {}, "exceptionDetails": {"text": "Uncaught"}})", std::nullopt, "Uncaught"},
      {"", std::nullopt, "the web view answered no result"},
      {"{}", std::nullopt, "the web view answered no result"},
  };
  for (const auto& c : cases) {
    const auto result = evaluation_result(c.answer);
    if (c.value) {
      ASSERT_TRUE(result) << c.answer << ": " << result.error();
      EXPECT_EQ(*result, *c.value) << c.answer;
    } else {
      ASSERT_FALSE(result) << c.answer;
      EXPECT_EQ(result.error(), c.failure) << c.answer;
    }
  }
}

TEST(MissingRuntime, TheTextNamesTheRuntimeAndTheLoadersCode) {
  // The code must appear in hexadecimal with its 0x prefix, beside the Runtime's name.
  const auto text = missing_runtime_text(static_cast<long>(0x80070002));
  EXPECT_NE(text.find("WebView2 Runtime is not installed"), std::string::npos) << text;
  EXPECT_NE(text.find("0x80070002"), std::string::npos) << text;
}

}  // namespace
}  // namespace launcher::fw::webview2
