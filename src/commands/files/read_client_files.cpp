#include "commands/files/file_commands.h"
#include "config/locations.h"
#include "downloader/inventory/file_inventory.h"
#include "downloader/manifest/manifest.h"

namespace launcher {

Result<nlohmann::json> read_client_files(const std::shared_ptr<AppHandle>&) {
  auto client_dir = game_dir();
  if (!client_dir) return fail(client_dir.error());
  // A JSON object keeps its members sorted by key, so the paths come out in byte order.
  nlohmann::json files = nlohmann::json::object();
  for (const auto& [path, entry] : scan_files(*client_dir)) files[path] = serialize_manifest_entry(entry);
  return files;
}

}  // namespace launcher
