/*
 * Keeps a mutex-guarded list of page listeners, each an id, an event name and a handler, and turns
 * an emit into one outbox callback per matching listener. Listen and unlisten edit the list; emit
 * checks the payload first, then holds the same lock while it queues, so the list cannot change
 * during an emit.
 */
#include "framework/event_hub.h"

#include <fmt/format.h>
#include <cstdio>
#include <nlohmann/json.hpp>

namespace launcher::fw {

// Accepts only non-empty names made of ASCII letters, digits and - / : _; "news:update" passes,
// while "a b" fails at the space.
bool is_valid_event_name(std::string_view event) {
  if (event.empty()) return false;
  for (const char c : event) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '/' || c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

std::uint64_t EventHub::listen(std::string event, std::uint64_t handler) {
  std::lock_guard lock(mutex_);
  // Ids start at 1 and only grow, so an id is not handed out twice by one hub.
  const auto id = next_++;
  listeners_.push_back(Listener{id, std::move(event), handler});
  return id;
}

bool EventHub::unlisten(std::string_view event, std::uint64_t id) {
  std::lock_guard lock(mutex_);
  for (auto it = listeners_.begin(); it != listeners_.end(); ++it) {
    // Both id and name must match; since ids are unique, at most one entry is removed.
    if (it->id == id && it->event == event) {
      listeners_.erase(it);
      return true;
    }
  }
  return false;
}

void EventHub::emit(std::string_view event, std::string_view payload_json) {
  if (!nlohmann::json::accept(payload_json)) {
    std::fprintf(stderr, "events: dropped \"%.*s\": its payload is not valid JSON\n", static_cast<int>(event.size()),
                 event.data());
    return;
  }
  // Held while queueing so that the messages of one emit stay together and in order.
  std::lock_guard lock(mutex_);
  // The name becomes a JSON string literal; invalid UTF-8 bytes are replaced instead of making
  // dump throw.
  const std::string name =
      nlohmann::json(std::string(event)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  for (const auto& listener : listeners_) {
    if (listener.event != event) continue;
    outbox_->callback(listener.handler,
                      fmt::format("{{\"event\":{},\"id\":{},\"payload\":{}}}", name, listener.id, payload_json));
  }
}

}  // namespace launcher::fw
