#pragma once
// The file entries of an extraction decoded in parallel by a task group on
// the blocking pool, each into a new file beside its target, and renamed into place strictly in
// archive order. At the first failure nothing after it is committed: the
// files of later entries and the folders made for them are removed, so the
// client folder ends as a one-at-a-time extraction would have left it.
#include <atomic>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/runtime.h"
#include "downloader/extract/zip/zip_reader.h"
#include "platform/output_folder.h"

namespace launcher {

// One entry's file under its temporary name, and how writing it went.
struct DecodedEntry {
  std::optional<sys::PendingFile> file;  // none when it could not even be created
  Status status;
};

// Writes the entry into a new file in folder; nothing is renamed yet, and
// whatever stands at name is never opened. The file takes the entry's Unix
// permission bits when it carries them, else the mode of the file at name.
// Failures carry the extraction's texts.
DecodedEntry decode_entry_file(zip::ZipEntry& entry, const sys::OutputFolder& folder,
                               const std::filesystem::path& name);
// Renames the decoded file over name, replacing whatever stood there (a file,
// a link, a hard link, a FIFO); a file that failed part way lands too.
Status commit_entry_file(DecodedEntry decoded, const std::filesystem::path& name);

// A folder that an extraction made for an entry.
struct MadeFolder {
  std::size_t entry;
  sys::OutputFolder parent;
  std::filesystem::path name;
};

class EntryCommitQueue {
 public:
  // decoders: how many entries decode at once on the blocking pool; the
  // caller decodes beside them the entry it waits for when none has taken it. Up to a window of entries wait decoded
  // but uncommitted behind a large one; each holds only its closed file.
  explicit EntryCommitQueue(std::size_t decoders = default_decoders());
  EntryCommitQueue(const EntryCommitQueue&) = delete;
  EntryCommitQueue& operator=(const EntryCommitQueue&) = delete;
  // Waits for the decoders; what was not committed is removed.
  ~EntryCommitQueue();

  static std::size_t default_decoders();

  // Whether an entry of these components (or one inside them) would meet an
  // entry in flight on disk.
  bool conflicts(std::span<const std::string_view> parts) const;
  // Where the folders made for entries are recorded, for their removal.
  std::vector<MadeFolder>& made_folders() { return made_; }

  // Hands entry `index` to the runners; commits earlier ones as room is needed.
  // An error is the first failure of an earlier entry, everything after it undone.
  // parts may look into the entry's own name: they are read before it moves.
  Status start(std::size_t index, std::span<const std::string_view> parts, zip::ZipEntry&& entry,
               const sys::OutputFolder& folder, std::filesystem::path name);
  // Commits everything in flight, in order, up to the first failure.
  Status drain();
  // An entry failed with text before it was handed out: earlier entries
  // commit first, and an earlier failure is the one reported.
  Status fail_at(std::string text);

  struct Work;

 private:
  struct InFlight {
    std::size_t entry;
    std::string key;
    std::shared_ptr<Work> work;
    std::shared_ptr<rt::TaskGroup::Job> job;
  };

  // Commits the oldest entry; a failure is kept in failure_ and undoes what follows.
  void commit_front();
  void commit_ready();
  // Everything after entry `failed` goes: its files and the folders made for it.
  void abandon_after(std::size_t failed);

  std::size_t decoders_;
  std::size_t window_;
  std::atomic<bool> abandoned_{false};  // past a failure nothing more is written
  std::deque<InFlight> in_flight_;
  std::multiset<std::string> keys_;
  std::vector<MadeFolder> made_;
  std::string failure_;     // the first failure, reported from then on
  rt::TaskGroup decoding_;  // last, so that it ends first: its jobs use the rest
};

}  // namespace launcher
