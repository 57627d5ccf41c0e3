/*
 * Connects the page's bridge messages to the permission check and then to a plugin or to the
 * program's own command handler, answering each call through a PageAnswer that posts through the
 * shared Outbox. The constructor builds that Outbox on the backend's main-loop and script calls.
 * It adds the builder's plugins after the built-in ones and turns the cross-origin addresses into
 * the CORS allow-list and the policy sent with every asset. start and shutdown run the plugins'
 * hooks; shutdown is guarded so its hooks and the store save run once. ResourceTable hands out
 * rising numeric ids for page-held resources under a mutex.
 */
#include "framework/app.h"

#include <fmt/format.h>
#include <cstdio>
#include <exception>

#include "framework/page_script.h"
#include "framework/user_dirs.h"
#include "framework/web_policy.h"

namespace launcher::fw {
namespace {

std::string json_text(const nlohmann::json& value) {
  // No indentation; the replace handler substitutes invalid UTF-8 in strings instead of throwing,
  // so resolving a value never fails on its encoding.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

void PluginCall::resolve(const nlohmann::json& value) const { reply->resolve(json_text(value)); }
void PluginCall::reject(std::string text) const { reply->reject(std::move(text)); }

std::uint32_t ResourceTable::add(std::shared_ptr<Resource> resource) {
  std::lock_guard lock(mutex_);
  // Ids start at 1 and rise by one with each add.
  const auto rid = next_++;
  resources_.emplace(rid, std::move(resource));
  return rid;
}

std::shared_ptr<Resource> ResourceTable::get(std::uint32_t rid) const {
  std::lock_guard lock(mutex_);
  auto it = resources_.find(rid);
  return it == resources_.end() ? nullptr : it->second;
}

bool ResourceTable::close(std::uint32_t rid) {
  // The resource is taken out under the lock and closed after the lock is released, so a slow
  // close, or one that uses the table, does not hold the mutex.
  std::shared_ptr<Resource> resource;
  {
    std::lock_guard lock(mutex_);
    auto it = resources_.find(rid);
    if (it == resources_.end()) return false;
    resource = std::move(it->second);
    resources_.erase(it);
  }
  resource->close();
  return true;
}

App::App(Builder builder, AppContext context, Backend& backend)
    : context_(std::move(context)),
      backend_(backend),
      plugins_(builtin_plugins()),
      handler_(std::move(builder.handler_)),
      outbox_(std::make_shared<Outbox>([this](std::function<void()> job) { backend_.run_on_main(std::move(job)); },
                                       [this](std::string script) { backend_.evaluate_script(std::move(script)); })),
      events_(std::make_shared<EventHub>(outbox_)),
      bridge_key_(new_bridge_key()) {
  // Built-in plugins come first and dispatch_plugin takes the first name match, so a builder
  // plugin sharing a built-in's name is never reached.
  for (auto& plugin : builder.plugins_) plugins_.push_back(std::move(plugin));
  for (const auto& url : builder.cross_origin_urls_) {
    // An address that gives no pattern is logged and left out; the others still go in.
    if (auto pattern = cross_origin_pattern(url)) {
      cross_origin_patterns_.push_back(std::move(*pattern));
    } else {
      std::fprintf(stderr, "web view: no cross-origin reads from \"%s\": not an http or https address\n", url.c_str());
    }
  }
  // The allow-list admits every port of a host; the policy keeps the page's reads to the admitted port.
  if (auto policy = connect_policy(builder.cross_origin_urls_)) {
    content_security_policy_ = std::move(*policy);
  } else {
    // content_security_policy_ stays empty here, and serve_asset then sends no
    // Content-Security-Policy header.
    std::fprintf(
        stderr, "web view: the page may read every port of the admitted hosts: an IPv6 address has no policy source\n");
  }
}

App::~App() = default;

const AppWindowConfig& App::main_window() const {
  static const AppWindowConfig none{};
  // With no configured window a static default config is returned, so callers always get a valid
  // reference.
  return context_.app_windows.empty() ? none : context_.app_windows.front();
}

Result<std::filesystem::path> App::data_dir() const { return app_data_dir(context_.identity.identifier); }
Result<std::filesystem::path> App::local_data_dir() const { return app_local_data_dir(context_.identity.identifier); }

std::string App::page_script() const {
  // The bridge script comes first, then each plugin's scripts in plugin order, each after a
  // newline.
  std::string script = bridge_script(bridge_key_, backend_.post_message_script(MESSAGE_HANDLER_NAME));
  for (const auto& plugin : plugins_) {
    for (const auto& extra : plugin->page_scripts()) {
      script += '\n';
      script += extra;
    }
  }
  return script;
}

void App::handle_page_message(std::string_view text) {
  // Exceptions are off, so bad JSON gives a discarded value; the answer is addressed by id, so a
  // message without an unsigned id cannot be answered and is only logged.
  const auto message = nlohmann::json::parse(text, nullptr, false);
  if (message.is_discarded() || !message.is_object() || !message.contains("id") ||
      !message["id"].is_number_unsigned()) {
    std::fprintf(stderr, "bridge: ignored a malformed page message\n");
    return;
  }
  // Answering a refused message could settle a call of the launcher's own
  // page with the same id, so it gets no answer at all.
  const auto key = message.find("key");
  if (key == message.end() || !key->is_string() || key->get_ref<const std::string&>() != bridge_key_) {
    std::fprintf(stderr, "bridge: refused a message from a frame outside the launcher's page\n");
    return;
  }
  const auto id = message["id"].get<std::uint64_t>();
  // From here every refusal goes back to the page as a rejection of this id.
  auto reply = std::make_shared<PageAnswer>(outbox_, id);
  const auto cmd = message.find("cmd");
  if (cmd == message.end() || !cmd->is_string()) {
    reply->reject("the call names no command");
    return;
  }
  const std::string name = cmd->get<std::string>();
  // A missing or null "args" becomes an empty object; other values pass through unchanged.
  nlohmann::json args = message.value("args", nlohmann::json::object());
  if (args.is_null()) args = nlohmann::json::object();

  const std::string window_label = backend_.window_label();
  const std::string webview_label = backend_.webview_label();
  const std::string page_url = backend_.page_url();
  // The origin comes from the backend, not from anything in the message.
  auto admission = admit(context_.authority.grant, name, CallOrigin{window_label, webview_label, page_url});
  if (!admission.admitted) {
    reply->reject(admission.refusal);
    return;
  }
  // The program's own commands need no grant, but only the launcher's page may call them.
  if (!is_local_page(page_url) && !parse_plugin_name(name)) {
    std::fprintf(stderr, "bridge: refused %s from a page outside the launcher\n", name.c_str());
    reply->reject(fmt::format("Command {} not allowed on this page", name));
    return;
  }

  // Only exceptions thrown while the plugin or handler runs become a rejection with their text;
  // failures reported later are not caught here.
  try {
    if (auto plugin_name = parse_plugin_name(name)) {
      PluginCall call{name,
                      std::move(plugin_name->plugin),
                      std::move(plugin_name->command),
                      std::move(args),
                      reply,
                      window_label,
                      webview_label,
                      std::move(admission.entries)};
      dispatch_plugin(call);
      return;
    }
    // No handler set counts the same as an unknown name.
    const bool known = handler_ && handler_(CommandCall{name, std::move(args), reply, events_});
    if (!known) reply->reject(fmt::format("Command {} not found", name));
  } catch (const std::exception& error) {
    reply->reject(error.what());
  }
}

AssetResponse App::answer_asset_request(std::string_view uri) const {
  return serve_asset(context_.assets.get(), uri, content_security_policy_);
}

bool App::allow_navigation(std::string_view url, bool new_window) const {
  // The page never leaves itself and opens no window; addresses for the
  // browser go through the opener plugin, which checks its scope.
  if (!new_window && may_navigate(url)) return true;
  std::fprintf(stderr, "web view: refused to open %.*s: the launcher shows only its own page\n",
               static_cast<int>(url.size()), url.data());
  return false;
}

void App::dispatch_plugin(PluginCall& call) {
  if (call.name == CHANNEL_DATA_COMMAND) {
    // Channel messages are pushed to the page as they are sent, so nothing is ever left to pull.
    call.resolve(nlohmann::json::array());
    return;
  }
  for (auto& plugin : plugins_) {
    // The first plugin with a matching name handles the call.
    if (plugin->name() == call.plugin) {
      plugin->handle(*this, call);
      return;
    }
  }
  call.reject(fmt::format("plugin {} not found", call.plugin));
}

void App::start() {
  for (auto& plugin : plugins_) plugin->on_start(*this);
}

void App::shutdown() {
  // A second call, from exit and then the loop's end, does nothing.
  if (shut_down_) return;
  shut_down_ = true;
  for (auto& plugin : plugins_) plugin->on_exit(*this);
  // Stores are saved after every on_exit, so writes made in those hooks are included.
  stores_.save_all();
}

void App::exit(int exit_code) {
  // Shutdown runs before the loop is asked to quit, so the stores are saved before the window goes
  // away.
  shutdown();
  backend_.quit(exit_code);
}

}  // namespace launcher::fw
