/*
 * Picks a URL's proxy and its bypass list by asking for environment variables through the lookup
 * passed in; process_environment is one such lookup, over the real environment.
 */
#include "net/proxy_choice.h"

#include <cstdlib>

#include "net/ascii_text.h"

namespace launcher::net {

namespace {

// First non-empty variable of the two spellings.
std::optional<std::string> either_case(const EnvLookup& env, const char* lower, const char* upper) {
  // Lower case is tried first, so it wins when both spellings are set; an empty lower-case value
  // falls through to the upper-case one.
  for (const char* name : {lower, upper}) {
    if (auto value = env(name); value && !value->empty()) return value;
  }
  return std::nullopt;
}

}  // namespace

ProxyChoice choose_proxy(std::string_view url, const EnvLookup& env) {
  std::optional<std::string> found;
  if (iequals_prefix(url, "https://")) {
    found = either_case(env, "https_proxy", "HTTPS_PROXY");
  } else if (iequals_prefix(url, "http://")) {
    found = either_case(env, "http_proxy", "HTTP_PROXY");
  }
  // Reached when the scheme's own variable is unset or empty, and for any scheme other than http
  // or https.
  if (!found) found = either_case(env, "all_proxy", "ALL_PROXY");
  // No proxy found becomes an empty string, and the bypass list is looked up whatever the scheme.
  return ProxyChoice{found.value_or(std::string()), either_case(env, "no_proxy", "NO_PROXY")};
}

std::optional<std::string> process_environment(const char* name) {
  if (const char* value = std::getenv(name); value != nullptr) return std::string(value);
  return std::nullopt;
}

}  // namespace launcher::net
