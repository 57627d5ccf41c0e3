#include "commands/download/staged_update.h"

#include "commands/download/update_commands.h"

namespace launcher {

StagedUpdateSlot& staged_update() {
  static StagedUpdateSlot slot;
  return slot;
}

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

bool has_staged_update() {
  auto& slot = staged_update();
  std::lock_guard lock(slot.mutex);
  return slot.value.has_value();
}

}  // namespace launcher
