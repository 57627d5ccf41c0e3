#include "downloader/engine/staging_folder.h"

#include <mutex>
#include <set>
#include <string>
#include <system_error>

#include "base/runtime.h"
#include "base/utf8.h"

namespace launcher {

namespace fs = std::filesystem;

namespace {

// Staging folders that this process made; only those are ever removed.
struct MadeFolders {
  std::mutex mutex;
  std::set<fs::path> paths;
};

MadeFolders& made_folders() {
  static MadeFolders folders;
  return folders;
}

bool is_real_folder(const fs::path& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() == fs::file_type::directory;
}

void remove_staged_file_here(const fs::path& file) noexcept {
  try {
    if (is_real_folder(file.parent_path())) (void)sys::remove_file(file);
  } catch (...) {
  }
}

}  // namespace

Result<sys::OutputFolder> open_staging_dir(const fs::path& staging) {
  const fs::path parent = staging.has_parent_path() ? staging.parent_path() : fs::path(".");
  return rt::blocking([&]() -> Result<sys::OutputFolder> {
    auto around = sys::OutputFolder::open_root(parent);
    if (!around) return fail(around.error());
    bool created = false;
    auto folder = around->open_child(staging.filename(), &created);
    if (!folder) {
      if (folder.error().code == sys::OsErrorCode::link_not_followed) {
        return fail(path_utf8(staging) + ": " + folder.error().text);
      }
      return fail(folder.error().text);
    }
    if (created) {
      auto& made = made_folders();
      std::lock_guard lock(made.mutex);
      made.paths.insert(staging);
    }
    return std::move(*folder);
  });
}

void remove_staged_file(const fs::path& file) { StagedFileRemoval(file).wait(); }

StagedFileRemoval::StagedFileRemoval(const fs::path& file)
    : job_(group_.add([file]() -> Status {
        remove_staged_file_here(file);
        return {};
      })) {
  // No thread to be had: it is removed here, at once, and never on the pool later.
  if (!group_.started_worker()) wait();
}

void StagedFileRemoval::wait() noexcept { (void)group_.wait(job_); }

void remove_staging_dir_if_ours(const fs::path& staging) {
  rt::TaskGroup group(1);
  // Without a thread the caller takes the job: it runs here, and never on the pool later.
  (void)group.wait(group.add([&staging]() -> Status {
    auto& made = made_folders();
    std::lock_guard lock(made.mutex);
    if (!made.paths.contains(staging)) return {};
    std::error_code ec;
    if (is_real_folder(staging)) {
      fs::remove(staging, ec);  // an empty folder only
      if (ec) return {};        // the player put something there: it stays, and so does the folder
    } else if (fs::symlink_status(staging, ec).type() != fs::file_type::not_found) {
      return {};
    }
    made.paths.erase(staging);
    return {};
  }));
}

}  // namespace launcher
