/*
 * Adapts the framework's command calls to the core's own call type. Each call's framework reply
 * and event hub are wrapped in a core CallReply and AppHandle that forward to them, and the
 * rebuilt call goes to invoke_handler. The core code therefore never sees a framework type. The
 * handler captures nothing, so every call builds its own pair of wrappers, and each wrapper shares
 * ownership of the framework object it forwards to.
 */
#include "program/core_commands.h"

#include <memory>
#include <string>
#include <utility>

#include "base/app_handle.h"
#include "dispatch/invoke_handler.h"

namespace launcher {
namespace {

class PageReply final : public CallReply {
 public:
  explicit PageReply(std::shared_ptr<fw::PageAnswer> answer) : answer_(std::move(answer)) {}
  void resolve(std::string value_json) override { answer_->resolve(std::move(value_json)); }
  void reject(std::string text) override { answer_->reject(std::move(text)); }

 private:
  std::shared_ptr<fw::PageAnswer> answer_;
};

class PageEvents final : public AppHandle {
 public:
  explicit PageEvents(std::shared_ptr<fw::EventHub> events) : events_(std::move(events)) {}
  void emit(std::string_view event, std::string payload_json) override { events_->emit(event, payload_json); }

 private:
  std::shared_ptr<fw::EventHub> events_;
};

}  // namespace

// Copies the core's name list into a new vector, keeping its order.
std::vector<std::string_view> core_command_names() { return {COMMAND_NAMES.begin(), COMMAND_NAMES.end()}; }

fw::CommandHandler core_command_handler() {
  return [](fw::CommandCall call) {
    // Name and args are moved out of the framework call, and the reply and events are moved into
    // their wrappers, so the framework call is left empty after this.
    return invoke_handler(CommandCall{std::move(call.name), std::move(call.args),
                                      std::make_shared<PageReply>(std::move(call.reply)),
                                      std::make_shared<PageEvents>(std::move(call.events))});
  };
}

}  // namespace launcher
