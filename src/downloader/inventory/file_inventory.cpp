#include "downloader/inventory/file_inventory.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>
#include <system_error>

#include "base/runtime.h"
#include "base/utf8.h"
#include "downloader/inventory/file_inventory_probe.h"
#include "downloader/inventory/md5_digest.h"
#include "platform/directory_walk.h"
#include "platform/file_access.h"
#include "platform/path_syntax.h"
#include "platform/system.h"

namespace launcher {

namespace fs = std::filesystem;

namespace {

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

// A path's native text: bytes on POSIX, UTF-16 on Windows.
#if defined(_WIN32)
std::string to_text(const std::wstring& native) {
  return utf16_to_utf8_lossy(std::u16string_view(reinterpret_cast<const char16_t*>(native.data()), native.size()));
}
#else
std::string to_text(const std::string& native) { return utf8_lossy(native); }
#endif

// What a scan learns of one file.
struct ScannedFile {
  Md5Digest digest{};
  std::uint64_t size = 0;
};

// Runs on the blocking pool, as one job of a scan's task group.
std::optional<ScannedFile> scan_entry(const fs::path& file, std::span<std::byte> buffer) {
  auto digest = md5_file_digest(file, buffer);
  if (!digest) return std::nullopt;
  if (auto hook = after_digest_hook.load(std::memory_order_relaxed)) hook(file);
  auto size = sys::file_size(file);
  return ScannedFile{*digest, size.value_or(0)};
}

// The regular files of one walk in walk order, as native text in one buffer
// behind the walked folder's own text: a std::filesystem::path a file (a
// parsed list of its components) costs several hundred bytes, and a large
// client's scan holds its whole list.
class WalkedFiles {
 public:
  explicit WalkedFiles(const fs::path& dir) : prefix_(dir.native()) {}

  void add(const fs::path& file) {
    const fs::path::string_type& full = file.native();
    // Every walked path begins with the folder's; one that would not is kept whole.
    const bool below = full.starts_with(prefix_);
    text_.append(full, below ? prefix_.size() : 0);
    whole_.push_back(!below);
    ends_.push_back(text_.size());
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

// What a scan's owner keeps of each file: where its path comes from and
// where its result goes. Both calls come under the batch's lock, so they may
// read what the owner's add stored.
class ScanOwner {
 public:
  virtual fs::path path_of(std::size_t file) const = 0;
  virtual void found(std::size_t file, const ScannedFile& result) = 0;

 protected:
  ~ScanOwner() = default;
};

// One scan's tasks. The calling thread walks the folder and hands each file
// over as it finds it, so hashing starts with the first file rather than
// after the walk (a client with a folder a file spends a good part of its
// scan walking). Each file is one job of a task group on the blocking pool,
// which hashes the next file in line: at most MAX_PARALLEL_SCANS of them run
// at once, so a large tree never parks thousands of threads, and two scans
// never share their bound. While the walk goes on, no more jobs than cores run,
// in walk order; once it has ended, the rest go largest first, so that no
// worker is left with a large file while the others have run out of work, and
// the caller helps. Each running job reads through one buffer, kept for the
// next; the batch itself keeps 12 bytes a file.
class ScanBatch {
 public:
  explicit ScanBatch(ScanOwner& owner) : owner_(owner) {}

  void reserve(std::size_t files) {
    sizes_.reserve(files);
    queue_.reserve(files);
  }

  // Called by the walk for each file, in walk order; store(number) keeps the
  // owner's own record of the file, under the batch's lock.
  template <class Store>
  void add(const fs::path& file, Store store) {
    const Result<std::uint64_t> length = sys::file_size(file);
    {
      std::lock_guard lock(mutex_);
      // A file counts once it is in every list: one that failed half-way is
      // never taken, and its leftovers lie beyond every number in use.
      sizes_.push_back(length.value_or(0));  // unreadable: it still gets its turn, last
      store(queue_.size());
      queue_.push_back(static_cast<std::uint32_t>(queue_.size()));
    }
    // A job that throws leaves its file out, like an unreadable one.
    hashers_.add([this]() -> Status {
      hash_next();
      return {};
    });
  }

  // Called once the walk has ended: the files not yet taken go largest first.
  void walk_ended() {
    {
      std::lock_guard lock(mutex_);
      std::stable_sort(queue_.begin() + static_cast<std::ptrdiff_t>(next_), queue_.end(),
                       [&](std::uint32_t a, std::uint32_t b) { return sizes_[a] > sizes_[b]; });
    }
    hashers_.set_workers(MAX_PARALLEL_SCANS);
  }

  // Waits until every file handed over has been hashed or has failed.
  void wait() { (void)hashers_.wait_all(); }

 private:
  void hash_next() {
    std::size_t index = 0;
    fs::path file;
    std::unique_ptr<std::byte[]> buffer;
    {
      std::lock_guard lock(mutex_);
      index = queue_[next_++];
      file = owner_.path_of(index);
      if (!buffers_.empty()) {
        buffer = std::move(buffers_.back());
        buffers_.pop_back();
      }
    }
    if (!buffer) buffer = std::make_unique_for_overwrite<std::byte[]>(MD5_READ_PIECE);
    std::optional<ScannedFile> entry;
    {
      InFlight slot;
      entry = scan_entry(file, std::span(buffer.get(), MD5_READ_PIECE));
    }
    std::lock_guard lock(mutex_);
    if (entry) owner_.found(index, *entry);
    buffers_.push_back(std::move(buffer));
  }

  ScanOwner& owner_;  // outlives the batch's work: the walk waits for it
  std::mutex mutex_;
  std::vector<std::uint64_t> sizes_;                   // by file, to order the work
  std::vector<std::uint32_t> queue_;                   // files in the order they are taken
  std::size_t next_ = 0;                               // the first of queue_ not yet taken
  std::vector<std::unique_ptr<std::byte[]>> buffers_;  // of the jobs that ran, for the next
  // While the walk goes on, more hashers than cores would only take the
  // walk's core from it and then wait for the files it has not found yet.
  // Last, so that it ends first: its jobs use the rest.
  rt::TaskGroup hashers_{std::clamp<std::size_t>(sys::usable_cores(), 1, MAX_PARALLEL_SCANS)};
};

// Walks dir and hands every regular file to offer(file), which adds to the
// batch those it wants; returns once each of them has been hashed.
template <class Offer>
void walk_into(const fs::path& dir, ScanBatch& batch, Offer offer) {
  try {
    sys::DirectoryWalk walk(dir);
    while (auto item = walk.next()) {
      if (is_regular_file(*item)) offer((*item)->path);
    }
  } catch (...) {
    // The runners wait for the walk's end: let them finish before leaving.
    batch.walk_ended();
    batch.wait();
    throw;
  }
  batch.walk_ended();
  batch.wait();
}

// Every file of the walk, with what its hashing found.
class EveryFile final : public ScanOwner {
 public:
  explicit EveryFile(const fs::path& dir) : files_(dir) {}

  void store(const fs::path& file) {
    results_.emplace_back();
    files_.add(file);
  }

  fs::path path_of(std::size_t file) const override { return files_[file]; }
  void found(std::size_t file, const ScannedFile& result) override { results_[file] = result; }

  std::size_t size() const { return files_.size(); }
  const std::optional<ScannedFile>& result(std::size_t file) const { return results_[file]; }

 private:
  WalkedFiles files_;
  std::vector<std::optional<ScannedFile>> results_;
};

// The walked files that a manifest lists, each kept as its number in the
// manifest: where the walked path is the folder's followed by the listed path
// byte for byte, the path is rebuilt from the manifest, and only the others (a
// name that is not valid Unicode, a separator inside a name, every UTF-16
// name) keep their own text.
class ListedFiles final : public ScanOwner {
 public:
  ListedFiles(const fs::path& dir, const ManifestIndex& listed)
      : prefix_(walk_prefix(dir)), listed_(listed), others_(dir), check_(listed.size()) {}

  void reserve(std::size_t files) { listed_as_.reserve(files); }

  // Whether the walk gave the file the path the manifest's text rebuilds.
  bool walked_as_listed([[maybe_unused]] const fs::path& walked, [[maybe_unused]] std::size_t number) const {
#if defined(_WIN32)
    return false;
#else
    const std::string& text = walked.native();
    const std::string_view tail = listed_.path(number);
    return text.size() == prefix_.size() + tail.size() && text.starts_with(prefix_) && text.ends_with(tail);
#endif
  }

  void store(std::size_t file, std::size_t number, const fs::path& walked, bool as_listed) {
    if (!as_listed) {
      other_files_.push_back(file);
      others_.add(walked);
    }
    listed_as_.push_back(static_cast<std::uint32_t>(number));
  }

  fs::path path_of(std::size_t file) const override {
    auto other = std::lower_bound(other_files_.begin(), other_files_.end(), file);
    if (other != other_files_.end() && *other == file) {
      return others_[static_cast<std::size_t>(other - other_files_.begin())];
    }
#if defined(_WIN32)
    return {};  // not reached: on Windows every walked file keeps its text
#else
    std::string text = prefix_;
    text += listed_.path(listed_as_[file]);
    return fs::path(std::move(text));
#endif
  }

  void found(std::size_t file, const ScannedFile& result) override {
    const std::size_t number = listed_as_[file];
    check_.take(number, file, listed_.matches(number, result.digest), result.digest);
  }

  ListedFilesCheck result() && { return std::move(check_); }

 private:
  // The text the walk puts before a name directly below dir.
  static fs::path::string_type walk_prefix(const fs::path& dir) {
    fs::path::string_type text = (dir / "x").native();
    text.pop_back();
    return text;
  }

  const fs::path::string_type prefix_;
  const ManifestIndex& listed_;
  std::vector<std::uint32_t> listed_as_;  // by walked file
  std::vector<std::size_t> other_files_;  // the walked files that keep their text, in walk order
  WalkedFiles others_;                    // their texts
  ListedFilesCheck check_;
};

}  // namespace

std::string client_relative_path(const fs::path& file, const fs::path& dir) {
  const fs::path::string_type& full = file.native();
  const fs::path::string_type& base = dir.native();
  fs::path::string_type rest;
  bool below_base = !base.empty() && full.starts_with(base) &&
                    (full.size() == base.size() || paths::is_native_separator(base.back()) ||
                     paths::is_native_separator(full[base.size()]));
  if (below_base) {
    rest = full.substr(base.size());
  } else {
    rest = file.lexically_relative(dir).native();
    if (rest.empty()) rest = full;
  }
  auto first = std::find_if_not(rest.begin(), rest.end(), paths::is_native_separator);
  std::string text = to_text(fs::path::string_type(first, rest.end()));
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

namespace {

// The first entry of a vector of (file, value) pairs sorted by file that is not before file.
template <class Pairs>
auto first_not_before(Pairs& pairs, std::size_t file) {
  return std::lower_bound(pairs.begin(), pairs.end(), file,
                          [](const auto& pair, std::size_t wanted) { return pair.first < wanted; });
}

}  // namespace

const Md5Digest& ListedFilesCheck::other_digest(std::size_t file) const {
  return first_not_before(other_digests_, file)->second;
}

void ListedFilesCheck::take(std::size_t file, std::size_t walked, bool listed_digest, const Md5Digest& digest) {
  if (walked + 1 <= standing_[file]) return;
  standing_[file] = static_cast<std::uint32_t>(walked + 1);
  found_[file] = listed_digest ? Found::listed_digest : Found::other_digest;
  if (listed_digest) return;
  auto at = first_not_before(other_digests_, file);
  if (at != other_digests_.end() && at->first == file) {
    at->second = digest;
  } else {
    other_digests_.emplace(at, file, digest);
  }
}

ListedFilesCheck check_listed_files(const fs::path& dir, const ManifestIndex& listed) {
  if (!directory_metadata_readable(dir)) return ListedFilesCheck(listed.size());
  ListedFiles files(dir, listed);
  ScanBatch batch(files);
  // A client as listed has one file a listed path.
  batch.reserve(listed.size());
  files.reserve(listed.size());
  walk_into(dir, batch, [&](const fs::path& file) {
    if (auto number = listed.find(client_relative_path(file, dir))) {
      const bool as_listed = files.walked_as_listed(file, *number);
      batch.add(file, [&](std::size_t added) { files.store(added, *number, file, as_listed); });
    }
  });
  return std::move(files).result();
}

FileMap scan_files(const fs::path& dir) {
  FileMap inventory;
  if (!directory_metadata_readable(dir)) return inventory;
  EveryFile files(dir);
  ScanBatch batch(files);
  walk_into(dir, batch, [&](const fs::path& file) { batch.add(file, [&](std::size_t) { files.store(file); }); });
  // In walk order, which decides only between files whose names convert to one text.
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (const auto& result = files.result(i)) {
      inventory.insert_or_assign(client_relative_path(files.path_of(i), dir),
                                 ManifestEntry{result->size, md5_hex_text(result->digest)});
    }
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
    Status deleted = rt::blocking([&] { return sys::remove_file(file); });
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
