#include "downloader/entry_commit_queue.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "base/runtime.h"
#include "platform/system.h"

namespace launcher {

namespace fs = std::filesystem;

namespace {

// Entries decoded ahead of the oldest uncommitted one, per decoder: enough
// that one large entry does not leave the other decoders idle behind it.
// A waiting entry holds a closed file and no buffers.
constexpr std::size_t WINDOW_PER_DECODER = 32;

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

// One entry on its way: taken by one decoder, then done.
struct EntryCommitQueue::Work {
  Work(zip::ZipEntry e, sys::OutputFolder f, fs::path n)
      : entry(std::move(e)), folder(std::move(f)), name(std::move(n)) {}

  std::optional<zip::ZipEntry> entry;
  sys::OutputFolder folder;
  fs::path name;
  bool taken = false;
  bool done = false;
  DecodedEntry decoded;
};

struct EntryCommitQueue::Shared {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::shared_ptr<Work>> waiting;  // not yet taken, in archive order
  std::size_t runners = 0;
  bool stopping = false;
  bool abandoned = false;  // past a failure nothing more is written

  // Decodes work that this thread has taken; called without the lock.
  void decode(Work& work) {
    DecodedEntry decoded;
    bool skip;
    {
      std::lock_guard lock(mutex);
      skip = abandoned;
    }
    if (!skip) {
      try {
        decoded = decode_entry_file(*work.entry, work.folder, work.name);
      } catch (...) {
        decoded = {std::nullopt, fail(std::string("Extraction task failed: ") + rt::BACKGROUND_TASK_FAILED)};
      }
    }
    work.entry.reset();  // its buffers go now, not when the entry commits
    std::lock_guard lock(mutex);
    work.decoded = std::move(decoded);
    work.done = true;
    changed.notify_all();
  }

  void run() {
    std::unique_lock lock(mutex);
    for (;;) {
      changed.wait(lock, [&] { return !waiting.empty() || stopping; });
      if (waiting.empty()) break;
      std::shared_ptr<Work> work = std::move(waiting.front());
      waiting.pop_front();
      work->taken = true;
      lock.unlock();
      decode(*work);
      lock.lock();
    }
    --runners;
    changed.notify_all();
  }
};

// The cores this process may run on, not the machine's: under an affinity
// limit more decoders than cores would only take turns.
std::size_t EntryCommitQueue::default_decoders() { return sys::usable_cores(); }

EntryCommitQueue::EntryCommitQueue(std::size_t decoders)
    : decoders_(std::max<std::size_t>(1, decoders)),
      window_(decoders_ * WINDOW_PER_DECODER),
      shared_(std::make_shared<Shared>()) {}

EntryCommitQueue::~EntryCommitQueue() {
  // Entries read from the caller's archive: no runner may outlive it.
  std::unique_lock lock(shared_->mutex);
  shared_->abandoned = true;
  shared_->stopping = true;
  for (auto& work : shared_->waiting) {
    work->entry.reset();
    work->done = true;
  }
  shared_->waiting.clear();
  shared_->changed.notify_all();
  shared_->changed.wait(lock, [&] { return shared_->runners == 0; });
  lock.unlock();
  // Files of entries never committed are removed with their results.
  in_flight_.clear();
}

bool EntryCommitQueue::conflicts(std::span<const std::string_view> parts) const {
  if (keys_.empty()) return false;
  for (std::size_t n = 1; n <= parts.size(); ++n) {
    if (keys_.contains(folded_key(parts.first(n)))) return true;
  }
  return false;
}

void EntryCommitQueue::launch_runner() {
  {
    std::lock_guard lock(shared_->mutex);
    if (shared_->runners >= decoders_ || shared_->waiting.empty()) return;
    ++shared_->runners;
  }
  try {
    rt::blocking_pool().post([shared = shared_] { shared->run(); });
  } catch (...) {
    // No thread to be had: the caller decodes what it waits for itself.
    std::lock_guard lock(shared_->mutex);
    --shared_->runners;
  }
}

Status EntryCommitQueue::start(std::size_t index, std::span<const std::string_view> parts, zip::ZipEntry&& entry,
                               const sys::OutputFolder& folder, fs::path name) {
  std::string key = folded_key(parts);
  commit_ready();
  while (failure_.empty() && in_flight_.size() >= window_) commit_front();
  if (!failure_.empty()) return fail(failure_);
  auto work = std::make_shared<Work>(std::move(entry), folder, std::move(name));
  {
    std::lock_guard lock(shared_->mutex);
    shared_->waiting.push_back(work);
  }
  shared_->changed.notify_one();
  launch_runner();
  keys_.insert(key);
  in_flight_.push_back(InFlight{index, std::move(key), std::move(work)});
  return {};
}

void EntryCommitQueue::commit_ready() {
  // Renames what is done at once rather than when the window fills, so that
  // decoded files do not wait on disk longer than their turn.
  while (failure_.empty() && !in_flight_.empty()) {
    {
      std::lock_guard lock(shared_->mutex);
      if (!in_flight_.front().work->done) return;
    }
    commit_front();
  }
}

void EntryCommitQueue::commit_front() {
  InFlight job = std::move(in_flight_.front());
  in_flight_.pop_front();
  keys_.erase(keys_.find(job.key));
  Work& work = *job.work;
  {
    std::unique_lock lock(shared_->mutex);
    if (!work.taken) {
      // Nobody has started it: rather than wait, decode it here.
      work.taken = true;
      std::erase(shared_->waiting, job.work);
      lock.unlock();
      shared_->decode(work);
      lock.lock();
    }
    shared_->changed.wait(lock, [&] { return work.done; });
  }
  Status committed = commit_entry_file(std::move(work.decoded), work.name);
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
  {
    std::unique_lock lock(shared_->mutex);
    shared_->abandoned = true;
    for (auto& work : shared_->waiting) {
      work->entry.reset();
      work->taken = true;
      work->done = true;
    }
    shared_->waiting.clear();
    // Entries being decoded stop at their next check or finish; their files go with them.
    shared_->changed.wait(lock, [&] {
      return std::all_of(in_flight_.begin(), in_flight_.end(), [](const InFlight& job) { return job.work->done; });
    });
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
