#pragma once
// A plugin as a table of named commands.
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "framework/app.h"

namespace launcher::fw {

// A command of a plugin: answers the call itself, or gives a value or a text.
using CommandBody = std::function<Result<nlohmann::json>(App&, PluginCall&)>;

class CommandPlugin : public Plugin {
 public:
  explicit CommandPlugin(std::string name) : name_(std::move(name)) {}
  std::string_view name() const override { return name_; }
  void handle(App& app, PluginCall& call) override;

 protected:
  // A body that answers the call itself, now or later, returns answered_later().
  void command(std::string name, CommandBody body) { commands_.emplace(std::move(name), std::move(body)); }

 private:
  std::string name_;
  std::map<std::string, CommandBody, std::less<>> commands_;
};

// Returned by a body that answers the call itself, now or later.
const nlohmann::json& answered_later();
bool is_answered_later(const nlohmann::json& value);

// A plugin whose every command is answered "<full name> is not supported by this launcher".
std::unique_ptr<Plugin> unsupported_plugin(std::string name);

}  // namespace launcher::fw
