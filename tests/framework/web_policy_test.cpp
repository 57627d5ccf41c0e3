/*
 * Checks the URL rules handed to the web view: which pages the window may show, and the host-wide
 * patterns admitting cross-origin reads. It also checks the origins and the connect-src policy
 * built from admitted URLs, and the fresh keys made for the bridge. Each function is pure and is
 * tested on a table of inputs.
 */
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "framework/web_policy.h"

namespace launcher::fw {
namespace {

TEST(WebPolicy, OnlyTheLaunchersOwnPageAndInlineFramesMayBeShown) {
  struct Case {
    const char* url;
    bool allowed;
  };
  const Case cases[] = {
      {"brenvik://localhost/index.html", true},
      {"brenvik://localhost/index.html#news", true},
      {"about:srcdoc", true},
      {"brenvik://localhost", false},  // no path: not under the page's prefix
      {"brenvik://localhost.evil.example/index.html", false},
      {"brenvik://other/index.html", false},
      {"https://brenvik.net/", false},
      {"http://127.0.0.1:8080/away", false},
      {"about:blank", false},
      {"data:text/html,<p>hi</p>", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(may_navigate(c.url), c.allowed) << c.url;
}

// The pattern lowercases scheme and host and drops path, query, fragment and port. No pattern
// comes from user info, a non-numeric port, a wildcard host, an empty host, a scheme other than
// http or https, or no scheme.
TEST(WebPolicy, TheCrossOriginPatternAdmitsOneSchemeAndHost) {
  struct Case {
    const char* url;
    const char* pattern;  // nullptr: nothing admitted
  };
  const Case cases[] = {
      {"https://brenvik.net", "https://brenvik.net/*"},
      {"https://brenvik.net/", "https://brenvik.net/*"},
      {"https://brenvik.net/api/v1?x=1#y", "https://brenvik.net/*"},
      {"HTTPS://Brenvik.NET", "https://brenvik.net/*"},
      {"http://127.0.0.1:40123", "http://127.0.0.1/*"},  // WebKit's entries cannot hold a port
      {"http://[::1]:8080/x", "http://[::1]/*"},
      {"http://[::1]/x", "http://[::1]/*"},
      {"https://brenvik.net@evil.example/", nullptr},
      {"https://brenvik.net:port/", nullptr},
      {"https://*.example.com/", nullptr},
      {"https:///news", nullptr},
      {"ftp://brenvik.net/", nullptr},
      {"brenvik.net", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    const auto pattern = cross_origin_pattern(c.url);
    if (c.pattern) {
      EXPECT_EQ(pattern, std::optional<std::string>(c.pattern)) << c.url;
    } else {
      EXPECT_EQ(pattern, std::nullopt) << c.url;
    }
  }
}

// Unlike the pattern, the origin keeps an explicit port. A colon with no port digits gives
// nothing.
TEST(WebPolicy, OriginsKeepTheirPort) {
  EXPECT_EQ(web_origin("HTTP://Example.COM:8080/a?b#c"), std::optional<std::string>("http://example.com:8080"));
  EXPECT_EQ(web_origin("https://[::1]/"), std::optional<std::string>("https://[::1]"));
  EXPECT_EQ(web_origin("https://example.com:/"), std::nullopt);
}

// The policy starts with the page's own sources and adds each valid URL's origin in the given
// order. Invalid URLs are skipped, but a bracketed IPv6 address makes the whole policy absent.
TEST(WebPolicy, TheConnectPolicyNamesEachAdmittedOriginWithItsPort) {
  struct Case {
    std::vector<std::string> urls;
    std::optional<std::string> policy;
  };
  const std::string own = "connect-src 'self' brenvik://localhost";
  const Case cases[] = {
      {{}, own},
      {{"http://127.0.0.1:40123"}, own + " http://127.0.0.1:40123"},
      {{"https://api.brenvik.net/v2/"}, own + " https://api.brenvik.net"},  // the default port only
      {{"HTTPS://Api.Brenvik.NET:8443/x?y#z"}, own + " https://api.brenvik.net:8443"},
      {{"ftp://brenvik.net/", "https://a@b.example/", "https://news.example"}, own + " https://news.example"},
      {{"https://a.example", "http://b.example:81"}, own + " https://a.example http://b.example:81"},
      {{"http://[::1]:8080/"}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(connect_policy(c.urls), c.policy) << testing::PrintToString(c.urls);
}

// Twenty keys are made: each is 32 lowercase hexadecimal characters, and all are distinct.
TEST(WebPolicy, BridgeKeysAreFreshHexadecimalTexts) {
  std::set<std::string> keys;
  for (int i = 0; i < 20; ++i) {
    const auto key = new_bridge_key();
    EXPECT_EQ(key.size(), 32u);
    EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos) << key;
    keys.insert(key);
  }
  EXPECT_EQ(keys.size(), 20u);
}

}  // namespace
}  // namespace launcher::fw
