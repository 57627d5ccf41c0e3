#include <mutex>
#include <optional>

#include "commands/config/game_running.h"
#include "commands/config/locations.h"
#include "commands/download/staged_update.h"
#include "commands/download/update_commands.h"
#include "downloader/apply_staged_update.h"

namespace launcher {

Status apply_update(const std::shared_ptr<AppHandle>& app) {
  // Wait for a download that still runs first: it may be staging a newer
  // archive into the same file that the slot's update points at.
  std::lock_guard run(update_run_lock());
  std::optional<StagedUpdate> taken;
  {
    auto& slot = staged_update();
    std::lock_guard lock(slot.mutex);
    if (!slot.value) return fail("No staged update to apply");
    if (is_game_running()) return fail("The game client is still running. Please close it to finish the update.");
    taken = std::move(slot.value);
    slot.value.reset();
  }

  auto client_dir = game_dir();
  if (!client_dir) return fail(client_dir.error());  // the taken update is dropped here

  DownloadComplete complete = apply_staged_update(*app, *client_dir, std::move(*taken));
  if (complete.success) return {};
  std::string text;
  for (std::size_t i = 0; i < complete.errors.size(); ++i) {
    if (i > 0) text += "; ";
    text += complete.errors[i];
  }
  return fail(text);
}

}  // namespace launcher
