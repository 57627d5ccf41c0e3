#pragma once
// Which proxy a request goes through, from HTTP_PROXY, HTTPS_PROXY, ALL_PROXY and NO_PROXY in either case.
// libcurl reads only some of these variables itself, and only in lower case, so the choice is made here for
// every request and handed to libcurl whole.
#include <optional>
#include <string>
#include <string_view>

#include "base/env_lookup.h"

namespace launcher::net {

struct ProxyChoice {
  std::string proxy;  // empty: no proxy
  // The hosts that bypass the proxy, unchanged: libcurl matches them against the request's host.
  std::optional<std::string> no_proxy;

  bool operator==(const ProxyChoice&) const = default;
};

// An https URL takes https_proxy, an http URL http_proxy, and either falls back to all_proxy; any other scheme
// takes all_proxy alone. The scheme compares without case. Of the two spellings of a variable the lower-case
// one wins, as with other HTTP tools, and an empty value counts as unset.
ProxyChoice choose_proxy(std::string_view url, const EnvLookup& env);

// The process environment, read at every call, so a variable set while the launcher runs holds from the next
// request on.
std::optional<std::string> process_environment(const char* name);

}  // namespace launcher::net
