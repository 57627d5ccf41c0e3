#pragma once
#include <string>

#include "commands/download/http_client.h"
#include "downloader/manifest.h"

namespace launcher {

// GET {base}/manifest.json with "Cache-Control: no-store", read as a Manifest.
Result<Manifest> fetch_manifest(const HttpClient& client, const std::string& download_base);

}  // namespace launcher
