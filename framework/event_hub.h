#pragma once
// Named events to the page: the page's listeners, and the emit that reaches them from any thread.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "framework/outbox.h"

namespace launcher::fw {

class EventHub {
 public:
  explicit EventHub(std::shared_ptr<Outbox> outbox) : outbox_(std::move(outbox)) {}
  std::uint64_t listen(std::string event, std::uint64_t handler);
  bool unlisten(std::string_view event, std::uint64_t id);
  // Sends {"event", "id", "payload"} to every listener of event; payload_json is placed unchanged.
  void emit(std::string_view event, std::string_view payload_json);

 private:
  struct Listener {
    std::uint64_t id;
    std::string event;
    std::uint64_t handler;
  };
  std::shared_ptr<Outbox> outbox_;
  std::mutex mutex_;
  std::vector<Listener> listeners_;
  std::uint64_t next_ = 1;
};

bool is_valid_event_name(std::string_view event);

}  // namespace launcher::fw
