#pragma once
// The key-value settings store: JSON objects kept in memory and in files of
// the application-data folder, saved a short while after the last change.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "framework/scheduler.h"

namespace launcher::fw {

inline constexpr std::chrono::milliseconds DEFAULT_AUTO_SAVE_DELAY{100};
// A settings file is a few hundred bytes; a larger one is not read at all.
inline constexpr std::uint64_t MAX_STORE_FILE_BYTES = 1024 * 1024;

struct StoreOptions {
  std::optional<std::chrono::milliseconds> auto_save = DEFAULT_AUTO_SAVE_DELAY;  // none: no auto-save
  nlohmann::json defaults = nlohmann::json::object();
};

// Reads the page's options object: "autoSave" (true, false or a delay in
// milliseconds) and "defaults" (an object). Missing members keep their default.
Result<StoreOptions> parse_store_options(const nlohmann::json& options);

// The file text of a store: two-space indented JSON, "{}" when empty, no
// newline at the end.
std::string store_file_text(const nlohmann::json& values);

// A relative name resolved against the store folder. Absolute names and names
// that climb out of the folder are refused.
Result<std::filesystem::path> resolve_store_path(const std::filesystem::path& folder, std::string_view name);

class Store : public std::enable_shared_from_this<Store> {
 public:
  // Opens the store at path: defaults first, then every member of the file
  // when it holds a JSON object. A missing, unreadable or malformed file gives
  // an empty store. Only a regular file of at most MAX_STORE_FILE_BYTES is
  // read; opening never waits on a FIFO or a device.
  static std::shared_ptr<Store> open(std::filesystem::path path, StoreOptions options, Scheduler& scheduler);
  ~Store();

  const std::filesystem::path& path() const { return path_; }

  std::optional<nlohmann::json> get(std::string_view key) const;
  void set(std::string key, nlohmann::json value);
  bool has(std::string_view key) const;
  bool erase(std::string_view key);
  void clear();
  void reset();  // back to the defaults
  nlohmann::json keys() const;
  nlohmann::json values() const;
  nlohmann::json entries() const;
  std::size_t length() const;
  // Reads the file again; on a missing, unreadable or malformed file the store keeps its values.
  Status reload();
  // Writes the whole store now, cancelling a pending auto-save. A file that
  // exists but could not be read is never written over: it may hold what the
  // player cannot get back, so the save fails and the values stay in memory.
  Status save();

 private:
  Store(std::filesystem::path path, StoreOptions options, Scheduler& scheduler);
  void changed();

  std::filesystem::path path_;
  StoreOptions options_;
  Scheduler& scheduler_;
  mutable std::mutex mutex_;
  nlohmann::json values_ = nlohmann::json::object();
  std::optional<Scheduler::Id> pending_save_;
  std::optional<std::string> unreadable_;  // why the file in place could not be read
  std::mutex save_mutex_;                  // one write of the file at a time
};

// The process-wide table of open stores, one per resolved path.
class StoreRegistry {
 public:
  explicit StoreRegistry(Scheduler& scheduler) : scheduler_(scheduler) {}

  // The store of path: the one already open, or a new one with these options.
  // Opening a new one reads its file, so callers on the main loop call this
  // from another thread.
  std::shared_ptr<Store> load(const std::filesystem::path& path, const StoreOptions& options);
  std::shared_ptr<Store> find(const std::filesystem::path& path) const;
  void forget(const std::filesystem::path& path);
  // Saves every store opened in this run; failures are written to standard
  // error, and one store's failure never keeps the others from being saved.
  void save_all();

 private:
  Scheduler& scheduler_;
  mutable std::mutex mutex_;
  std::map<std::filesystem::path, std::shared_ptr<Store>> stores_;
};

}  // namespace launcher::fw
