/*
 * Turns answers and callback messages into JSON array items and joins them under a lock into one
 * comma-separated batch. It posts a single flush per batch to the main loop, which runs the batch
 * as one delivery script.
 */
#include "framework/outbox.h"

#include <fmt/format.h>
#include <cstdio>

#include <nlohmann/json.hpp>

namespace launcher::fw {

std::string delivery_script(std::string_view items) {
  return fmt::format("window.__BRENVIK_IPC__&&window.__BRENVIK_IPC__.__deliver([{}]);", items);
}

void Outbox::resolve(std::uint64_t call_id, std::string_view value_json) {
  // The text is placed into a script as it stands, so it must be JSON and nothing else.
  if (!nlohmann::json::accept(value_json)) {
    reject(call_id, "the command answered a value that is not valid JSON");
    return;
  }
  // Items read ["a", id, ok, value] for answers and ["c", id, message] for callbacks, the shapes
  // the bridge's deliver function reads.
  append(fmt::format("[\"a\",{},true,{}]", call_id, value_json));
}

void Outbox::reject(std::uint64_t call_id, std::string_view text) {
  // The text is encoded as a JSON string, and invalid UTF-8 is replaced rather than thrown on.
  append(fmt::format("[\"a\",{},false,{}]", call_id,
                     nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)));
}

void Outbox::callback(std::uint64_t callback_id, std::string_view message_json) {
  if (!nlohmann::json::accept(message_json)) {
    std::fprintf(stderr, "bridge: dropped a message that is not valid JSON\n");
    return;
  }
  append(fmt::format("[\"c\",{},{}]", callback_id, message_json));
}

void Outbox::append(std::string item) {
  bool schedule = false;
  {
    std::lock_guard lock(mutex_);
    if (!queued_.empty()) queued_ += ',';
    queued_ += item;
    if (!flush_scheduled_) flush_scheduled_ = schedule = true;
  }
  // The job is posted outside the lock, so three appends before the flush runs give one job and
  // one script holding three items. The job captures this, so the Outbox must outlive it.
  if (schedule) post_([this] { flush(); });
}

void Outbox::flush() {
  std::string items;
  {
    std::lock_guard lock(mutex_);
    items.swap(queued_);
    flush_scheduled_ = false;
  }
  if (!items.empty()) evaluate_(delivery_script(items));
}

}  // namespace launcher::fw
