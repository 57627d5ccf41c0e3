#pragma once
// The folder "temp" beside the client directory, where the archive waits to be
// installed. It may be a folder of the player's own (a launcher unpacked into a
// downloads folder): only what the launcher wrote there is ever removed, the
// folder itself only when this launcher made it and it is empty, and a link
// there is never followed.
#include <filesystem>
#include <memory>

#include "base/result.h"
#include "base/runtime.h"
#include "platform/output_folder.h"

namespace launcher {

// Opens the staging folder, made with its missing parents when absent; a link
// there is refused. Fails with the system's text. A folder that this call made
// is remembered for as long as the process runs.
Result<sys::OutputFolder> open_staging_dir(const std::filesystem::path& staging);

// Removes one file of the launcher's from the staging folder (the archive); the
// result is ignored. Nothing is removed through a staging folder that is a link.
void remove_staged_file(const std::filesystem::path& file);

// remove_staged_file begun on the blocking pool, for a caller with other work
// meanwhile: freeing a large archive's blocks can take seconds on a busy disk.
// The removal has ended once wait() returns, and at the latest when it goes.
class StagedFileRemoval {
 public:
  explicit StagedFileRemoval(const std::filesystem::path& file);
  StagedFileRemoval(const StagedFileRemoval&) = delete;
  StagedFileRemoval& operator=(const StagedFileRemoval&) = delete;
  ~StagedFileRemoval() { wait(); }
  void wait() noexcept;

 private:
  rt::TaskGroup group_{1};
  std::shared_ptr<rt::TaskGroup::Job> job_;
};

// Removes the staging folder when this process made it and it is empty; the
// result is ignored.
void remove_staging_dir_if_ours(const std::filesystem::path& staging);

}  // namespace launcher
