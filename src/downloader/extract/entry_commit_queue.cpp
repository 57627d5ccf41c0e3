#include "downloader/extract/entry_commit_queue.h"

#include <algorithm>

#include "downloader/extract/extract_zip.h"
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

// One entry on its way: decoded by one job, then committed.
struct EntryCommitQueue::Work {
  Work(zip::ZipEntry e, sys::OutputFolder f, fs::path n)
      : entry(std::move(e)), folder(std::move(f)), name(std::move(n)) {}

  std::optional<zip::ZipEntry> entry;
  sys::OutputFolder folder;
  fs::path name;
  DecodedEntry decoded;
};

// The cores this process may run on, not the machine's: under an affinity
// limit more decoders than cores would only take turns.
std::size_t EntryCommitQueue::default_decoders() { return sys::usable_cores(); }

EntryCommitQueue::EntryCommitQueue(std::size_t decoders)
    : decoders_(std::max<std::size_t>(1, decoders)),
      window_(decoders_ * WINDOW_PER_DECODER),
      decoding_(decoders_, rt::TaskGroup::UNBOUNDED, rt::blocking_pool(), std::string(EXTRACTION_TASK_FAILED)) {}

EntryCommitQueue::~EntryCommitQueue() {
  // Entries read from the caller's archive: no job may outlive it.
  abandoned_ = true;
  decoding_.drop_waiting();
  (void)decoding_.wait_all();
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

Status EntryCommitQueue::start(std::size_t index, std::span<const std::string_view> parts, zip::ZipEntry&& entry,
                               const sys::OutputFolder& folder, fs::path name) {
  std::string key = folded_key(parts);
  commit_ready();
  while (failure_.empty() && in_flight_.size() >= window_) commit_front();
  if (!failure_.empty()) return fail(failure_);
  auto work = std::make_shared<Work>(std::move(entry), folder, std::move(name));
  auto job = decoding_.add([work, &abandoned = abandoned_]() -> Status {
    if (!abandoned) work->decoded = decode_entry_file(*work->entry, work->folder, work->name);
    work->entry.reset();  // its buffers go now, not when the entry commits
    return {};
  });
  keys_.insert(key);
  in_flight_.push_back(InFlight{index, std::move(key), std::move(work), std::move(job)});
  return {};
}

void EntryCommitQueue::commit_ready() {
  // Renames what is done at once rather than when the window fills, so that
  // decoded files do not wait on disk longer than their turn.
  while (failure_.empty() && !in_flight_.empty()) {
    if (!decoding_.is_done(in_flight_.front().job)) return;
    commit_front();
  }
}

void EntryCommitQueue::commit_front() {
  InFlight job = std::move(in_flight_.front());
  in_flight_.pop_front();
  keys_.erase(keys_.find(job.key));
  Work& work = *job.work;
  // Nobody has started it: rather than wait, it is decoded here.
  if (Status decoded = decoding_.wait(job.job); !decoded) work.decoded = {std::nullopt, fail(decoded.error())};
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
  abandoned_ = true;
  decoding_.drop_waiting();
  // Entries being decoded stop at their next check or finish; their files go with them.
  (void)decoding_.wait_all();
  in_flight_.clear();
  keys_.clear();
  // Newest first, so a folder is empty once the folders made inside it are gone.
  for (auto made = made_.rbegin(); made != made_.rend(); ++made) {
    if (made->entry > failed) (void)made->parent.remove_empty_folder(made->name);
  }
  std::erase_if(made_, [failed](const MadeFolder& made) { return made.entry > failed; });
}

}  // namespace launcher
