#pragma once
#include <chrono>
#include <cstddef>
#include <string>

#include "downloader/manifest/manifest.h"
#include "net/http_client.h"

namespace launcher {

// The whole fetch, head and body, ends by then; a slow network still has time
// for a manifest of some megabytes.
inline constexpr std::chrono::milliseconds MANIFEST_DEADLINE = std::chrono::seconds(60);
// A manifest past this size is refused (a real one is a few hundred kilobytes).
inline constexpr std::size_t MAX_MANIFEST_BYTES = 32u << 20;

// GET {base}/manifest.json with "Cache-Control: no-store", read as a Manifest.
Result<Manifest> fetch_manifest(const HttpClient& client, const std::string& download_base,
                                std::chrono::milliseconds deadline = MANIFEST_DEADLINE);

}  // namespace launcher
