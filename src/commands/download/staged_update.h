#pragma once
// The process-wide slot of a staged update, and the lock that keeps update
// runs on the client directory apart.
#include <mutex>
#include <optional>

#include "base/app_handle.h"
#include "base/result.h"
#include "downloader/engine/download_engine.h"

namespace launcher {

inline constexpr std::string_view UPDATE_STAGED_EVENT = "update-staged";

// Held around every engine run and staged install, so that two of them never
// share the client and temporary directories; a second one waits. Taken before
// the slot's lock when both are needed, never while holding it.
std::mutex& update_run_lock();

// The slot is empty at start; its lock covers slot operations only, never file work.

// Replaces the slot's value and sends "update-staged" while holding the slot's lock.
void store_staged_update(AppHandle& app, StagedUpdate update);

// Whether the slot holds an update; waits for the slot's lock.
bool has_staged_update();

// Whether the slot holds an update, when its lock can be had without waiting; false when it is busy.
bool staged_update_pending_now();

// Takes the slot's update out for good, unless the slot is empty ("No staged update to apply") or a game
// client runs (the update stays); both are decided under the slot's lock.
Result<StagedUpdate> take_staged_update_unless_game_runs();

// Discards the slot's value (memory only; files stay on disk).
void discard_staged_update();

// Discards the slot's value when its archive is no longer there: a staged
// update never outlives its archive. The caller holds update_run_lock(), so
// the slot cannot change between the look and the discard.
void discard_staged_update_without_archive();

}  // namespace launcher
