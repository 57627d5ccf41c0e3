// The resources plugin: closes a resource the page holds by its id.
#include <fmt/format.h>

#include <cstdint>

#include "framework/args.h"
#include "framework/plugins/builtin_plugins.h"
#include "framework/plugins/command_plugin.h"

namespace launcher::fw {
namespace {

using nlohmann::json;

class ResourcesPlugin final : public CommandPlugin {
 public:
  ResourcesPlugin() : CommandPlugin("resources") {
    // Answers null when the registry reports the id closed; when close reports failure, the call
    // fails with the id's number in the message.
    command("close", [](App& app, PluginCall& call) -> Result<json> {
      // "rid" must fit an unsigned 32-bit integer.
      auto rid = required_arg<std::uint32_t>(call.args, "rid", call.command);
      if (!rid) return fail(rid.error());
      if (!app.resources().close(*rid)) return fail(fmt::format("resource id {} is invalid", *rid));
      return nullptr;
    });
  }
};

}  // namespace

std::unique_ptr<Plugin> resources_plugin() { return std::make_unique<ResourcesPlugin>(); }

}  // namespace launcher::fw
