#pragma once
// Answers the web view's requests for the launcher's own scheme from the
// embedded asset table. The request-to-answer rule is pure so it can be
// tested without a web view.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/asset_source.h"
#include "framework/local_origin.h"

namespace launcher::fw {

// One whole answer; the backend hands it to its web view as it stands.
struct AssetResponse {
  int status = 404;
  std::string status_text = "Not Found";
  std::string content_type;
  std::vector<std::pair<std::string, std::string>> headers;
  std::vector<std::uint8_t> body;
};

// The table key a request address names: the path of a "brenvik://localhost"
// address, "/index.html" for "/"; query and fragment dropped, nothing else
// changed. None for another scheme or host.
std::optional<std::string> asset_key_for_uri(std::string_view uri);

// The content type sent when the table gives none: from the key's extension.
std::string content_type_for_key(std::string_view key);

// The answer to a request for uri: the file, or 404; every answer names the
// local origin as the one allowed to read it and is never cached, so a new
// build of the page is always what the window shows. A non-empty policy goes
// with every answer as its Content-Security-Policy.
AssetResponse serve_asset(const AssetSource* source, std::string_view uri, std::string_view policy = {});

}  // namespace launcher::fw
