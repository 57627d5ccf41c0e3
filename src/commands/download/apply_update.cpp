#include <fmt/ranges.h>

#include <mutex>

#include "commands/download/staged_update.h"
#include "commands/download/update_commands.h"
#include "config/locations.h"
#include "downloader/engine/apply_staged_update.h"

namespace launcher {

Status apply_update(const std::shared_ptr<AppHandle>& app) {
  // Wait for a download that still runs first: it may be staging a newer
  // archive into the same file that the slot's update points at.
  std::lock_guard run(update_run_lock());
  auto taken = take_staged_update_unless_game_runs();
  if (!taken) return fail(taken.error());

  auto client_dir = game_dir();
  if (!client_dir) return fail(client_dir.error());  // the taken update is dropped here

  DownloadComplete complete = apply_staged_update(*app, *client_dir, std::move(*taken));
  if (complete.success) return {};
  return fail(fmt::format("{}", fmt::join(complete.errors, "; ")));
}

}  // namespace launcher
