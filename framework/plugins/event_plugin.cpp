// The event plugin: the page's listeners and its events, all in the one web view.
#include <cstdint>
#include <string>

#include "framework/args.h"
#include "framework/event_hub.h"
#include "framework/plugins/builtin_plugins.h"
#include "framework/plugins/command_plugin.h"

namespace launcher::fw {
namespace {

using nlohmann::json;

class EventPlugin final : public CommandPlugin {
 public:
  EventPlugin() : CommandPlugin("event") {
    // Answers with whatever the event hub's listen returns for the validated name and handler.
    command("listen", [](App& app, PluginCall& call) -> Result<json> {
      auto event = checked_event(call);
      if (!event) return fail(event.error());
      auto handler = required_arg<std::uint64_t>(call.args, "handler", call.command);
      if (!handler) return fail(handler.error());
      return app.events().listen(*event, *handler);
    });
    command("unlisten", [](App& app, PluginCall& call) -> Result<json> {
      auto event = checked_event(call);
      if (!event) return fail(event.error());
      // The id comes from the "eventId" argument, not from "id".
      auto id = required_arg<std::uint64_t>(call.args, "eventId", call.command);
      if (!id) return fail(id.error());
      app.events().unlisten(*event, *id);
      return nullptr;
    });
    command("emit", [](App& app, PluginCall& call) -> Result<json> {
      auto event = checked_event(call);
      if (!event) return fail(event.error());
      // A missing payload becomes JSON null, so listeners receive the text "null"; any payload is
      // handed over as serialized JSON text.
      app.events().emit(*event, call.args.value("payload", json()).dump());
      return nullptr;
    });
    command("emit_to", [](App& app, PluginCall& call) -> Result<json> {
      auto event = checked_event(call);
      if (!event) return fail(event.error());
      // Every listener lives in the one web view, labelled like its window.
      const json target = call.args.value("target", json());
      const std::string label = target.is_object() ? target.value("label", std::string()) : std::string();
      const std::string kind = target.is_object() ? target.value("kind", std::string("Any")) : std::string("Any");
      // A target that is not an object, or has no "kind", counts as "Any" and reaches every
      // listener. For example, {"kind":"WebviewWindow","label":"other"} is emitted only when
      // "other" matches the web view's or the window's label; otherwise the event is dropped and
      // the call still answers null.
      if (kind == "Any" || label == app.backend().webview_label() || label == app.backend().window_label()) {
        app.events().emit(*event, call.args.value("payload", json()).dump());
      }
      return nullptr;
    });
  }

 private:
  // A missing or mistyped "event" passes its own error through; a present name that fails
  // is_valid_event_name gets the fixed message below.
  static Result<std::string> checked_event(const PluginCall& call) {
    auto event = required_arg<std::string>(call.args, "event", call.command);
    if (!event) return event;
    if (!is_valid_event_name(*event)) {
      return fail("Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.");
    }
    return event;
  }
};

}  // namespace

std::unique_ptr<Plugin> event_plugin() { return std::make_unique<EventPlugin>(); }

}  // namespace launcher::fw
