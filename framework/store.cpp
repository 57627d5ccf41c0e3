/*
 * Keeps each settings store as a JSON object in memory under a mutex and writes it to its file.
 * Opening and reload go through read_store_file. It tells a missing file, which simply loads
 * nothing, apart from one in place that cannot be read. The second case is remembered in
 * unreadable_, and save then refuses to write over that file. Every change calls changed, which
 * with auto-save on restarts a scheduled save on the Scheduler. StoreRegistry keeps one shared
 * store per path and saves them all at exit.
 */
#include "framework/store.h"

#include <cstdio>
#include <exception>
#include <span>
#include <system_error>

#include "framework/platform/os.h"
#include "platform/file_access.h"

namespace launcher::fw {
namespace {

// What opening a store found at its path.
struct StoreFile {
  std::optional<nlohmann::json> object;   // the file's members, when it holds a JSON object
  std::optional<std::string> unreadable;  // why a file in place could not be read
};

// True only when the path does not exist. Any other status failure, such as a permission error,
// yields file_type::none, so it counts as something in place.
bool nothing_at(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::status(path, ec).type() == std::filesystem::file_type::not_found;
}

StoreFile read_store_file(const std::filesystem::path& path) {
  // Opens without waiting and refuses a directory, a FIFO or a device.
  auto file = sys::InputFile::open(path);
  if (!file) {
    // A failed open where nothing exists gives an empty StoreFile, the same as a plain missing
    // file. Any other failure is kept as the reason the file is unreadable.
    if (nothing_at(path)) return {};
    return {std::nullopt, file.error()};
  }
  std::string text;
  std::byte buffer[64 * 1024];
  for (;;) {
    auto got = file->read(std::span(buffer));
    if (!got) return {std::nullopt, got.error()};
    if (*got == 0) break;
    // The check runs before appending, so the text never grows past the limit. A file of exactly 1
    // MiB is read, but one byte more is refused whole.
    if (text.size() + *got > MAX_STORE_FILE_BYTES) return {std::nullopt, "more than 1 MiB"};
    text.append(reinterpret_cast<const char*>(buffer), *got);
  }
  auto value = nlohmann::json::parse(text, nullptr, false);
  // Malformed text, or a JSON value that is not an object such as an array, gives an empty
  // StoreFile. That file is not marked unreadable, so a later save overwrites it.
  if (value.is_discarded() || !value.is_object()) return {};
  return {std::move(value), std::nullopt};
}

}  // namespace

Result<StoreOptions> parse_store_options(const nlohmann::json& options) {
  StoreOptions parsed;
  // Null options give the defaults: auto-save after DEFAULT_AUTO_SAVE_DELAY and an empty defaults
  // object.
  if (options.is_null()) return parsed;
  if (!options.is_object()) return fail("invalid store options: expected an object");
  if (auto auto_save = options.find("autoSave"); auto_save != options.end() && !auto_save->is_null()) {
    if (auto_save->is_boolean()) {
      // true picks the default delay and false turns auto-save off. A number such as 250 gives a
      // 250 ms delay, and 0 is accepted.
      parsed.auto_save = auto_save->get<bool>() ? std::optional(DEFAULT_AUTO_SAVE_DELAY) : std::nullopt;
    } else if (auto_save->is_number_integer() && auto_save->get<std::int64_t>() >= 0) {
      parsed.auto_save = std::chrono::milliseconds(auto_save->get<std::int64_t>());
    } else {
      return fail("invalid store options: autoSave must be a boolean or a number of milliseconds");
    }
  }
  if (auto defaults = options.find("defaults"); defaults != options.end() && !defaults->is_null()) {
    if (!defaults->is_object()) return fail("invalid store options: defaults must be an object");
    parsed.defaults = *defaults;
  }
  return parsed;
}

std::string store_file_text(const nlohmann::json& values) { return values.dump(2); }

Result<std::filesystem::path> resolve_store_path(const std::filesystem::path& folder, std::string_view name) {
  const std::filesystem::path relative{std::string(name)};
  // Only relative names with neither a root name nor a root directory pass. The root-name test
  // also catches prefixed names that are not absolute.
  if (name.empty() || relative.is_absolute() || relative.has_root_name() || relative.has_root_directory()) {
    return fail("Store path must be a file name inside the application data folder: " + std::string(name));
  }
  for (const auto& part : relative) {
    // Any ".." component is refused, even one that would stay inside, such as a/../b. Components
    // that are "." pass and are dropped by lexically_normal.
    if (part == "..") {
      return fail("Store path must be a file name inside the application data folder: " + std::string(name));
    }
  }
  return (folder / relative).lexically_normal();
}

Store::Store(std::filesystem::path path, StoreOptions options, Scheduler& scheduler)
    : path_(std::move(path)), options_(std::move(options)), scheduler_(scheduler), values_(options_.defaults) {}

std::shared_ptr<Store> Store::open(std::filesystem::path path, StoreOptions options, Scheduler& scheduler) {
  // Built with new because the constructor is private. The store is owned by a shared_ptr before
  // any change can happen, which weak_from_this in changed needs.
  std::shared_ptr<Store> store(new Store(std::move(path), std::move(options), scheduler));
  auto file = read_store_file(store->path_);
  if (file.object) {
    // File members override defaults one by one, and defaults absent from the file stay.
    for (auto& [key, value] : file.object->items()) store->values_[key] = value;
  }
  store->unreadable_ = std::move(file.unreadable);
  return store;
}

Store::~Store() {
  std::lock_guard lock(mutex_);
  // The auto-save job holds only a weak pointer, so cancelling here just drops a job that would
  // find no store.
  if (pending_save_) scheduler_.cancel(*pending_save_);
}

std::optional<nlohmann::json> Store::get(std::string_view key) const {
  std::lock_guard lock(mutex_);
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return *it;
}

void Store::set(std::string key, nlohmann::json value) {
  {
    std::lock_guard lock(mutex_);
    values_[std::move(key)] = std::move(value);
  }
  // Called after the lock is released, because changed locks the same non-recursive mutex.
  changed();
}

bool Store::has(std::string_view key) const {
  std::lock_guard lock(mutex_);
  return values_.contains(key);
}

bool Store::erase(std::string_view key) {
  bool removed = false;
  {
    std::lock_guard lock(mutex_);
    if (auto it = values_.find(key); it != values_.end()) {
      values_.erase(it);
      removed = true;
    }
  }
  // Erasing an absent key schedules no save.
  if (removed) changed();
  return removed;
}

void Store::clear() {
  {
    std::lock_guard lock(mutex_);
    values_ = nlohmann::json::object();
  }
  changed();
}

void Store::reset() {
  {
    std::lock_guard lock(mutex_);
    values_ = options_.defaults;
  }
  changed();
}

nlohmann::json Store::keys() const {
  std::lock_guard lock(mutex_);
  auto list = nlohmann::json::array();
  for (const auto& [key, value] : values_.items()) list.push_back(key);
  return list;
}

nlohmann::json Store::values() const {
  std::lock_guard lock(mutex_);
  auto list = nlohmann::json::array();
  for (const auto& [key, value] : values_.items()) list.push_back(value);
  return list;
}

nlohmann::json Store::entries() const {
  std::lock_guard lock(mutex_);
  auto list = nlohmann::json::array();
  for (const auto& [key, value] : values_.items()) list.push_back(nlohmann::json::array({key, value}));
  return list;
}

std::size_t Store::length() const {
  std::lock_guard lock(mutex_);
  return values_.size();
}

Status Store::reload() {
  auto file = read_store_file(path_);
  if (file.unreadable) return fail("Failed to reload " + path_.string() + ": " + *file.unreadable);
  // Unlike open, a missing or malformed file is an error here, and the values are left untouched.
  if (!file.object) return fail("Failed to reload " + path_.string() + ": the file is missing or not a JSON object");
  {
    std::lock_guard lock(mutex_);
    values_ = options_.defaults;
    for (auto& [key, value] : file.object->items()) values_[key] = value;
    // A successful reload clears unreadable_, so save may write the file again.
    unreadable_.reset();
  }
  return {};
}

Status Store::save() {
  // Taken before mutex_ and held through the write, so two saves never write the file at once. The
  // text is snapshotted under mutex_ and written outside it, so changes are not blocked by the
  // disk.
  std::lock_guard writing(save_mutex_);
  std::string text;
  {
    std::lock_guard lock(mutex_);
    if (pending_save_) {
      // A direct save cancels the pending auto-save, since that write would repeat this one.
      scheduler_.cancel(*pending_save_);
      pending_save_.reset();
    }
    if (unreadable_) {
      return fail("Not saving " + path_.string() + ": the file there could not be read (" + *unreadable_ +
                  "), so it is left as it is");
    }
    text = store_file_text(values_);
  }
  return os::write_file_atomically(path_, text);
}

void Store::changed() {
  std::lock_guard lock(mutex_);
  if (!options_.auto_save) return;
  // Each change restarts the delay, so a burst of changes gives one write.
  if (pending_save_) scheduler_.cancel(*pending_save_);
  // The job holds a weak pointer, so it neither keeps the store alive nor saves one already
  // destroyed. An auto-save failure is only reported to standard error.
  pending_save_ = scheduler_.after(*options_.auto_save, [weak = weak_from_this()] {
    auto self = weak.lock();
    if (!self) return;
    if (auto saved = self->save(); !saved) std::fprintf(stderr, "store: auto-save failed: %s\n", saved.error().c_str());
  });
}

std::shared_ptr<Store> StoreRegistry::load(const std::filesystem::path& path, const StoreOptions& options) {
  {
    std::lock_guard lock(mutex_);
    // A store already open is returned as it is, and the options passed now are ignored.
    if (auto open = stores_.find(path); open != stores_.end()) return open->second;
  }
  // Read without the lock, so that saving the other stores never waits for it;
  // the table only ever holds a store that opened.
  auto opened = Store::open(path, options, scheduler_);
  std::lock_guard lock(mutex_);
  // If another thread opened the same path meanwhile, try_emplace keeps that store and this one is
  // dropped.
  return stores_.try_emplace(path, std::move(opened)).first->second;
}

std::shared_ptr<Store> StoreRegistry::find(const std::filesystem::path& path) const {
  std::lock_guard lock(mutex_);
  auto it = stores_.find(path);
  return it == stores_.end() ? nullptr : it->second;
}

void StoreRegistry::forget(const std::filesystem::path& path) {
  std::lock_guard lock(mutex_);
  // Holders of the shared pointer keep the store alive, but save_all no longer reaches it.
  stores_.erase(path);
}

void StoreRegistry::save_all() {
  std::vector<std::shared_ptr<Store>> open;
  {
    std::lock_guard lock(mutex_);
    // Pointers are copied out so each save runs without the registry lock.
    for (const auto& [path, store] : stores_) open.push_back(store);
  }
  for (const auto& store : open) {
    try {
      if (auto saved = store->save(); !saved)
        std::fprintf(stderr, "store: save at exit failed: %s\n", saved.error().c_str());
    } catch (const std::exception& error) {
      // Catches what save throws, such as nlohmann's error on dumping a string that is not valid
      // UTF-8, and moves on to the next store.
      std::fprintf(stderr, "store: save at exit failed: %s: %s\n", store->path().string().c_str(), error.what());
    }
  }
}

}  // namespace launcher::fw
