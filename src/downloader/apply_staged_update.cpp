/*
 * Installs a staged update in one attempt. Files not in the manifest are removed, the archive is
 * extracted and then removed, and the client directory is checked against the manifest. Each
 * outcome is sent as the download-complete event and returned.
 */
#include "downloader/apply_staged_update.h"

#include <cstdint>

#include "downloader/extract_zip.h"
#include "downloader/file_inventory.h"
#include "downloader/staging_folder.h"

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

  if (auto extracted = run_extraction(update.archive_path, client_dir); !extracted) {
    return send(app, DownloadComplete{false, {"Extraction failed: " + extracted.error()}, 0});
  }

  // The archive is removed before verification, so a failed check has no staged archive left to
  // use.
  remove_staged_file(update.archive_path);

  if (auto verified = verify_extraction(client_dir, update.manifest.files); !verified) {
    return send(app, DownloadComplete{false, {verified.error()}, 0});
  }

  // The staging folder is removed only after verification passes.
  remove_staging_dir_if_ours(update.staging_dir);
  return send(app, DownloadComplete{true, {}, static_cast<std::uint32_t>(update.manifest.files.size())});
}

}  // namespace launcher
