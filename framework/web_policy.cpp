/*
 * Decides which addresses the web view may open, and derives from http or https addresses the
 * origin strings for its CORS allow-list and content-security policy. web_origin is the one
 * parser: cross_origin_pattern trims the port from its result, and connect_policy joins its
 * results after the page's own origins. new_bridge_key draws the bridge's random key.
 */
#include "framework/web_policy.h"

#include <algorithm>
#include <cctype>
#include <random>

#include "framework/local_origin.h"

namespace launcher::fw {
namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

}  // namespace

bool may_navigate(std::string_view url) { return url.starts_with(LOCAL_PAGE_PREFIX) || url == "about:srcdoc"; }

std::optional<std::string> web_origin(std::string_view url) {
  const auto colon = url.find("://");
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string scheme = lower(url.substr(0, colon));
  if (scheme != "http" && scheme != "https") return std::nullopt;
  const auto rest = url.substr(colon + 3);
  const auto authority = rest.substr(0, rest.find_first_of("/?#"));
  // A user part would let "https://good@evil" pass for "good".
  if (authority.empty() || authority.find('@') != std::string_view::npos) return std::nullopt;
  const auto port_colon = authority.rfind(':');
  // A colon followed by "]" lies inside an IPv6 literal, so "[::1]" has no port and "[::1]:8080"
  // has one.
  const bool has_port =
      port_colon != std::string_view::npos && authority.find(']', port_colon) == std::string_view::npos;
  const auto host = has_port ? authority.substr(0, port_colon) : authority;
  if (host.empty() || host.find_first_of(" \t\\*") != std::string_view::npos) return std::nullopt;
  std::string origin = scheme + "://" + lower(host);
  if (has_port) {
    const auto port = authority.substr(port_colon + 1);
    if (port.empty() || !std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c); })) {
      return std::nullopt;
    }
    origin += ":" + std::string(port);
  }
  return origin;
}

std::optional<std::string> cross_origin_pattern(std::string_view url) {
  auto origin = web_origin(url);
  if (!origin) return std::nullopt;
  // Without the port: "[::1]:8080" keeps "[::1]", "host:8080" keeps "host".
  const auto host_start = origin->find("://") + 3;
  const auto port_colon = origin->rfind(':');
  // Without a port, the last colon is the one in "://", which lies before host_start, so nothing
  // is cut.
  if (port_colon > host_start && origin->find(']', port_colon) == std::string::npos) origin->resize(port_colon);
  return *origin + "/*";
}

std::optional<std::string> connect_policy(const std::vector<std::string>& urls) {
  std::string policy = "connect-src 'self' " + std::string(LOCAL_ORIGIN);
  for (const auto& url : urls) {
    const auto origin = web_origin(url);
    if (!origin) continue;
    // One bracketed host refuses the whole policy instead of dropping only that origin.
    if (origin->find('[') != std::string::npos) return std::nullopt;
    policy += ' ';
    policy += *origin;
  }
  return policy;
}

std::string new_bridge_key() {
  std::random_device random;
  static constexpr char HEX[] = "0123456789abcdef";
  std::string key;
  for (int i = 0; i < 4; ++i) {
    auto word = random();
    // Eight hex digits per draw, lowest nibble first; four draws make the 32 digits.
    for (int j = 0; j < 8; ++j, word >>= 4) key += HEX[word & 0xF];
  }
  return key;
}

}  // namespace launcher::fw
