// The Windows client verifies servers against the roots compiled into it, which Schannel takes as a blob:
// a server that the roots vouch for answers, one they do not is refused. The server runs outside Wine
// (tls_server.py) and its address comes in LAUNCHER_TLS_TEST_URL.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "net/http_client.h"

namespace launcher {
namespace {

struct Fetched {
  std::expected<void, HttpClient::Failure> result;
  std::string body;
  bool saw_head = false;
};

Fetched fetch_test_server() {
  const char* url = std::getenv("LAUNCHER_TLS_TEST_URL");
  if (url == nullptr) throw std::runtime_error("LAUNCHER_TLS_TEST_URL is not set: run through tls_server.py");
  auto client = http_client();
  if (!client) throw std::runtime_error(client.error());
  Fetched fetched;
  fetched.result = client->get(
      url, {},
      [&](const HttpResponseHead&) -> Status {
        fetched.saw_head = true;
        return {};
      },
      [&](std::span<const char> bytes) -> Status {
        fetched.body.append(bytes.data(), bytes.size());
        return {};
      });
  return fetched;
}

#if defined(LAUNCHER_TEST_ROOTS_HOLD_THE_SERVER)
TEST(HttpClientSchannel, TrustsAServerThatTheCompiledInRootsVouchFor) {
  const Fetched fetched = fetch_test_server();
  ASSERT_TRUE(fetched.result) << (fetched.result ? "" : fetched.result.error().text);
  EXPECT_EQ(fetched.body, "ok");
}
#else
TEST(HttpClientSchannel, RefusesAServerOutsideTheCompiledInRoots) {
  const Fetched fetched = fetch_test_server();
  ASSERT_FALSE(fetched.result);
  EXPECT_EQ(fetched.result.error().kind, HttpClient::Failure::request) << fetched.result.error().text;
  EXPECT_FALSE(fetched.saw_head);
}
#endif

}  // namespace
}  // namespace launcher
