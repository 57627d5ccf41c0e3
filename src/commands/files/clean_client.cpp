#include "commands/config/locations.h"
#include "commands/files/file_commands.h"
#include "downloader/file_inventory.h"
#include "downloader/manifest.h"

namespace launcher {

Result<std::vector<std::string>> clean_client(const std::shared_ptr<AppHandle>&, const nlohmann::json& manifest) {
  auto client_dir = game_dir();
  if (!client_dir) return fail(client_dir.error());
  auto parsed = deserialize_manifest(manifest);
  if (!parsed) return fail("Invalid manifest: " + parsed.error());
  return remove_unlisted_files(*client_dir, parsed->files);
}

}  // namespace launcher
