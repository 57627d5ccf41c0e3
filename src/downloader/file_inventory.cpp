#include "downloader/file_inventory.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>
#include <system_error>

#include "base/runtime.h"
#include "base/utf8.h"
#include "downloader/file_inventory_probe.h"
#include "downloader/md5_digest.h"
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

bool is_separator(fs::path::value_type c) { return c == '/' || (fs::path::preferred_separator == '\\' && c == '\\'); }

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

// What a scan learns of one file; kept apart from its path text, so that a
// scan of a large client holds a few bytes a file until its results are read.
struct ScannedFile {
  Md5Digest digest{};
  std::uint64_t size = 0;
};

template <class Blocking>
std::optional<ScannedFile> scan_entry(const fs::path& file, std::span<std::byte> buffer, Blocking on_blocking_pool) {
  auto digest = on_blocking_pool([&] { return md5_file_digest(file, buffer); });
  if (!digest) return std::nullopt;
  if (auto hook = after_digest_hook.load(std::memory_order_relaxed)) hook(file);
  auto size = on_blocking_pool([&]() -> Result<std::uint64_t> {
    std::error_code ec;
    std::uintmax_t length = fs::file_size(file, ec);
    if (ec) return fail(ec.message());
    return static_cast<std::uint64_t>(length);
  });
  return ScannedFile{*digest, size.value_or(0)};
}

// The regular files of one walk in walk order, as native text in one buffer
// behind the walked folder's own text: a std::filesystem::path a file (a
// parsed list of its components) costs several hundred bytes, and a large
// client's scan holds its whole list.
class WalkedFiles {
 public:
  explicit WalkedFiles(const fs::path& dir) : prefix_(dir.native()) {
    sys::DirectoryWalk walk(dir);
    while (auto item = walk.next()) {
      if (!is_regular_file(*item)) continue;
      const fs::path::string_type& full = (*item)->path.native();
      // Every walked path begins with the folder's; one that would not is kept whole.
      const bool below = full.starts_with(prefix_);
      text_.append(full, below ? prefix_.size() : 0);
      whole_.push_back(!below);
      ends_.push_back(text_.size());
    }
  }

  std::size_t size() const { return ends_.size(); }

  fs::path operator[](std::size_t i) const {
    const std::size_t begin = i == 0 ? 0 : ends_[i - 1];
    const auto stored = std::basic_string_view<fs::path::value_type>(text_).substr(begin, ends_[i] - begin);
    if (whole_[i]) return fs::path(stored);
    fs::path::string_type full;
    full.reserve(prefix_.size() + stored.size());
    full.append(prefix_).append(stored);
    return fs::path(std::move(full));
  }

 private:
  fs::path::string_type prefix_;
  fs::path::string_type text_;
  std::vector<std::size_t> ends_;
  std::vector<bool> whole_;
};

// One scan's tasks. At most MAX_PARALLEL_SCANS runners take them from the
// queue on the blocking pool, one task at a time each, so a large tree never
// parks thousands of threads on a semaphore, and two scans never share their
// bound. The runners first read every file's size, then hash the largest
// files first, so that no runner is left with a large file while the others
// have run out of work; results keep spawn order. Each runner reads through
// one buffer of its own, and what it finds goes into slots made before the
// scan started, so no runner's thread keeps allocations of its own behind.
class ScanBatch : public std::enable_shared_from_this<ScanBatch> {
 public:
  ScanBatch(WalkedFiles files, fs::path dir)
      : files_(std::move(files)),
        dir_(std::move(dir)),
        sizes_(files_.size()),
        order_(files_.size()),
        results_(files_.size()) {}

  void start() {
    if (!launch_runner()) run();  // no thread to be had: scan on the calling thread
  }

  const WalkedFiles& files() const { return files_; }

  // The results in spawn order once every task has ended.
  const std::vector<std::optional<ScannedFile>>& results() {
    std::unique_lock lock(mutex_);
    all_done_.wait(lock, [&] { return done_ == files_.size(); });
    return results_;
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
    std::unique_ptr<std::byte[]> buffer;
    for (;;) {
      std::size_t taken = next_.fetch_add(1);
      if (taken >= files_.size()) return;
      const std::size_t index = order_[taken];
      std::optional<ScannedFile> entry;
      try {
        if (!buffer) buffer = std::make_unique_for_overwrite<std::byte[]>(MD5_READ_PIECE);
        InFlight slot;
        entry = scan_entry(files_[index], std::span(buffer.get(), MD5_READ_PIECE), RunHere{});
      } catch (...) {
        // A task that ended abnormally is left out like an unreadable file.
      }
      std::lock_guard lock(mutex_);
      results_[index] = entry;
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
        std::stable_sort(order_.begin(), order_.end(),
                         [&](std::size_t a, std::size_t b) { return sizes_[a] > sizes_[b]; });
        std::lock_guard lock(mutex_);
        ordered_ = true;
        ordered_cv_.notify_all();
      }
    }
    std::unique_lock lock(mutex_);
    ordered_cv_.wait(lock, [&] { return ordered_; });
  }

  const WalkedFiles files_;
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
  std::vector<std::optional<ScannedFile>> results_;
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
  std::string relative = client_relative_path(file, dir);
  auto buffer = std::make_unique_for_overwrite<std::byte[]>(MD5_READ_PIECE);
  auto entry = scan_entry(file, std::span(buffer.get(), MD5_READ_PIECE), RunOnBlockingPool{});
  if (!entry) return std::nullopt;
  return InventoryEntry{std::move(relative), ManifestEntry{entry->size, md5_hex_text(entry->digest)}};
}

void for_each_scanned_file(
    const fs::path& dir,
    const std::function<void(std::string relative, std::uint64_t size, const Md5Digest& digest)>& visit) {
  if (!directory_metadata_readable(dir)) return;
  WalkedFiles files(dir);
  if (files.size() == 0) return;
  auto batch = std::make_shared<ScanBatch>(std::move(files), dir);
  batch->start();
  const auto& results = batch->results();
  for (std::size_t i = 0; i < results.size(); ++i) {
    if (results[i]) visit(client_relative_path(batch->files()[i], dir), results[i]->size, results[i]->digest);
  }
}

FileMap scan_files(const fs::path& dir) {
  FileMap inventory;
  // Spawn order decides only between files whose names convert to one text.
  for_each_scanned_file(dir, [&](std::string relative, std::uint64_t size, const Md5Digest& digest) {
    inventory.insert_or_assign(std::move(relative), ManifestEntry{size, md5_hex_text(digest)});
  });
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
