#pragma once
// What the web view may load and whom the bridge listens to. Pure, so the
// rules are tested without a window; the toolkit backend applies them.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace launcher::fw {

// Whether a frame of the web view may go to url: the launcher's own page, or
// the inline document of a frame. Everything else (another site, a file, a
// data address, about:blank over the page) is refused; addresses reach the
// system browser only through the opener.
bool may_navigate(std::string_view url);

// The origin "scheme://host[:port]" of an http or https address, with the
// scheme and host in lower case; none for any other address.
std::optional<std::string> web_origin(std::string_view url);

// The web view's CORS allow-list entry for the origin of url: its scheme and
// host, every path; none when url has no http or https origin. WebKitGTK
// matches these entries by scheme and host only: an entry with a port matches
// nothing, so the port cannot be narrowed here.
std::optional<std::string> cross_origin_pattern(std::string_view url);

// The page's content-security policy: its fetches, XHRs, sockets and event
// streams reach only its own origin and the origins of urls, each with its
// port (the CORS allow-list cannot hold one). Nothing else of the page (its
// scripts, styles, fonts, pictures) is limited. Addresses without an http or
// https origin add nothing; none when an origin cannot be written as a policy
// source (an IPv6 address), so the page keeps its reads.
std::optional<std::string> connect_policy(const std::vector<std::string>& urls);

// A fresh random key for the bridge: 32 hexadecimal digits.
std::string new_bridge_key();

}  // namespace launcher::fw
