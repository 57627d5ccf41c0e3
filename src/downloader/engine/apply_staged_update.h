#pragma once
// Installs an update that was downloaded and checked while the game ran.
#include <filesystem>

#include "base/app_handle.h"
#include "downloader/engine/download_engine.h"

namespace launcher {

// Removes unlisted files, extracts the staged archive into client_dir, removes
// it, verifies and cleans up; one attempt. Sends the returned record as
// "download-complete".
DownloadComplete apply_staged_update(AppHandle& app, const std::filesystem::path& client_dir, StagedUpdate update);

}  // namespace launcher
