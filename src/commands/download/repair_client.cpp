#include <mutex>
#include <system_error>

#include "base/runtime.h"
#include "commands/download/staged_update.h"
#include "commands/download/update_commands.h"
#include "commands/game/game_running.h"
#include "config/locations.h"
#include "platform/remove_tree.h"

namespace launcher {

namespace fs = std::filesystem;

Status repair_client(const std::shared_ptr<AppHandle>& app) {
  // Wait for a running update first: the running check and the discard must
  // hold when the client directory is deleted, and no earlier run may stage
  // an update after the discard.
  std::lock_guard run(update_run_lock());
  if (is_game_running()) return fail("The game client is currently running. Please close it before repairing.");
  discard_staged_update();

  auto client_dir = game_dir();
  if (!client_dir) return fail(client_dir.error());

  std::error_code ec;
  const auto status = fs::status(*client_dir, ec);  // follows links
  if (!ec && status.type() != fs::file_type::not_found) {
    // A link in the folder goes as a link: what it points to is not the client's.
    auto deleted = rt::blocking([dir = *client_dir]() -> Status { return sys::remove_tree(dir); });
    if (!deleted) return fail("Failed to delete game files: " + deleted.error());
  }
  return update_client_locked(app);
}

}  // namespace launcher
