/*
 * Opens key-value stores for the page and lends them out by resource id. load resolves the name
 * under the app's data folder and answers the id of an already open path at once. Otherwise it
 * queues the reply under the path, and only the first queued load schedules the read. A successful
 * read reaches opened(); an exception rejects every waiting reply. The other store commands find
 * the StoreResource by "rid" and run one operation on it. Closing a resource saves it, then drops
 * its path from the open table and from the app's store registry, so a later load opens it afresh.
 */
#include <fmt/format.h>

#include <chrono>
#include <exception>
#include <map>
#include <memory>
#include <vector>

#include "framework/args.h"
#include "framework/plugins/command_plugin.h"

namespace launcher::fw {
namespace {

using nlohmann::json;

// A store as the page holds it: by resource id.
class StoreResource final : public Resource {
 public:
  StoreResource(std::shared_ptr<Store> opened, std::function<void()> on_close)
      : store(std::move(opened)), on_close_(std::move(on_close)) {}
  // A failed save is only reported on stderr; the close still goes on and the on-close step runs.
  void close() override {
    if (auto saved = store->save(); !saved)
      std::fprintf(stderr, "store: save on close failed: %s\n", saved.error().c_str());
    on_close_();
  }
  std::shared_ptr<Store> store;

 private:
  std::function<void()> on_close_;
};

class StorePlugin final : public CommandPlugin {
 public:
  StorePlugin() : CommandPlugin("store") {
    command("load", [this](App& app, PluginCall& call) -> Result<json> {
      auto path = resolved_path(app, call);
      if (!path) return fail(path.error());
      // Options are checked before the lock is taken, so a bad option fails even when the path is
      // already open.
      auto options = parse_store_options(call.args.value("options", json()));
      if (!options) return fail(options.error());
      std::lock_guard lock(mutex_);
      // A second load of one path answers the store already open.
      if (auto open = rids_.find(*path); open != rids_.end()) return open->second;
      // Or waits with the first for its file to be read.
      auto [waiting, first] = opening_.try_emplace(*path);
      waiting->second.push_back(call.reply);
      // Only the first waiting load of a path schedules the read; later loads just join the list
      // and wait for the same result.
      if (!first) return answered_later();
      // The file is read on the store's timer thread: the main loop never waits on the disk.
      app.scheduler().after(std::chrono::milliseconds(0), [this, &app, path = *path, options = *options] {
        try {
          opened(app, path, app.stores().load(path, options));
        } catch (const std::exception& error) {
          // A failed read leaves neither an open entry nor a waiting list, so the next load of the
          // path tries again.
          for (const auto& reply : take_waiting(path))
            reply->reject(std::string("Failed to open the store: ") + error.what());
        }
      });
      return answered_later();
    });
    command("get_store", [this](App& app, PluginCall& call) -> Result<json> {
      auto path = resolved_path(app, call);
      if (!path) return fail(path.error());
      std::lock_guard lock(mutex_);
      auto open = rids_.find(*path);
      // Answers null for a path that is not open; this command never opens one.
      if (open == rids_.end()) return nullptr;
      return open->second;
    });
    on_store("get", [](Store& store, PluginCall& call) -> Result<json> {
      auto key = required_arg<std::string>(call.args, "key", call.command);
      if (!key) return fail(key.error());
      auto value = store.get(*key);
      // Answers [value, found]: a missing key gives [null, false], while a key holding null gives
      // [null, true].
      return json::array({value ? *value : json(), value.has_value()});
    });
    on_store("set", [](Store& store, PluginCall& call) -> Result<json> {
      auto key = required_arg<std::string>(call.args, "key", call.command);
      if (!key) return fail(key.error());
      // A missing "value" stores null.
      store.set(*key, call.args.value("value", json()));
      return nullptr;
    });
    on_store("has", [](Store& store, PluginCall& call) -> Result<json> {
      auto key = required_arg<std::string>(call.args, "key", call.command);
      if (!key) return fail(key.error());
      return store.has(*key);
    });
    on_store("delete", [](Store& store, PluginCall& call) -> Result<json> {
      auto key = required_arg<std::string>(call.args, "key", call.command);
      if (!key) return fail(key.error());
      return store.erase(*key);
    });
    on_store("clear", [](Store& store, PluginCall&) -> Result<json> {
      store.clear();
      return nullptr;
    });
    on_store("reset", [](Store& store, PluginCall&) -> Result<json> {
      store.reset();
      return nullptr;
    });
    on_store("keys", [](Store& store, PluginCall&) -> Result<json> { return store.keys(); });
    on_store("values", [](Store& store, PluginCall&) -> Result<json> { return store.values(); });
    on_store("entries", [](Store& store, PluginCall&) -> Result<json> { return store.entries(); });
    on_store("length", [](Store& store, PluginCall&) -> Result<json> { return store.length(); });
    on_store("reload", [](Store& store, PluginCall&) -> Result<json> {
      if (auto loaded = store.reload(); !loaded) return fail(loaded.error());
      return nullptr;
    });
    on_store("save", [](Store& store, PluginCall&) -> Result<json> {
      if (auto saved = store.save(); !saved) return fail(saved.error());
      return nullptr;
    });
  }

 private:
  static Result<std::filesystem::path> resolved_path(App& app, const PluginCall& call) {
    auto name = required_arg<std::string>(call.args, "path", call.command);
    if (!name) return fail(name.error());
    // Store names are resolved inside the app data folder, so no store can be reached when that
    // folder is unknown.
    auto folder = app.data_dir();
    if (!folder) return fail(folder.error());
    return resolve_store_path(*folder, *name);
  }

  // Gives the store a resource id and answers every load that waited for it.
  void opened(App& app, const std::filesystem::path& path, std::shared_ptr<Store> store) {
    std::vector<std::shared_ptr<PageAnswer>> waiting;
    std::uint32_t rid = 0;
    {
      // Adding the resource, recording its id and taking the waiting replies all happen under one
      // lock, so a load arriving meanwhile sees the id instead of queueing. The replies are
      // answered after the lock is released.
      std::lock_guard lock(mutex_);
      // The close step takes mutex_ itself, so a store must not be closed by code that already
      // holds it.
      rid = app.resources().add(std::make_shared<StoreResource>(std::move(store), [this, &app, path] {
        std::lock_guard inner(mutex_);
        rids_.erase(path);
        app.stores().forget(path);
      }));
      rids_.emplace(path, rid);
      waiting = take_waiting_locked(path);
    }
    // Each waiting load receives the same id as JSON text.
    for (const auto& reply : waiting) reply->resolve(json(rid).dump());
  }

  std::vector<std::shared_ptr<PageAnswer>> take_waiting(const std::filesystem::path& path) {
    std::lock_guard lock(mutex_);
    return take_waiting_locked(path);
  }

  // Callers must already hold mutex_; an unknown path gives an empty list.
  std::vector<std::shared_ptr<PageAnswer>> take_waiting_locked(const std::filesystem::path& path) {
    auto it = opening_.find(path);
    if (it == opening_.end()) return {};
    auto waiting = std::move(it->second);
    opening_.erase(it);
    return waiting;
  }

  // Wraps an operation so it receives the store behind "rid"; an id that yields no StoreResource
  // fails before the operation runs.
  void on_store(std::string name, Result<json> (*body)(Store&, PluginCall&)) {
    command(std::move(name), [body](App& app, PluginCall& call) -> Result<json> {
      auto rid = required_arg<std::uint32_t>(call.args, "rid", call.command);
      if (!rid) return fail(rid.error());
      auto resource = app.resources().get_as<StoreResource>(*rid);
      if (!resource) return fail(fmt::format("resource id {} is invalid", *rid));
      return body(*resource->store, call);
    });
  }

  std::mutex mutex_;
  // Maps the path of each open store to its resource id; an entry exists only between opened() and
  // that resource's close.
  std::map<std::filesystem::path, std::uint32_t> rids_;
  std::map<std::filesystem::path, std::vector<std::shared_ptr<PageAnswer>>> opening_;  // loads waiting for the file
};

}  // namespace

std::unique_ptr<Plugin> store_plugin() { return std::make_unique<StorePlugin>(); }

}  // namespace launcher::fw
