/*
 * Keeps at most one staged update in a process-wide slot guarded by its own mutex, next to the
 * separate run lock that serialises update runs. Downloads store into the slot, apply_update takes
 * from it, and a completed run or a repair discards it. A check that never waits serves game
 * launches.
 */
#include "commands/download/staged_update.h"

#include <filesystem>
#include <system_error>

#include "commands/game/game_running.h"

namespace launcher {

namespace {

// Each access goes through staged_update(), so the mutex and value are built once, on first use.
struct StagedUpdateSlot {
  std::mutex mutex;
  std::optional<StagedUpdate> value;
};

StagedUpdateSlot& staged_update() {
  static StagedUpdateSlot slot;
  return slot;
}

}  // namespace

std::mutex& update_run_lock() {
  static std::mutex lock;
  return lock;
}

void store_staged_update(AppHandle& app, StagedUpdate update) {
  auto& slot = staged_update();
  std::lock_guard lock(slot.mutex);
  slot.value = std::move(update);
  send_event(app, UPDATE_STAGED_EVENT, "null");
}

void discard_staged_update() {
  auto& slot = staged_update();
  std::lock_guard lock(slot.mutex);
  slot.value.reset();
}

void discard_staged_update_without_archive() {
  auto& slot = staged_update();
  std::optional<std::filesystem::path> archive;
  {
    std::lock_guard lock(slot.mutex);
    // Only the path is copied under the lock, so the file check below runs without holding it.
    if (slot.value) archive = slot.value->archive_path;
  }
  if (!archive) return;
  // The look runs outside the slot's lock, which covers slot operations only.
  std::error_code ec;
  // symlink_status does not follow links, so a link at the archive path, a missing file or an
  // error all count as no archive and lead to the discard.
  if (std::filesystem::symlink_status(*archive, ec).type() == std::filesystem::file_type::regular) return;
  discard_staged_update();
}

bool has_staged_update() {
  auto& slot = staged_update();
  std::lock_guard lock(slot.mutex);
  return slot.value.has_value();
}

bool staged_update_pending_now() {
  auto& slot = staged_update();
  // try_to_lock never blocks; while another thread holds the slot, this reports false instead of
  // waiting.
  std::unique_lock lock(slot.mutex, std::try_to_lock);
  return lock.owns_lock() && slot.value.has_value();
}

Result<StagedUpdate> take_staged_update_unless_game_runs() {
  auto& slot = staged_update();
  std::lock_guard lock(slot.mutex);
  if (!slot.value) return fail("No staged update to apply");
  // The running check sits under the slot's lock, so no store can slip in between it and the take.
  if (is_game_running()) return fail("The game client is still running. Please close it to finish the update.");
  StagedUpdate taken = std::move(*slot.value);
  slot.value.reset();
  return taken;
}

}  // namespace launcher
