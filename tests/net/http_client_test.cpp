#include <gtest/gtest.h>

#include <barrier>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "loopback_http_server.h"
#include "net/http_client.h"
#include "test_env.h"
#include "test_files.h"

namespace launcher {
namespace {

using testing::Framing;
using testing::LoopbackHttpServer;
using testing::ScriptedResponse;

HttpClient client() {
  auto c = http_client();
  if (!c) throw std::runtime_error(c.error());
  return *c;
}

struct Fetched {
  int heads = 0;
  HttpResponseHead head;
  std::string body;
  std::size_t chunks = 0;
  std::expected<void, HttpClient::Failure> result;
};

Fetched fetch(const std::string& url, const std::vector<HttpHeader>& headers = {}) {
  Fetched f;
  f.result = client().get(
      url, headers,
      [&](const HttpResponseHead& head) -> Status {
        ++f.heads;
        f.head = head;
        return {};
      },
      [&](std::span<const char> chunk) -> Status {
        EXPECT_EQ(f.heads, 1) << "a chunk before the head";
        EXPECT_FALSE(chunk.empty());
        f.body.append(chunk.data(), chunk.size());
        ++f.chunks;
        return {};
      });
  return f;
}

std::string pattern(std::size_t size) {
  std::string s(size, '\0');
  for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
  return s;
}

class HttpClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name :
         {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
      test_support::set_env(name, nullptr);
    }
    http_testing::set_timeouts(std::chrono::seconds(30), std::chrono::seconds(60));
  }
  LoopbackHttpServer server;
};

TEST_F(HttpClientTest, StreamsTheBodyAfterTheFinalHead) {
  const std::string big = pattern(3 * 1024 * 1024 + 17);
  server.route("/big", {.body = big});
  server.route("/chunked", {.body = big.substr(0, 200000), .framing = Framing::chunked, .piece_size = 10000});
  server.route("/close", {.body = "until close", .framing = Framing::close_delimited});
  server.route("/empty", {.status = 204});

  auto f = fetch(server.url("/big"));
  ASSERT_TRUE(f.result) << f.result.error().text;
  EXPECT_EQ(f.heads, 1);
  EXPECT_EQ(f.head.status, 200);
  EXPECT_EQ(f.head.content_length, big.size());
  EXPECT_TRUE(f.body == big);
  EXPECT_GT(f.chunks, 1u) << "the body arrives in pieces";

  f = fetch(server.url("/chunked"));
  ASSERT_TRUE(f.result) << f.result.error().text;
  EXPECT_EQ(f.head.content_length, std::nullopt);
  EXPECT_TRUE(f.body == big.substr(0, 200000));

  f = fetch(server.url("/close"));
  ASSERT_TRUE(f.result) << f.result.error().text;
  EXPECT_EQ(f.head.content_length, std::nullopt);
  EXPECT_EQ(f.body, "until close");

  f = fetch(server.url("/empty"));
  ASSERT_TRUE(f.result) << f.result.error().text;
  EXPECT_EQ(f.heads, 1);
  EXPECT_EQ(f.head.status, 204);
  EXPECT_EQ(f.chunks, 0u);
}

TEST_F(HttpClientTest, StreamsABodyFromAFileAndReportsErrorStatusesAsHeads) {
  const test_support::TempDir dir;
  const auto path = dir.path() / "http_body";
  const std::string data = pattern(1 << 20);
  std::ofstream(path, std::ios::binary) << data;
  server.route("/file", {.body_file = path});
  server.route("/missing", {.status = 404, .body = "not here"});
  server.route("/odd", {.status = 599});

  auto f = fetch(server.url("/file"));
  ASSERT_TRUE(f.result) << f.result.error().text;
  EXPECT_TRUE(f.body == data);
  f = fetch(server.url("/missing"));
  ASSERT_TRUE(f.result);
  EXPECT_EQ(f.head.status, 404);
  f = fetch(server.url("/odd"));
  ASSERT_TRUE(f.result);
  EXPECT_EQ(f.head.status, 599);
}

TEST_F(HttpClientTest, SendsAcceptAnyAndNoUserAgent) {
  server.route("/h", {.body = "x"});
  ASSERT_TRUE(fetch(server.url("/h"), {{"Cache-Control", "no-store"}}).result);
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& r = requests[0];
  EXPECT_EQ(r.method, "GET");
  EXPECT_EQ(r.target, "/h");
  EXPECT_EQ(r.header("Accept"), "*/*");
  EXPECT_FALSE(r.has_header("User-Agent"));
  EXPECT_FALSE(r.has_header("Accept-Encoding"));
  EXPECT_EQ(r.header("Cache-Control"), "no-store");
}

TEST_F(HttpClientTest, FollowsUpToTenRedirects) {
  // /r0 -> /r1 -> ... -> /r10 -> /r11 ... each hop a redirect until /end.
  for (int i = 0; i < 11; ++i) {
    server.route("/r" + std::to_string(i), ScriptedResponse::redirect("/r" + std::to_string(i + 1), i % 2 ? 301 : 307));
  }
  server.route("/r11", {.body = "end"});
  auto redirect_with_body = ScriptedResponse::redirect(server.url("/r10"));
  redirect_with_body.body = "body of a redirect";
  server.route("/direct", redirect_with_body);

  // Ten redirects in a row: followed; the redirect's own body is not delivered.
  auto f = fetch(server.url("/r1"));
  ASSERT_TRUE(f.result) << f.result.error().text;
  EXPECT_EQ(f.heads, 1);
  EXPECT_EQ(f.head.status, 200);
  EXPECT_EQ(f.head.content_length, 3u);
  EXPECT_EQ(f.body, "end");
  f = fetch(server.url("/direct"));
  ASSERT_TRUE(f.result) << f.result.error().text;
  EXPECT_EQ(f.body, "end");

  // Eleven: a request failure.
  f = fetch(server.url("/r0"));
  ASSERT_FALSE(f.result);
  EXPECT_EQ(f.result.error().kind, HttpClient::Failure::request);
  EXPECT_EQ(f.heads, 0);

  // A redirect without a Location, and a 304, are final.
  server.route("/nowhere", {.status = 302});
  f = fetch(server.url("/nowhere"));
  ASSERT_TRUE(f.result);
  EXPECT_EQ(f.head.status, 302);
}

TEST_F(HttpClientTest, TransportFailuresCarryTheirKind) {
  server.route("/short", {.body = pattern(5000), .declared_length = 9000});
  server.route("/cut", {.body = pattern(100000), .cut_after = 1000});
  server.route("/cut-chunked",
               {.body = pattern(100000), .framing = Framing::chunked, .cut_after = 30000, .piece_size = 10000});

  for (const char* target : {"/short", "/cut", "/cut-chunked"}) {
    auto f = fetch(server.url(target));
    ASSERT_FALSE(f.result) << target;
    EXPECT_EQ(f.result.error().kind, HttpClient::Failure::stream) << target;
    EXPECT_EQ(f.heads, 1) << target;
    EXPECT_EQ(f.head.status, 200);
  }
  EXPECT_EQ(fetch(server.url("/short")).head.content_length, 9000u) << "the declared length, not the real one";

  const std::string refused = "http://127.0.0.1:" + std::to_string(testing::unused_loopback_port()) + "/x";
  auto f = fetch(refused);
  ASSERT_FALSE(f.result);
  EXPECT_EQ(f.result.error().kind, HttpClient::Failure::request);
  EXPECT_NE(f.result.error().text.find(refused), std::string::npos) << f.result.error().text;

  for (const char* bad : {"not a url", "", "ftp://127.0.0.1/x", "http://"}) {
    auto g = fetch(bad);
    ASSERT_FALSE(g.result) << bad;
    EXPECT_EQ(g.result.error().kind, HttpClient::Failure::request) << bad;
    EXPECT_FALSE(g.result.error().text.empty());
  }
}

TEST_F(HttpClientTest, CallbackFailuresStopTheTransferWithTheirText) {
  server.route("/x", {.body = pattern(500000)});
  auto head_refused = client().get(
      server.url("/x"), {}, [](const HttpResponseHead&) -> Status { return fail("no thanks"); },
      [](std::span<const char>) -> Status {
        ADD_FAILURE() << "body after a refused head";
        return {};
      });
  ASSERT_FALSE(head_refused);
  EXPECT_EQ(head_refused.error().kind, HttpClient::Failure::callback);
  EXPECT_EQ(head_refused.error().text, "no thanks");

  std::size_t received = 0;
  auto chunk_refused = client().get(
      server.url("/x"), {}, [](const HttpResponseHead&) -> Status { return {}; },
      [&](std::span<const char> chunk) -> Status {
        received += chunk.size();
        return fail("disk full");
      });
  ASSERT_FALSE(chunk_refused);
  EXPECT_EQ(chunk_refused.error().kind, HttpClient::Failure::callback);
  EXPECT_EQ(chunk_refused.error().text, "disk full");
  EXPECT_LT(received, 500000u);

  // The client stays usable.
  EXPECT_TRUE(fetch(server.url("/x")).result);
}

TEST_F(HttpClientTest, AStalledTransferFailsAfterTheStallTimeout) {
  http_testing::set_timeouts(std::chrono::seconds(5), std::chrono::seconds(2));
  server.route("/after-head", {.body = "late", .stall_after_head = std::chrono::seconds(30)});
  server.route("/before-head", {.body = "late", .stall_before_head = std::chrono::seconds(30)});
  server.route("/mid-body", {.body = pattern(4000), .piece_size = 1000, .piece_delay = std::chrono::seconds(30)});
  server.route("/slow-but-alive", {.body = pattern(4), .piece_size = 1, .piece_delay = std::chrono::milliseconds(700)});

  const std::pair<const char*, HttpClient::Failure::Kind> stalls[] = {
      {"/after-head", HttpClient::Failure::stream},
      {"/before-head", HttpClient::Failure::request},
      {"/mid-body", HttpClient::Failure::stream},
  };
  for (const auto& [target, kind] : stalls) {
    auto start = std::chrono::steady_clock::now();
    auto f = fetch(server.url(target));
    auto elapsed = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(f.result) << target;
    EXPECT_EQ(f.result.error().kind, kind) << target << ": " << f.result.error().text;
    // Far below the server's 30 s stall; inside a body libcurl averages the rate over a few seconds first.
    EXPECT_LT(elapsed, std::chrono::seconds(20)) << target;
    EXPECT_GE(elapsed, std::chrono::milliseconds(1500)) << target;
  }
  // A byte now and then keeps a transfer alive.
  auto f = fetch(server.url("/slow-but-alive"));
  EXPECT_TRUE(f.result) << f.result.error().text;
}

TEST_F(HttpClientTest, ReusesConnectionsAcrossRequestsAndThreads) {
  server.route("/a", {.body = "a"});
  server.route("/b", {.body = pattern(100000)});
  ASSERT_TRUE(fetch(server.url("/a")).result);
  ASSERT_TRUE(fetch(server.url("/b")).result);
  std::thread other([&] { EXPECT_TRUE(fetch(server.url("/a")).result); });
  other.join();
  EXPECT_EQ(server.request_count(), 3u);
  EXPECT_EQ(server.connections_accepted(), 1u);
  auto requests = server.requests();
  for (const auto& r : requests) EXPECT_EQ(r.connection, 1u);

  // A connection that the server closed is not reused by mistake: the next request opens a new one.
  server.route("/closing", {.body = "bye", .close_after = true});
  ASSERT_TRUE(fetch(server.url("/closing")).result);
  ASSERT_TRUE(fetch(server.url("/a")).result);
  EXPECT_EQ(server.connections_accepted(), 2u);
}

TEST_F(HttpClientTest, KeepsAtMostTenIdleConnectionsPerHost) {
  server.route("/slow", {.body = "s", .stall_before_head = std::chrono::milliseconds(600)});
  auto burst = [&](int n) {
    std::barrier start(n);
    std::vector<std::thread> threads;
    for (int i = 0; i < n; ++i) {
      threads.emplace_back([&] {
        start.arrive_and_wait();
        EXPECT_TRUE(fetch(server.url("/slow")).result);
      });
    }
    for (auto& t : threads) t.join();
  };
  burst(12);
  ASSERT_EQ(server.connections_accepted(), 12u) << "twelve requests at once need twelve connections";
  // Ten stayed idle; a second burst of twelve reuses them and opens two more.
  burst(12);
  EXPECT_EQ(server.connections_accepted(), 14u);
}

struct ProxyCase {
  const char* name;
  std::vector<std::pair<const char*, std::string>> env;
  bool through_proxy;
  const char* host = "127.0.0.1";  // libcurl resolves every name under "localhost" to the loopback itself
};

TEST_F(HttpClientTest, TakesProxiesFromTheEnvironmentInEitherCase) {
  LoopbackHttpServer proxy;
  // A proxy gets the absolute URL as the request target.
  proxy.fallback([](const testing::RecordedRequest& r) {
    ScriptedResponse response;
    if (r.method == "CONNECT") response.status = 403;  // no tunnels
    response.body = "via proxy " + r.target;
    return response;
  });
  server.route("/p", {.body = "direct"});
  const std::string dead = "http://127.0.0.1:" + std::to_string(testing::unused_loopback_port());
  const ProxyCase cases[] = {
    {"none", {}, false},
    {"upper HTTP_PROXY", {{"HTTP_PROXY", proxy.base_url()}}, true},
    {"lower http_proxy", {{"http_proxy", proxy.base_url()}}, true},
#if !defined(_WIN32)  // Windows has one variable for both spellings
    {"lower wins", {{"http_proxy", proxy.base_url()}, {"HTTP_PROXY", dead}}, true},
#endif
    {"ALL_PROXY", {{"ALL_PROXY", proxy.base_url()}}, true},
    {"all_proxy", {{"all_proxy", proxy.base_url()}}, true},
    {"HTTPS_PROXY only for https", {{"HTTPS_PROXY", dead}}, false},
    {"NO_PROXY", {{"HTTP_PROXY", dead}, {"NO_PROXY", "127.0.0.1"}}, false},
    {"no_proxy star", {{"ALL_PROXY", dead}, {"no_proxy", "*"}}, false},
    {"NO_PROXY other host", {{"HTTP_PROXY", proxy.base_url()}, {"NO_PROXY", "example.com"}}, true},
    {"NO_PROXY list with blanks", {{"HTTP_PROXY", dead}, {"NO_PROXY", "example.com, 127.0.0.1"}}, false},
    {"NO_PROXY address range", {{"HTTP_PROXY", dead}, {"NO_PROXY", "127.0.0.0/8"}}, false},
    {"NO_PROXY domain suffix", {{"HTTP_PROXY", dead}, {"NO_PROXY", "localhost"}}, false, "cdn.localhost"},
    {"NO_PROXY leading dot", {{"HTTP_PROXY", dead}, {"NO_PROXY", ".localhost"}}, false, "cdn.localhost"},
    {"NO_PROXY suffix inside a label",
     {{"HTTP_PROXY", proxy.base_url()}, {"NO_PROXY", "calhost"}},
     true,
     "cdn.localhost"},
    // An entry with a port matches no host: the list names hosts only.
    {"NO_PROXY with a port",
     {{"HTTP_PROXY", proxy.base_url()}, {"NO_PROXY", "127.0.0.1:" + std::to_string(server.port())}},
     true},
  };
  for (const auto& c : cases) {
    SetUp();
    for (const auto& [name, value] : c.env) test_support::set_env(name, value.c_str());
    const std::string url = "http://" + std::string(c.host) + ":" + std::to_string(server.port()) + "/p";
    auto f = fetch(url);
    ASSERT_TRUE(f.result) << c.name << ": " << f.result.error().text;
    EXPECT_EQ(f.body, c.through_proxy ? "via proxy " + url : "direct") << c.name;
  }

  // An https address takes HTTPS_PROXY (either case) and asks it for a tunnel, which this proxy refuses.
  for (const char* name : {"HTTPS_PROXY", "https_proxy"}) {
    SetUp();
    test_support::set_env("HTTP_PROXY", dead.c_str());
    test_support::set_env(name, proxy.base_url().c_str());
    const std::size_t before = proxy.request_count();
    auto f = fetch("https://updates.example.com/x");
    ASSERT_FALSE(f.result) << name;
    EXPECT_EQ(f.result.error().kind, HttpClient::Failure::request);
    auto requests = proxy.requests();
    ASSERT_EQ(requests.size(), before + 1) << name;
    EXPECT_EQ(requests.back().method, "CONNECT");
    EXPECT_EQ(requests.back().target, "updates.example.com:443");
  }
  SetUp();
}

// An exception thrown by a callback never unwinds through libcurl: it ends the
// transfer as a failure that carries its text, and the client stays usable.
TEST_F(HttpClientTest, ExceptionsInCallbacksEndTheTransferAsAFailure) {
  server.route("/x", {.body = pattern(500000)});
  auto on_head_throws = client().get(
      server.url("/x"), {}, [](const HttpResponseHead&) -> Status { throw std::runtime_error("head exploded"); },
      [](std::span<const char>) -> Status { return {}; });
  ASSERT_FALSE(on_head_throws);
  EXPECT_NE(on_head_throws.error().text.find("head exploded"), std::string::npos) << on_head_throws.error().text;

  auto on_chunk_throws = client().get(
      server.url("/x"), {}, [](const HttpResponseHead&) -> Status { return {}; },
      [](std::span<const char>) -> Status { throw std::bad_alloc(); });
  ASSERT_FALSE(on_chunk_throws);
  EXPECT_NE(on_chunk_throws.error().text.find("bad_alloc"), std::string::npos) << on_chunk_throws.error().text;

  EXPECT_TRUE(fetch(server.url("/x")).result);
}

}  // namespace
}  // namespace launcher
