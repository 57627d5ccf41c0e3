/*
 * Checks choose_proxy, which takes a URL and an EnvLookup and yields a ProxyChoice made of the
 * proxy text and an optional no-proxy list. Each case passes a small map through lookup_in, so the
 * real environment is never read. The whole ProxyChoice is compared with EXPECT_EQ, and the case
 * name is printed on failure. Together the cases fix the lookup order: lower-case names before
 * upper-case, an empty value counted as unset, the scheme's own variable before ALL_PROXY, and the
 * scheme matched regardless of case.
 */
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "net/proxy_choice.h"

namespace launcher::net {
namespace {

// One table row: url and env are the inputs, and expected is compared whole, so both the proxy
// text and the no-proxy list must match.
struct ProxyChoiceCase {
  const char* name;
  std::string url;
  std::map<std::string, std::string> env;
  ProxyChoice expected;
};

// The returned lambda holds env by reference, so the map must outlive every call; in the loops
// each lookup is used within the same full expression. A missing name gives nullopt, which the
// cases keep apart from a present empty string.
EnvLookup lookup_in(const std::map<std::string, std::string>& env) {
  return [&env](const char* name) -> std::optional<std::string> {
    auto found = env.find(name);
    if (found == env.end()) return std::nullopt;
    return found->second;
  };
}

TEST(ProxyChoice, SchemeSpecificVariableThenAllProxyLowerCaseFirst) {
  const std::string http = "http://cdn.example.com/manifest.json";
  // No row here sets no_proxy or NO_PROXY, so the second part is always nullopt; the {} in the
  // rows is that same nullopt.
  const std::string https = "https://cdn.example.com/manifest.json";
  // clang-format off
  const ProxyChoiceCase cases[] = {
      {"nothing set", http, {}, {"", std::nullopt}},
      {"HTTP_PROXY", http, {{"HTTP_PROXY", "http://up:1"}}, {"http://up:1", std::nullopt}},
      {"lower over upper", http, {{"http_proxy", "http://low:1"}, {"HTTP_PROXY", "http://up:1"}}, {"http://low:1", {}}},
      {"empty lower is unset", http, {{"http_proxy", ""}, {"HTTP_PROXY", "http://up:1"}}, {"http://up:1", {}}},
      {"scheme-specific over ALL_PROXY", http, {{"all_proxy", "http://all:1"}, {"HTTP_PROXY", "http://up:1"}},
       {"http://up:1", {}}},
      {"ALL_PROXY when the scheme has none", http, {{"ALL_PROXY", "socks5://all:1"}}, {"socks5://all:1", {}}},
      {"all_proxy over ALL_PROXY", http, {{"all_proxy", "http://low:1"}, {"ALL_PROXY", "http://up:1"}},
       {"http://low:1", {}}},
      {"empty scheme variable falls back to ALL_PROXY", http, {{"http_proxy", ""}, {"ALL_PROXY", "http://all:1"}},
       {"http://all:1", {}}},
      {"every value empty", http, {{"http_proxy", ""}, {"HTTP_PROXY", ""}, {"all_proxy", ""}, {"ALL_PROXY", ""}},
       {"", {}}},
      {"HTTPS_PROXY is not for http", http, {{"HTTPS_PROXY", "http://s:1"}}, {"", {}}},
      {"HTTPS_PROXY for https", https, {{"HTTPS_PROXY", "http://s:1"}, {"HTTP_PROXY", "http://p:1"}},
       {"http://s:1", {}}},
      {"https_proxy over HTTPS_PROXY", https, {{"https_proxy", "http://low:1"}, {"HTTPS_PROXY", "http://up:1"}},
       {"http://low:1", {}}},
      {"HTTP_PROXY is not for https", https, {{"HTTP_PROXY", "http://p:1"}}, {"", {}}},
      {"https falls back to ALL_PROXY", https, {{"HTTP_PROXY", "http://p:1"}, {"ALL_PROXY", "http://all:1"}},
       {"http://all:1", {}}},
      {"scheme without case", "HTTPS://CDN.EXAMPLE.COM/", {{"https_proxy", "http://s:1"}}, {"http://s:1", {}}},
      {"mixed-case http", "Http://cdn/", {{"http_proxy", "http://p:1"}}, {"http://p:1", {}}},
      {"another scheme takes ALL_PROXY alone", "ftp://cdn/",
       {{"http_proxy", "http://p:1"}, {"https_proxy", "http://s:1"}, {"all_proxy", "http://all:1"}},
       {"http://all:1", {}}},
      {"a scheme that only begins with http", "httpx://cdn/", {{"http_proxy", "http://p:1"}}, {"", {}}},
      {"no scheme at all", "cdn.example.com/x", {{"HTTP_PROXY", "http://p:1"}}, {"", {}}},
      {"an IPv6 literal is a host like any other", "http://[::1]:8080/x", {{"http_proxy", "http://p:1"}},
       {"http://p:1", {}}},
  };
  // clang-format on
  for (const auto& c : cases) EXPECT_EQ(choose_proxy(c.url, lookup_in(c.env)), c.expected) << c.name;
}

// The list's forms (host, domain suffix, "*", addresses in CIDR form) are matched by libcurl, end to end in
// HttpClientTest; the choice only picks the variable and hands its text on unchanged.
TEST(ProxyChoice, NoProxyListIsHandedOnUnchangedLowerCaseFirst) {
  const std::string url = "http://cdn.example.com/";
  // The list keeps its leading space, the space before a comma and the bracketed IPv6 entry, so an
  // exact match shows the text was passed on without trimming or splitting.
  const std::string list = " cdn.example.com, .example.org,*,127.0.0.0/8 ,host:8080,[::1],::1";
  const ProxyChoiceCase cases[] = {
      {"NO_PROXY", url, {{"HTTP_PROXY", "http://p:1"}, {"NO_PROXY", list}}, {"http://p:1", list}},
      {"no_proxy over NO_PROXY", url, {{"no_proxy", "a"}, {"NO_PROXY", "b"}}, {"", "a"}},
      {"empty no_proxy is unset", url, {{"no_proxy", ""}, {"NO_PROXY", "b"}}, {"", "b"}},
      {"both empty", url, {{"no_proxy", ""}, {"NO_PROXY", ""}}, {"", std::nullopt}},
      {"star", url, {{"ALL_PROXY", "http://all:1"}, {"no_proxy", "*"}}, {"http://all:1", "*"}},
  };
  // Trace for "no_proxy over NO_PROXY": no proxy variable is set, so the proxy text is "", yet the
  // list is still read and "a" wins over "b". When both variables are empty the list is nullopt,
  // not "".
  for (const auto& c : cases) EXPECT_EQ(choose_proxy(c.url, lookup_in(c.env)), c.expected) << c.name;
}

}  // namespace
}  // namespace launcher::net
