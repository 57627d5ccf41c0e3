#include "downloader/file_inventory.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <system_error>

#include "downloader/file_inventory_probe.h"
#include "base/utf8.h"
#include "lib/runtime.h"
#include "platform/directory_walk.h"
#include "platform/file_access.h"

namespace launcher {

namespace fs = std::filesystem;

namespace {

using InventoryEntry = std::pair<std::string, ManifestEntry>;

std::atomic<std::size_t> files_in_flight_now{0};
std::atomic<std::size_t> files_in_flight_peak{0};
std::atomic<inventory_probe::AfterDigestHook> after_digest_hook{nullptr};

// Counts one file of a scan between taking its slot and giving it back.
class InFlight {
 public:
  InFlight() {
    std::size_t now = files_in_flight_now.fetch_add(1) + 1;
    std::size_t peak = files_in_flight_peak.load();
    while (now > peak && !files_in_flight_peak.compare_exchange_weak(peak, now)) {
    }
  }
  InFlight(const InFlight&) = delete;
  InFlight& operator=(const InFlight&) = delete;
  ~InFlight() { files_in_flight_now.fetch_sub(1); }
};

// The inventory's notion of a regular file: whatever is neither a directory nor
// a link (a FIFO or socket is listed, and then fails to hash).
bool is_regular_file(const sys::WalkItem& item) {
  return item && item->type != sys::EntryType::directory && item->type != sys::EntryType::link;
}

// The metadata test of the directory itself, following links.
bool directory_metadata_readable(const fs::path& dir) {
  std::error_code ec;
  fs::file_status status = fs::status(dir, ec);
  return !ec && fs::exists(status);
}

bool is_separator(fs::path::value_type c) {
  return c == '/' || (fs::path::preferred_separator == '\\' && c == '\\');
}

// A path's native text: bytes on POSIX, UTF-16 on Windows.
#if defined(_WIN32)
std::string to_text(const std::wstring& native) {
  return utf16_to_utf8_lossy(std::u16string_view(reinterpret_cast<const char16_t*>(native.data()), native.size()));
}
#else
std::string to_text(const std::string& native) { return utf8_lossy(native); }
#endif

// Runs a blocking job where the caller stands (already on the blocking pool).
struct RunHere {
  template <class F>
  auto operator()(F&& job) const {
    return job();
  }
};

// Hands a blocking job to the blocking pool and waits for it.
struct RunOnBlockingPool {
  template <class F>
  auto operator()(F&& job) const -> std::invoke_result_t<F&> {
    try {
      return rt::blocking(job);
    } catch (...) {
      return fail(rt::BACKGROUND_TASK_FAILED);
    }
  }
};

template <class Blocking>
std::optional<InventoryEntry> scan_entry(const fs::path& file, const fs::path& dir, Blocking on_blocking_pool) {
  std::string relative = client_relative_path(file, dir);
  auto digest = on_blocking_pool([&] { return md5_file_here(file); });
  if (!digest) return std::nullopt;
  if (auto hook = after_digest_hook.load(std::memory_order_relaxed)) hook(file);
  auto size = on_blocking_pool([&]() -> Result<std::uint64_t> {
    std::error_code ec;
    std::uintmax_t length = fs::file_size(file, ec);
    if (ec) return fail(ec.message());
    return static_cast<std::uint64_t>(length);
  });
  return InventoryEntry{std::move(relative), ManifestEntry{size.value_or(0), std::move(*digest)}};
}

// One scan's tasks. At most MAX_PARALLEL_SCANS runners take them from the
// queue on the blocking pool, one task at a time each, so a large tree never
// parks thousands of threads on a semaphore, and two scans never share their
// bound. The runners first read every file's size, then hash the largest
// files first, so that no runner is left with a large file while the others
// have run out of work; results keep spawn order.
class ScanBatch : public std::enable_shared_from_this<ScanBatch> {
 public:
  ScanBatch(std::vector<fs::path> files, fs::path dir)
      : files_(std::move(files)), dir_(std::move(dir)), sizes_(files_.size()), order_(files_.size()),
        results_(files_.size()) {}

  void start() {
    if (!launch_runner()) run();  // no thread to be had: scan on the calling thread
  }

  // The results in spawn order once every task has ended.
  std::vector<std::optional<InventoryEntry>> take_results() {
    std::unique_lock lock(mutex_);
    all_done_.wait(lock, [&] { return done_ == files_.size(); });
    return std::move(results_);
  }

 private:
  // Each runner starts the next one before it takes a task. A pool with idle
  // threads may hand jobs posted in one burst all to one thread; a chain posts
  // each runner only after the one before it is running.
  bool launch_runner() {
    if (next_.load() >= files_.size()) return false;
    if (runners_.fetch_add(1) >= std::min(files_.size(), MAX_PARALLEL_SCANS)) return false;
    try {
      rt::blocking_pool().post([self = shared_from_this()] { self->run(); });
      return true;
    } catch (...) {
      return false;  // the runners already running take the rest
    }
  }

  void run() {
    launch_runner();
    size_files();
    for (;;) {
      std::size_t taken = next_.fetch_add(1);
      if (taken >= files_.size()) return;
      const std::size_t index = order_[taken];
      std::optional<InventoryEntry> entry;
      try {
        InFlight slot;
        entry = scan_entry(files_[index], dir_, RunHere{});
      } catch (...) {
        // A task that ended abnormally is left out like an unreadable file.
      }
      std::lock_guard lock(mutex_);
      results_[index] = std::move(entry);
      if (++done_ == files_.size()) all_done_.notify_all();
    }
  }

  // Shares the size reads out among the runners; the one that reads the last
  // size orders the work, and every runner waits for that order. A size that
  // cannot be read counts as 0: the file still gets its turn, last.
  void size_files() {
    for (;;) {
      std::size_t index = sizing_next_.fetch_add(1);
      if (index >= files_.size()) break;
      std::error_code ec;
      const std::uintmax_t length = fs::file_size(files_[index], ec);
      sizes_[index] = ec ? 0 : length;
      if (sized_.fetch_add(1) + 1 == files_.size()) {
        for (std::size_t i = 0; i < order_.size(); ++i) order_[i] = i;
        std::stable_sort(order_.begin(), order_.end(), [&](std::size_t a, std::size_t b) { return sizes_[a] > sizes_[b]; });
        std::lock_guard lock(mutex_);
        ordered_ = true;
        ordered_cv_.notify_all();
      }
    }
    std::unique_lock lock(mutex_);
    ordered_cv_.wait(lock, [&] { return ordered_; });
  }

  const std::vector<fs::path> files_;
  const fs::path dir_;
  std::vector<std::uintmax_t> sizes_;
  std::vector<std::size_t> order_;  // indexes of files_, largest first
  std::atomic<std::size_t> sizing_next_{0};
  std::atomic<std::size_t> sized_{0};
  bool ordered_ = false;
  std::condition_variable ordered_cv_;
  std::atomic<std::size_t> next_{0};
  std::atomic<std::size_t> runners_{0};
  std::mutex mutex_;
  std::condition_variable all_done_;
  std::size_t done_ = 0;
  std::vector<std::optional<InventoryEntry>> results_;
};

}  // namespace

std::vector<fs::path> list_files(const fs::path& dir) {
  std::vector<fs::path> files;
  sys::DirectoryWalk walk(dir);
  while (auto item = walk.next()) {
    if (is_regular_file(*item)) files.push_back(std::move((*item)->path));
  }
  return files;
}

std::string client_relative_path(const fs::path& file, const fs::path& dir) {
  const fs::path::string_type& full = file.native();
  const fs::path::string_type& base = dir.native();
  fs::path::string_type rest;
  bool below_base = !base.empty() && full.starts_with(base) &&
                    (full.size() == base.size() || is_separator(base.back()) || is_separator(full[base.size()]));
  if (below_base) {
    rest = full.substr(base.size());
  } else {
    rest = file.lexically_relative(dir).native();
    if (rest.empty()) rest = full;
  }
  auto first = std::find_if_not(rest.begin(), rest.end(), is_separator);
  std::string text = to_text(fs::path::string_type(first, rest.end()));
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

std::optional<std::pair<std::string, ManifestEntry>> scan_file_task(const fs::path& file, const fs::path& dir) {
  InFlight slot;
  return scan_entry(file, dir, RunOnBlockingPool{});
}

FileMap scan_files(const fs::path& dir) {
  FileMap inventory;
  if (!directory_metadata_readable(dir)) return inventory;
  std::vector<fs::path> files = list_files(dir);
  if (files.empty()) return inventory;
  auto batch = std::make_shared<ScanBatch>(std::move(files), dir);
  batch->start();
  // Spawn order decides only between files whose names convert to one text.
  for (auto& entry : batch->take_results()) {
    if (entry) inventory.insert_or_assign(std::move(entry->first), std::move(entry->second));
  }
  return inventory;
}

std::vector<std::string> remove_unlisted_files(const fs::path& dir, const FileMap& keep) {
  std::vector<std::string> removed;
  if (!directory_metadata_readable(dir)) return removed;
  sys::DirectoryWalk walk(dir);
  while (auto item = walk.next()) {
    if (!is_regular_file(*item)) continue;
    const fs::path& file = (*item)->path;
    std::string relative = client_relative_path(file, dir);
    if (keep.contains(relative)) continue;
    Status deleted = RunOnBlockingPool{}([&] { return sys::remove_file(file); });
    if (deleted) removed.push_back(std::move(relative));
  }
  return removed;
}

namespace inventory_probe {

std::size_t files_in_flight() { return files_in_flight_now.load(); }
std::size_t peak_files_in_flight() { return files_in_flight_peak.load(); }
void reset_peak_files_in_flight() { files_in_flight_peak.store(files_in_flight_now.load()); }
void set_after_digest_hook(AfterDigestHook hook) { after_digest_hook.store(hook); }

}  // namespace inventory_probe

}  // namespace launcher
