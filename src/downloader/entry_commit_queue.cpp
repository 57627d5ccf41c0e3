#include "downloader/entry_commit_queue.h"

#include <algorithm>
#include <thread>

#include "lib/runtime.h"

namespace launcher {

namespace fs = std::filesystem;

namespace {

// Entries decoded ahead of the oldest uncommitted one, per decoder: enough that
// a large entry does not leave the other decoders idle behind it.
constexpr std::size_t WINDOW_PER_DECODER = 4;

// Names compared without ASCII case, as a Windows folder would: a clash found
// too often only costs a wait.
std::string folded_key(std::span<const std::string_view> parts) {
  std::string key;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) key += '/';
    for (char c : parts[i]) key += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return key;
}

}  // namespace

std::size_t EntryCommitQueue::default_decoders() { return std::max(1u, std::thread::hardware_concurrency()); }

EntryCommitQueue::EntryCommitQueue(std::size_t decoders)
    : window_(std::max<std::size_t>(1, decoders) * WINDOW_PER_DECODER),
      decoding_(static_cast<std::ptrdiff_t>(std::max<std::size_t>(1, decoders))) {}

EntryCommitQueue::~EntryCommitQueue() {
  // Jobs read from the archive and the folders of the caller: none may outlive them.
  abandoned_ = true;
  for (auto& job : in_flight_) job.decoded.wait();
}

bool EntryCommitQueue::conflicts(std::span<const std::string_view> parts) const {
  if (keys_.empty()) return false;
  for (std::size_t n = 1; n <= parts.size(); ++n) {
    if (keys_.contains(folded_key(parts.first(n)))) return true;
  }
  return false;
}

Status EntryCommitQueue::start(std::size_t index, std::span<const std::string_view> parts, zip::ZipEntry entry,
                               const sys::OutputFolder& folder, fs::path name) {
  commit_ready();
  while (failure_.empty() && in_flight_.size() >= window_) commit_front();
  if (!failure_.empty()) return fail(failure_);
  auto decoded = rt::spawn_blocking([this, entry = std::move(entry), folder, name]() mutable -> DecodedEntry {
    decoding_.acquire();
    struct Release {
      std::counting_semaphore<>& permits;
      ~Release() { permits.release(); }
    } release{decoding_};
    // Past a failure nothing more is written: the file would only be removed.
    if (abandoned_) return {std::nullopt, {}};
    return decode_entry_file(entry, folder, name);
  });
  std::string key = folded_key(parts);
  keys_.insert(key);
  in_flight_.push_back(InFlight{index, std::move(key), std::move(name), std::move(decoded)});
  return {};
}

void EntryCommitQueue::commit_ready() {
  // Renames what is done at once rather than when the window fills, so that
  // decoded files do not wait on disk longer than their turn.
  while (failure_.empty() && !in_flight_.empty() &&
         in_flight_.front().decoded.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
    commit_front();
  }
}

void EntryCommitQueue::commit_front() {
  InFlight job = std::move(in_flight_.front());
  in_flight_.pop_front();
  keys_.erase(keys_.find(job.key));
  Status committed = [&]() -> Status {
    try {
      return commit_entry_file(job.decoded.get(), job.name);
    } catch (...) {
      return fail(std::string("Extraction task failed: ") + rt::BACKGROUND_TASK_FAILED);
    }
  }();
  if (!committed) {
    failure_ = committed.error();
    abandon_after(job.entry);
  }
}

Status EntryCommitQueue::drain() {
  while (failure_.empty() && !in_flight_.empty()) commit_front();
  if (!failure_.empty()) return fail(failure_);
  return {};
}

Status EntryCommitQueue::fail_at(std::string text) {
  // Nothing after the failed entry was started; what it made itself stays.
  if (auto earlier = drain(); !earlier) return earlier;
  return fail(std::move(text));
}

void EntryCommitQueue::abandon_after(std::size_t failed) {
  abandoned_ = true;
  for (auto& job : in_flight_) {
    // The uncommitted file goes with its result.
    try {
      job.decoded.get();
    } catch (...) {
    }
  }
  in_flight_.clear();
  keys_.clear();
  // Newest first, so a folder is empty once the folders made inside it are gone.
  for (auto made = made_.rbegin(); made != made_.rend(); ++made) {
    if (made->entry > failed) (void)made->parent.remove_empty_folder(made->name);
  }
  std::erase_if(made_, [failed](const MadeFolder& made) { return made.entry > failed; });
}

}  // namespace launcher
