/*
 * Maps a request address to a table key, guesses a content type from the key's extension, and
 * combines both with the AssetSource into one answer. The headers are set before the lookup, so a
 * 404 carries them as well.
 */
#include "framework/asset_server.h"

#include <array>
#include <utility>

namespace launcher::fw {

std::optional<std::string> asset_key_for_uri(std::string_view uri) {
  if (!uri.starts_with(LOCAL_ORIGIN)) return std::nullopt;
  std::string_view rest = uri.substr(LOCAL_ORIGIN.size());
  // The character after the origin must start a path, query or fragment, so the origin followed by
  // ":8080" or another letter gives none.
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
  // A dot counts only after the last slash: "/dir.v2/file" gets octet-stream, "/a/b.min.js" uses
  // ".js". Matching is case-sensitive, so ".PNG" also gets octet-stream.
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
    const auto ext = key.substr(dot);
    for (const auto& [suffix, type] : types) {
      if (ext == suffix) return std::string(type);
    }
  }
  return "application/octet-stream";
}

AssetResponse serve_asset(const AssetSource* source, std::string_view uri, std::string_view policy) {
  AssetResponse answer;
  answer.content_type = "text/plain";
  answer.headers = {{"Access-Control-Allow-Origin", std::string(LOCAL_ORIGIN)}, {"Cache-Control", "no-store"}};
  if (!policy.empty()) answer.headers.emplace_back("Content-Security-Policy", std::string(policy));
  const auto key = asset_key_for_uri(uri);
  // A foreign address or a null source leaves the 404 with its text/plain type.
  auto bytes = key && source ? source->get(*key) : std::nullopt;
  if (!bytes) return answer;
  const auto type = source->content_type(*key);
  answer.status = 200;
  answer.status_text = "OK";
  // The source's own type wins when it is non-empty.
  answer.content_type = (type && !type->empty()) ? std::string(*type) : content_type_for_key(*key);
  answer.body = std::move(*bytes);
  return answer;
}

}  // namespace launcher::fw
