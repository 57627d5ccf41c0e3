// The plugins start-up registers besides the store and the updater: opener, process, dialog.
#include <fmt/format.h>

#include "framework/args.h"
#include "framework/opener_scope.h"
#include "framework/page_script.h"
#include "framework/plugins/command_plugin.h"
#include "platform/system.h"

namespace launcher::fw {
namespace {

using nlohmann::json;

// Null when the grant lists no scope for the plugin.
const Scope* plugin_scope(App& app, std::string_view plugin) {
  const auto& scopes = app.context().authority.grant.plugin_scopes;
  auto it = scopes.find(plugin);
  return it == scopes.end() ? nullptr : &it->second;
}

// The scope of the first kept grant entry that names one.
const Scope* command_scope(App& app, const PluginCall& call) {
  const auto& scopes = app.context().authority.grant.per_command_scopes;
  // Entries are tried in their order; an entry without a scope id, or whose id has no matching
  // scope, is skipped.
  for (const auto* entry : call.entries) {
    if (!entry->scope_id) continue;
    if (auto it = scopes.find(*entry->scope_id); it != scopes.end()) return &it->second;
  }
  return nullptr;
}

class OpenerPlugin final : public CommandPlugin {
 public:
  OpenerPlugin() : CommandPlugin("opener") {
    command("open_url", [](App& app, PluginCall& call) -> Result<json> {
      auto url = required_arg<std::string>(call.args, "url", call.command);
      if (!url) return fail(url.error());
      auto with = optional_arg<std::string>(call.args, "with", call.command);
      if (!with) return fail(with.error());
      const auto with_view = *with ? std::optional<std::string_view>(**with) : std::nullopt;
      // Both the call's own scope and the plugin-wide one, either possibly null, go to
      // open_url_refusal, and any refusal text it returns becomes the call's error.
      if (auto refusal = open_url_refusal(command_scope(app, call), plugin_scope(app, "opener"), *url, with_view)) {
        return fail(*refusal);
      }
      // Opening with a named program is never admitted by this launcher's scope; the
      // system's default handler is the only way out, and no shell is involved.
      if (*with) return fail(fmt::format("Not allowed to open url {} with {}", *url, **with));
      // Reached only without "with", so the URL goes to the backend's default handler.
      if (auto opened = app.backend().open_uri(*url); !opened) return fail(opened.error());
      return nullptr;
    });
    command("reveal_item_in_dir", [](App& app, PluginCall& call) -> Result<json> {
      std::vector<std::string> paths;
      // A readable "paths" array wins. When it is absent or cannot be read, a single "path" is
      // required, and its error is the one reported.
      if (auto many = optional_arg<std::vector<std::string>>(call.args, "paths", call.command); many && *many) {
        paths = std::move(**many);
      } else if (auto one = required_arg<std::string>(call.args, "path", call.command); one) {
        paths.push_back(std::move(*one));
      } else {
        return fail(one.error());
      }
      for (const auto& path : paths) {
        // Every path is checked before anything is revealed, and an error while checking counts as
        // missing, so one bad path stops the whole call.
        std::error_code ec;
        if (!std::filesystem::exists(path, ec)) return fail(fmt::format("Failed to reveal {}: no such file", path));
      }
      if (auto shown = app.backend().reveal_items(paths); !shown) return fail(shown.error());
      return nullptr;
    });
  }
  // Adds the opener's link script to the page.
  std::vector<std::string> page_scripts() const override { return {std::string(OPENER_LINK_SCRIPT)}; }
};

class ProcessPlugin final : public CommandPlugin {
 public:
  ProcessPlugin() : CommandPlugin("process") {
    command("exit", [](App& app, PluginCall& call) -> Result<json> {
      // Without "code" the app exits with 0.
      auto code = optional_arg<int>(call.args, "code", call.command);
      if (!code) return fail(code.error());
      app.exit(code->value_or(0));
      return answered_later();  // the page is gone
    });
    command("restart", [](App& app, PluginCall&) -> Result<json> {
      // Saved before the process image is replaced; when that fails the
      // launcher goes on, and its normal exit still saves every store.
      app.stores().save_all();
      // Only a failed restart comes back here, so the call answers with its error.
      auto restarted = sys::restart_self();
      return fail(restarted.error());
    });
  }
};

// Gives "kind" as the caller sent it, or "info" when absent; where it is used, a non-string kind
// is replaced by "info".
json message_kind_default(const json& args) { return args.value("kind", json("info")); }

class DialogPlugin final : public CommandPlugin {
 public:
  DialogPlugin() : CommandPlugin("dialog") {
    command("message", [](App& app, PluginCall& call) -> Result<json> {
      // Shows one button, and the answer is always null however the dialog ends.
      return ask(app, call, {call.args.value("okLabel", std::string("Ok"))},
                 [](std::optional<std::size_t>) { return json(nullptr); });
    });
    command("ask", [](App& app, PluginCall& call) -> Result<json> {
      // Button 1 is "Yes", so pressing it answers true, while pressing "No" or closing the dialog
      // without a press (nullopt) answers false.
      return ask(app, call,
                 {call.args.value("noLabel", std::string("No")), call.args.value("yesLabel", std::string("Yes"))},
                 [](std::optional<std::size_t> pressed) { return json(pressed == std::size_t{1}); });
    });
    command("confirm", [](App& app, PluginCall& call) -> Result<json> {
      // Follows the same rule as ask: only button 1, "Ok", answers true.
      return ask(app, call,
                 {call.args.value("cancelLabel", std::string("Cancel")), call.args.value("okLabel", std::string("Ok"))},
                 [](std::optional<std::size_t> pressed) { return json(pressed == std::size_t{1}); });
    });
    command("open", [](App& app, PluginCall& call) -> Result<json> { return pick(app, call, false); });
    command("save", [](App& app, PluginCall& call) -> Result<json> { return pick(app, call, true); });
  }

 private:
  static Result<json> ask(App& app, PluginCall& call, std::vector<std::string> buttons,
                          json (*answer)(std::optional<std::size_t>)) {
    const auto& a = call.args;
    auto message = required_arg<std::string>(a, "message", call.command);
    if (!message) return fail(message.error());
    MessageDialog dialog{a.value("title", std::string()), *message,
                         message_kind_default(a).is_string() ? message_kind_default(a).get<std::string>() : "info",
                         std::move(buttons)};
    // The reply is kept in the callback and resolved when the user ends the dialog, so the call is
    // answered later.
    app.backend().show_message(std::move(dialog), [reply = call.reply, answer](std::optional<std::size_t> pressed) {
      reply->resolve(answer(pressed).dump());
    });
    return answered_later();
  }

  static Result<json> pick(App& app, PluginCall& call, bool save) {
    // Settings are read from "options" when present, otherwise from the arguments themselves, so
    // both shapes work.
    const json options = call.args.value("options", call.args);
    FileDialog dialog;
    dialog.save = save;
    // A save dialog never picks directories or several files, whatever the options say.
    dialog.directory = !save && options.value("directory", false);
    dialog.multiple = !save && options.value("multiple", false);
    dialog.title = options.value("title", std::string());
    // A non-string "defaultPath" is ignored.
    if (auto path = options.find("defaultPath"); path != options.end() && path->is_string()) {
      dialog.default_path = path->get<std::string>();
    }
    if (auto filters = options.find("filters"); filters != options.end() && filters->is_array()) {
      for (const auto& f : *filters) {
        // A filter that is not an object is skipped; a missing name or extension list becomes
        // empty.
        if (!f.is_object()) continue;
        dialog.filters.push_back({f.value("name", std::string()), f.value("extensions", std::vector<std::string>())});
      }
    }
    // Copied before the dialog is moved into the backend.
    const bool multiple = dialog.multiple;
    app.backend().show_file_dialog(std::move(dialog), [reply = call.reply, multiple](std::vector<std::string> chosen) {
      // Cancelling gives null, a multiple pick gives an array of paths, and any other pick gives
      // the first path as a string.
      if (chosen.empty()) {
        reply->resolve("null");
      } else if (multiple) {
        reply->resolve(json(chosen).dump());
      } else {
        reply->resolve(json(chosen.front()).dump());
      }
    });
    return answered_later();
  }
};

}  // namespace

std::unique_ptr<Plugin> opener_plugin() { return std::make_unique<OpenerPlugin>(); }
std::unique_ptr<Plugin> process_plugin() { return std::make_unique<ProcessPlugin>(); }
std::unique_ptr<Plugin> dialog_plugin() { return std::make_unique<DialogPlugin>(); }

}  // namespace launcher::fw
