#pragma once
// The running application: the context, the toolkit backend, the plugins and
// the command bridge between them and the page.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "framework/admission.h"
#include "framework/backend.h"
#include "framework/command_call.h"
#include "framework/context.h"
#include "framework/event_hub.h"
#include "framework/outbox.h"
#include "framework/page_answer.h"
#include "framework/scheduler.h"
#include "framework/store.h"

namespace launcher::fw {

inline constexpr std::string_view FRAMEWORK_VERSION = "1.0.0";

class App;

// One admitted call of a plugin command.
struct PluginCall {
  std::string name;  // the full name, "plugin:<plugin>|<command>"
  std::string plugin;
  std::string command;
  nlohmann::json args;
  std::shared_ptr<PageAnswer> reply;
  std::string window_label;
  std::string webview_label;
  std::vector<const GrantedCommand*> entries;

  void resolve(const nlohmann::json& value) const;
  void reject(std::string text) const;
};

class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual std::string_view name() const = 0;
  // Scripts placed in every page before the page's own scripts run.
  virtual std::vector<std::string> page_scripts() const { return {}; }
  virtual void handle(App& app, PluginCall& call) = 0;
  // Called once when the window and its page have been made.
  virtual void on_start(App&) {}
  // Called once when the application ends normally.
  virtual void on_exit(App&) {}
};

class Builder {
 public:
  static Builder with_defaults() { return Builder(); }
  Builder& plugin(std::unique_ptr<Plugin> plugin) {
    plugins_.push_back(std::move(plugin));
    return *this;
  }
  // The program's own commands: every page call whose name has no "plugin:".
  Builder& invoke_handler(CommandHandler handler) {
    handler_ = std::move(handler);
    return *this;
  }
  // Lets the page read answers from the origin of url (an http or https
  // address) although they come from another origin than the page's.
  Builder& allow_cross_origin_reads(std::string url) {
    cross_origin_urls_.push_back(std::move(url));
    return *this;
  }

 private:
  friend class App;
  std::vector<std::unique_ptr<Plugin>> plugins_;
  CommandHandler handler_;
  std::vector<std::string> cross_origin_urls_;
};

// Something a page holds by a numeric id (stores, update handles).
class Resource {
 public:
  virtual ~Resource() = default;
  virtual void close() {}
};

class ResourceTable {
 public:
  std::uint32_t add(std::shared_ptr<Resource> resource);
  std::shared_ptr<Resource> get(std::uint32_t rid) const;
  template <class T>
  std::shared_ptr<T> get_as(std::uint32_t rid) const {
    return std::dynamic_pointer_cast<T>(get(rid));
  }
  // Removes and closes it; false when no resource has this id.
  bool close(std::uint32_t rid);

 private:
  mutable std::mutex mutex_;
  std::map<std::uint32_t, std::shared_ptr<Resource>> resources_;
  std::uint32_t next_ = 1;
};

class App final : public PageHost {
 public:
  App(Builder builder, AppContext context, Backend& backend);
  ~App() override;
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  const AppContext& context() const { return context_; }
  const AppWindowConfig& main_window() const;
  Backend& backend() { return backend_; }
  Scheduler& scheduler() { return scheduler_; }
  StoreRegistry& stores() { return stores_; }
  ResourceTable& resources() { return resources_; }
  EventHub& events() { return *events_; }
  Outbox& outbox() { return *outbox_; }
  // The events for code that emits from its own threads and may outlive a call.
  std::shared_ptr<EventHub> event_hub() const { return events_; }

  // The per-user folders named by the identifier.
  Result<std::filesystem::path> data_dir() const;
  Result<std::filesystem::path> local_data_dir() const;

  // The whole script placed at document start: the bridge, then the plugins' scripts.
  std::string page_script() const;
  // The secret the bridge script sends with every message: frames that did not
  // get the script (another site's frame in the page) cannot call anything.
  const std::string& bridge_key() const { return bridge_key_; }
  // The web view's CORS allow-list: one pattern per admitted origin.
  const std::vector<std::string>& cross_origin_patterns() const { return cross_origin_patterns_; }

  // One message of the page's bridge (main thread). A message without the
  // bridge key is dropped unanswered; while the web view shows another page, it is refused.
  void handle_page_message(std::string_view text) override;
  AssetResponse answer_asset_request(std::string_view uri) const override;
  bool allow_navigation(std::string_view url, bool new_window) const override;

  // Lets the plugins start; called once when the window is made.
  void start();

  // Saves the stores and lets the plugins finish; called once when the loop ends.
  void shutdown();

  // Ends the application with exit_code after a normal shutdown.
  void exit(int exit_code);

 private:
  void dispatch_plugin(PluginCall& call);

  AppContext context_;
  Backend& backend_;
  std::vector<std::unique_ptr<Plugin>> plugins_;
  CommandHandler handler_;
  TimerThread scheduler_;
  StoreRegistry stores_{scheduler_};
  ResourceTable resources_;
  std::shared_ptr<Outbox> outbox_;
  std::shared_ptr<EventHub> events_;
  std::string bridge_key_;
  std::vector<std::string> cross_origin_patterns_;
  std::string content_security_policy_;  // sent with every asset answer
  bool shut_down_ = false;
};

namespace updater {
class Transport;
}

// What the updater plugin works with; unset members take the running launcher's
// (its system, its executable, the "updates" folder in the local data folder).
struct UpdaterOptions {
  std::shared_ptr<updater::Transport> transport = {};  // none: every updater command is refused
  std::optional<std::string> target = {};              // "linux", "windows", "macos"
  std::optional<std::filesystem::path> executable = {};
  std::optional<std::filesystem::path> download_dir = {};
  std::optional<std::uint64_t> max_package_bytes = {};
  // Deadlines: the whole feed request, and the package's, base plus its size at the slowest accepted rate.
  std::optional<std::chrono::milliseconds> feed_deadline = {};
  std::optional<std::chrono::milliseconds> package_deadline_base = {};
  std::optional<std::uint64_t> package_min_bytes_per_second = {};
};

// The plugins start-up registers.
std::unique_ptr<Plugin> opener_plugin();
std::unique_ptr<Plugin> updater_plugin(UpdaterOptions options = {});
std::unique_ptr<Plugin> store_plugin();
std::unique_ptr<Plugin> process_plugin();
std::unique_ptr<Plugin> dialog_plugin();

// The framework's own plugins, present in every application.
std::vector<std::unique_ptr<Plugin>> builtin_plugins();

// Builds the application on the platform's toolkit and runs its main loop
// until the window closes; gives the exit status, or the toolkit's failure.
Result<int> run_application(Builder builder, AppContext context);

}  // namespace launcher::fw
