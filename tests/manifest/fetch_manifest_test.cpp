/*
 * Checks fetch_manifest against a LoopbackHttpServer that answers each routed path with a scripted
 * response and records the requests it gets. A test routes a path, fetches from the server's base
 * URL, then checks either the parsed Manifest or the exact error text, and sometimes what the
 * server saw. The fixture clears the proxy variables and sets roomy timeouts before each test; two
 * tests tighten them. The tests expect four kinds of error text: a "Failed to fetch manifest: "
 * prefix when no usable answer came, "Manifest fetch failed with status: " with the status, one
 * fixed parse text for any body that cannot be read or read as a manifest, and a size message past
 * the limit.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "downloader/manifest/fetch_manifest.h"
#include "loopback_http_server.h"
#include "test_env.h"

namespace launcher {
namespace {

using testing::Framing;
using testing::LoopbackHttpServer;
using testing::ScriptedResponse;

// A minimal valid manifest, version 3 with one file entry, used as the body wherever a test's
// point lies elsewhere.
const char* const GOOD = R"({"version":3,"files":{"a/b.txt":{"size":5,"hash":"5d41402abc4b2a76b9719d911017c592"}},
  "archive":{"name":"client.zip","size":99,"hash":"00000000000000000000000000000000"}})";

// One text for every body fault, whether the bytes are not JSON, not a manifest, cut short or
// never fully arrive, so the cases below compare it exactly.
const char* const PARSE_FAILED = "Failed to parse manifest: error decoding response body";

// Throws when no client can be made, so a test cannot go on without one; each fetch below asks for
// its own client, yet the first test still counts a single connection.
HttpClient client() {
  auto c = http_client();
  if (!c) throw std::runtime_error(c.error());
  return *c;
}

class FetchManifestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A proxy named in the environment could take requests away from the loopback server, so each
    // of these variables is set to nullptr before every test.
    for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"})
      test_support::set_env(name, nullptr);
    http_testing::set_timeouts(std::chrono::seconds(30), std::chrono::seconds(60));
  }
  LoopbackHttpServer server;
};

TEST_F(FetchManifestTest, ReadsTheManifestWithANoStoreRequest) {
  server.route("/manifest.json", {.body = GOOD});
  auto m = fetch_manifest(client(), server.base_url());
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(m->version, 3u);
  EXPECT_EQ(m->files.at("a/b.txt"), (ManifestEntry{5, "5d41402abc4b2a76b9719d911017c592"}));
  EXPECT_EQ(m->archive.name, "client.zip");

  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/manifest.json");
  // no-store keeps any cache on the way from answering with an older manifest; the exact Accept
  // and the missing User-Agent pin the request headers down.
  EXPECT_EQ(requests[0].header("Cache-Control"), "no-store");
  EXPECT_EQ(requests[0].header("Accept"), "*/*");
  EXPECT_FALSE(requests[0].has_header("User-Agent"));

  // A second fetch asks again and reuses the connection.
  ASSERT_TRUE(fetch_manifest(client(), server.base_url()));
  // Two requests over one accepted connection: the second fetch is not answered from anything kept
  // locally, and the connection stays open between fetches.
  EXPECT_EQ(server.request_count("/manifest.json"), 2u);
  EXPECT_EQ(server.connections_accepted(), 1u);
}

// The base is joined to /manifest.json as it stands: a base ending in a slash gives the target
// //manifest.json, and a path in the base is kept, as in /cdn/win/manifest.json.
TEST_F(FetchManifestTest, JoinsTheBasePlainly) {
  server.route("//manifest.json", {.body = GOOD});
  server.route("/cdn/win/manifest.json", {.body = GOOD});
  ASSERT_TRUE(fetch_manifest(client(), server.base_url() + "/"));
  ASSERT_TRUE(fetch_manifest(client(), server.base_url() + "/cdn/win"));
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].target, "//manifest.json");
  EXPECT_EQ(requests[1].target, "/cdn/win/manifest.json");
}

TEST_F(FetchManifestTest, FollowsRedirectsToTheManifest) {
  server.route("/old/manifest.json", ScriptedResponse::redirect("/new/manifest.json", 301));
  server.route("/new/manifest.json", {.body = GOOD});
  auto m = fetch_manifest(client(), server.base_url() + "/old");
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(m->version, 3u);
}

TEST_F(FetchManifestTest, ThreeHundredCodesThatAreNoRedirectFailWithTheirStatus) {
  server.route("/new/manifest.json", {.body = GOOD});
  // These codes carry a Location but are not redirects, so each ends the fetch with its status
  // text, and the request count at the end shows that none was followed.
  for (int code : {300, 304, 305}) {
    server.route("/c" + std::to_string(code) + "/manifest.json",
                 ScriptedResponse::redirect("/new/manifest.json", code));
    auto m = fetch_manifest(client(), server.base_url() + "/c" + std::to_string(code));
    ASSERT_FALSE(m) << code;
    EXPECT_EQ(m.error(), "Manifest fetch failed with status: " + status_text(code));
  }
  EXPECT_EQ(server.request_count("/new/manifest.json"), 0u);
}

struct FailureCase {
  const char* name;
  ScriptedResponse response;
  std::string expected;
};

// Each case reroutes the same path and fetches once. A failing status wins even over a good body,
// an unknown code shows as 599 <unknown status code>, and a 302 without Location fails on its
// status; a 204 or an empty 200 reaches the reader and gets the parse text, as does a body cut
// after 20 bytes or declared as 10000 bytes long.
TEST_F(FetchManifestTest, FailsWithTheStatusOrTheParseText) {
  std::string good_then_junk = std::string(GOOD) + "\n}";
  FailureCase cases[] = {
      {"404", {.status = 404, .body = GOOD}, "Manifest fetch failed with status: 404 Not Found"},
      {"500", {.status = 500}, "Manifest fetch failed with status: 500 Internal Server Error"},
      {"304", {.status = 304}, "Manifest fetch failed with status: 304 Not Modified"},
      {"unknown code", {.status = 599, .body = GOOD}, "Manifest fetch failed with status: 599 <unknown status code>"},
      {"302 without Location", {.status = 302}, "Manifest fetch failed with status: 302 Found"},
      {"204 empty", {.status = 204}, PARSE_FAILED},
      {"200 empty", {.body = ""}, PARSE_FAILED},
      {"garbage", {.body = "<html>not json</html>"}, PARSE_FAILED},
      {"trailing junk", {.body = good_then_junk}, PARSE_FAILED},
      {"byte-order mark", {.body = "\xEF\xBB\xBF" + std::string(GOOD)}, PARSE_FAILED},
      {"repeated version", {.body = R"({"version":1,"version":2,"files":{},"archive":["n",1,"h"]})"}, PARSE_FAILED},
      {"wrong shape", {.body = R"({"version":1,"files":[],"archive":["n",1,"h"]})"}, PARSE_FAILED},
      {"cut short", {.body = GOOD, .cut_after = 20}, PARSE_FAILED},
      {"declared longer", {.body = GOOD, .declared_length = 10000}, PARSE_FAILED},
  };
  for (auto& c : cases) {
    server.route("/manifest.json", c.response);
    auto m = fetch_manifest(client(), server.base_url());
    ASSERT_FALSE(m) << c.name;
    EXPECT_EQ(m.error(), c.expected) << c.name;
  }
  // Good white space after the document is fine, also without a declared length.
  server.route("/manifest.json", {.body = std::string(GOOD) + " \r\n\t", .framing = Framing::chunked});
  EXPECT_TRUE(fetch_manifest(client(), server.base_url()));
}

TEST_F(FetchManifestTest, FailsToFetchWhenNoResponseComes) {
  // A port with nothing listening, a text that is no URL and an empty base each fail before any
  // answer; the message must carry some detail after the prefix.
  const std::string refused = "http://127.0.0.1:" + std::to_string(testing::unused_loopback_port());
  for (const std::string& base : {refused, std::string("not a url"), std::string("")}) {
    auto m = fetch_manifest(client(), base);
    ASSERT_FALSE(m) << base;
    EXPECT_TRUE(m.error().starts_with("Failed to fetch manifest: ")) << m.error();
    EXPECT_GT(m.error().size(), std::string("Failed to fetch manifest: ").size());
  }

  // A redirect loop.
  server.route("/loop/manifest.json", ScriptedResponse::redirect("/loop/manifest.json"));
  auto m = fetch_manifest(client(), server.base_url() + "/loop");
  ASSERT_FALSE(m);
  EXPECT_TRUE(m.error().starts_with("Failed to fetch manifest: ")) << m.error();
}

TEST_F(FetchManifestTest, AServerThatStallsEndsTheFetch) {
  // With the shorter timeouts, a server that waits 30 seconds before sending the head must end the
  // fetch well inside 10 seconds, as a fetch failure since no response arrived.
  http_testing::set_timeouts(std::chrono::seconds(5), std::chrono::seconds(2));
  server.route("/manifest.json", {.body = GOOD, .stall_before_head = std::chrono::seconds(30)});
  auto start = std::chrono::steady_clock::now();
  auto m = fetch_manifest(client(), server.base_url());
  ASSERT_FALSE(m);
  EXPECT_TRUE(m.error().starts_with("Failed to fetch manifest: ")) << m.error();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));

  // Stalling inside the body: the body cannot be read.
  server.route("/manifest.json", {.body = GOOD, .piece_size = 10, .piece_delay = std::chrono::seconds(30)});
  m = fetch_manifest(client(), server.base_url());
  ASSERT_FALSE(m);
  EXPECT_EQ(m.error(), PARSE_FAILED);
}

// Every answer is bounded: a manifest past the stated size is refused as soon
// as that shows, whether or not its length is declared.
TEST_F(FetchManifestTest, RefusesAManifestPastTheSizeLimit) {
  // 32 << 20 is 33554432 bytes, the number in the message; over is one byte more, served once with
  // a declared length and once chunked, and both get the same refusal.
  constexpr std::size_t limit = 32u << 20;
  const std::string over(limit + 1, ' ');
  server.route("/declared/manifest.json", {.body = over});
  server.route("/undeclared/manifest.json", {.body = over, .framing = Framing::chunked});
  for (const char* base : {"/declared", "/undeclared"}) {
    auto m = fetch_manifest(client(), server.base_url() + base);
    ASSERT_FALSE(m) << base;
    EXPECT_EQ(m.error(), "Manifest too large: more than 33554432 bytes") << base;
  }
  // Right at the limit it is read as usual.
  std::string at_limit = GOOD;
  // GOOD padded with spaces to exactly the limit; the reader accepts trailing white space, so this
  // parses.
  at_limit.resize(limit, ' ');
  server.route("/manifest.json", {.body = at_limit, .framing = Framing::chunked});
  auto m = fetch_manifest(client(), server.base_url());
  EXPECT_TRUE(m) << m.error();
}

// A manifest that trickles in is given up at the deadline, with the parse text
// of a body that cannot be read; the stall rule alone would wait for it.
TEST_F(FetchManifestTest, AManifestThatTricklesEndsAtTheDeadline) {
  // GOOD is well over 150 bytes, so at 4 bytes every 300 ms the body needs more than 11 seconds
  // while no single gap looks like a stall; the 2-second deadline passed as the third argument
  // ends it, and the 8-second bound shows it did.
  server.route("/manifest.json", {.body = GOOD, .piece_size = 4, .piece_delay = std::chrono::milliseconds(300)});
  auto start = std::chrono::steady_clock::now();
  auto m = fetch_manifest(client(), server.base_url(), std::chrono::seconds(2));
  ASSERT_FALSE(m);
  EXPECT_EQ(m.error(), PARSE_FAILED);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));

  // The same deadline bounds the wait for the head: with no response the text is the fetch-failure
  // prefix, not the parse text.
  server.route("/manifest.json", {.body = GOOD, .stall_before_head = std::chrono::seconds(30)});
  m = fetch_manifest(client(), server.base_url(), std::chrono::seconds(2));
  ASSERT_FALSE(m);
  EXPECT_TRUE(m.error().starts_with("Failed to fetch manifest: ")) << m.error();
}

}  // namespace
}  // namespace launcher
