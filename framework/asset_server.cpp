#include "framework/asset_server.h"

#include <array>
#include <utility>

namespace launcher::fw {

std::optional<std::string> asset_key_for_uri(std::string_view uri) {
  constexpr std::string_view prefix = "brenvik://localhost";
  if (!uri.starts_with(prefix)) return std::nullopt;
  std::string_view rest = uri.substr(prefix.size());
  if (!rest.empty() && rest.front() != '/' && rest.front() != '?' && rest.front() != '#') return std::nullopt;
  rest = rest.substr(0, rest.find_first_of("?#"));
  if (rest.empty() || rest == "/") return std::string("/index.html");
  return std::string(rest);
}

std::string content_type_for_key(std::string_view key) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 14> types{{
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".wasm", "application/wasm"},
  }};
  const auto slash = key.rfind('/');
  const auto dot = key.rfind('.');
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
    const auto ext = key.substr(dot);
    for (const auto& [suffix, type] : types) {
      if (ext == suffix) return std::string(type);
    }
  }
  return "application/octet-stream";
}

AssetResponse serve_asset(const AssetLookup& lookup, std::string_view uri) {
  const auto key = asset_key_for_uri(uri);
  if (!key) return AssetResponse{404, "text/plain", {}};
  auto bytes = lookup.get(*key);
  if (!bytes) return AssetResponse{404, "text/plain", {}};
  auto type = lookup.content_type ? lookup.content_type(*key) : std::nullopt;
  return AssetResponse{200, (type && !type->empty()) ? std::move(*type) : content_type_for_key(*key), std::move(*bytes)};
}

}  // namespace launcher::fw
