#pragma once
// Answers the web view's requests for the launcher's own scheme from the
// embedded asset table. The request-to-answer rule is pure so it can be
// tested without a web view.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace launcher::fw {

inline constexpr std::string_view ASSET_SCHEME = "brenvik";

struct AssetResponse {
  int status = 404;
  std::string content_type;
  std::vector<std::uint8_t> body;
};

// How the server reaches the table: the decompressed bytes of an exact key,
// and that key's content type (either may be none).
struct AssetLookup {
  std::function<std::optional<std::vector<std::uint8_t>>(std::string_view key)> get;
  std::function<std::optional<std::string>(std::string_view key)> content_type;
};

// The table key a request address names: the path of a "brenvik://localhost"
// address, "/index.html" for "/"; query and fragment dropped, nothing else
// changed. None for another scheme or host.
std::optional<std::string> asset_key_for_uri(std::string_view uri);

// The content type sent when the table gives none: from the key's extension.
std::string content_type_for_key(std::string_view key);

AssetResponse serve_asset(const AssetLookup& lookup, std::string_view uri);

}  // namespace launcher::fw
