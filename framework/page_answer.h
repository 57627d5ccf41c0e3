#pragma once
// The answer of one page call. However many code paths try, the page gets
// one answer: the first resolve or reject is sent, later ones are dropped.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "framework/outbox.h"

namespace launcher::fw {

class PageAnswer {
 public:
  PageAnswer(std::shared_ptr<Outbox> outbox, std::uint64_t call_id) : outbox_(std::move(outbox)), call_id_(call_id) {}
  // value_json is one JSON text; an invalid one reaches the page as a rejection.
  void resolve(std::string value_json) {
    if (!answered_.exchange(true)) outbox_->resolve(call_id_, value_json);
  }
  // The page reads text as the call's failure.
  void reject(std::string text) {
    if (!answered_.exchange(true)) outbox_->reject(call_id_, text);
  }
  bool answered() const { return answered_.load(); }

 private:
  std::shared_ptr<Outbox> outbox_;
  std::uint64_t call_id_;
  std::atomic<bool> answered_{false};
};

}  // namespace launcher::fw
