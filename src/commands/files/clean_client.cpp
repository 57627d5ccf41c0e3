/*
 * Deletes the client files that a given manifest JSON does not list. It resolves the client
 * directory, parses the manifest, and returns the removed paths; either failure stops before
 * anything is deleted.
 */
#include "commands/files/file_commands.h"
#include "config/locations.h"
#include "downloader/inventory/file_inventory.h"
#include "downloader/manifest/manifest.h"

namespace launcher {

Result<std::vector<std::string>> clean_client(const std::shared_ptr<AppHandle>&, const nlohmann::json& manifest) {
  auto client_dir = game_dir();
  if (!client_dir) return fail(client_dir.error());
  auto parsed = deserialize_manifest(manifest);
  // The parser's own message is kept after the prefix.
  if (!parsed) return fail("Invalid manifest: " + parsed.error());
  return remove_unlisted_files(*client_dir, parsed->files);
}

}  // namespace launcher
