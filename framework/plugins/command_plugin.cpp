/*
 * Runs a plugin call through the body registered under its command name. A failed Result rejects
 * the call and a value resolves it. The discarded JSON value from answered_later() means the body
 * answers through the call itself, so handle sends nothing more. A separate plugin type rejects
 * every call outright.
 */
#include "framework/plugins/command_plugin.h"

#include <fmt/format.h>

namespace launcher::fw {
namespace {

// A value no body produces by itself: a discarded JSON value.
const nlohmann::json ANSWERED_LATER(nlohmann::json::value_t::discarded);

class UnsupportedPlugin final : public Plugin {
 public:
  explicit UnsupportedPlugin(std::string name) : name_(std::move(name)) {}
  std::string_view name() const override { return name_; }
  void handle(App&, PluginCall& call) override {
    call.reject(fmt::format("{} is not supported by this launcher", call.name));
  }

 private:
  std::string name_;
};

}  // namespace

const nlohmann::json& answered_later() { return ANSWERED_LATER; }
bool is_answered_later(const nlohmann::json& value) { return value.is_discarded(); }

void CommandPlugin::handle(App& app, PluginCall& call) {
  // The lookup uses the command alone, while the rejection text names the call's full name.
  auto it = commands_.find(call.command);
  if (it == commands_.end()) {
    call.reject(fmt::format("{} is not supported by this launcher", call.name));
    return;
  }
  auto result = it->second(app, call);
  if (!result) {
    call.reject(result.error());
  } else if (!is_answered_later(*result)) {
    call.resolve(*result);
  }
}

std::unique_ptr<Plugin> unsupported_plugin(std::string name) {
  return std::make_unique<UnsupportedPlugin>(std::move(name));
}

}  // namespace launcher::fw
