// The app plugin: the identity's values, the framework's version and the app-level listeners.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "framework/args.h"
#include "framework/plugins/builtin_plugins.h"
#include "framework/plugins/command_plugin.h"

namespace launcher::fw {
namespace {

using nlohmann::json;

class AppPlugin final : public CommandPlugin {
 public:
  // Each of these commands answers with a plain value, so CommandPlugin::handle resolves it at
  // once; only the two listener commands read the call's arguments.
  AppPlugin() : CommandPlugin("app") {
    command("version", [](App& app, PluginCall&) -> Result<json> { return app.context().identity.version; });
    command("name", [](App& app, PluginCall&) -> Result<json> { return app.context().identity.product_name; });
    command("identifier", [](App& app, PluginCall&) -> Result<json> { return app.context().identity.identifier; });
    command("framework_version", [](App&, PluginCall&) -> Result<json> { return std::string(FRAMEWORK_VERSION); });
    // Not installed from a package.
    command("bundle_type", [](App&, PluginCall&) -> Result<json> { return nullptr; });
    // Both "event" and "handler" must be present with the right types before an id is handed out.
    // The id is the counter's value before the increment, so the first registration answers 1 and
    // the next answers 2.
    command("register_listener", [this](App&, PluginCall& call) -> Result<json> {
      auto event = required_arg<std::string>(call.args, "event", call.command);
      if (!event) return fail(event.error());
      auto handler = required_arg<std::uint64_t>(call.args, "handler", call.command);
      if (!handler) return fail(handler.error());
      std::lock_guard lock(mutex_);
      listeners_[next_] = *event;
      return next_++;
    });
    // Erasing an id that was never given out, or was already removed, changes nothing and still
    // answers null.
    command("remove_listener", [this](App&, PluginCall& call) -> Result<json> {
      auto id = required_arg<std::uint64_t>(call.args, "id", call.command);
      if (!id) return fail(id.error());
      std::lock_guard lock(mutex_);
      listeners_.erase(*id);
      return nullptr;
    });
  }

 private:
  // Guards listeners_ and next_ together, because the counter must advance under the same lock as
  // the insertion.
  std::mutex mutex_;
  std::map<std::uint64_t, std::string> listeners_;  // app-level events; this launcher emits none
  std::uint64_t next_ = 1;
};

}  // namespace

std::unique_ptr<Plugin> app_plugin() { return std::make_unique<AppPlugin>(); }

}  // namespace launcher::fw
