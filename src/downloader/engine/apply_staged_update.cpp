/*
 * Installs a staged update in one attempt. Files the manifest does not list are removed, and
 * install_archive then places the staged archive into the client directory against an index of the
 * listed files. The outcome is sent as the download-complete event and returned.
 */
#include "downloader/engine/apply_staged_update.h"

#include <cstdint>

#include "downloader/inventory/file_inventory.h"
#include "downloader/inventory/manifest_index.h"

namespace launcher {

namespace fs = std::filesystem;

namespace {

DownloadComplete send(AppHandle& app, DownloadComplete complete) {
  send_event(app, DOWNLOAD_COMPLETE_EVENT, to_json(complete));
  return complete;
}

}  // namespace

DownloadComplete apply_staged_update(AppHandle& app, const fs::path& client_dir, StagedUpdate update) {
  remove_unlisted_files(client_dir, update.manifest.files);
  // On success, the file count reported is the size of this index.
  const ManifestIndex listed(update.manifest.files);
  if (InstallResult installed = install_archive(update.archive_path, client_dir, listed, update.staging_dir);
      !installed.status) {
    return send(app, DownloadComplete{false, {installed.status.error()}, 0});
  }
  return send(app, DownloadComplete{true, {}, static_cast<std::uint32_t>(listed.size())});
}

}  // namespace launcher
