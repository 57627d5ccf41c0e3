#pragma once
// The inventory of the local client files: digests, scans and removals.
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "downloader/inventory/manifest_index.h"
#include "downloader/inventory/md5_stream.h"
#include "downloader/manifest/manifest.h"

namespace launcher {

inline constexpr std::size_t MAX_PARALLEL_SCANS = 50;

// Client-relative path of file under dir: "/" separators, invalid Unicode as U+FFFD.
std::string client_relative_path(const std::filesystem::path& file, const std::filesystem::path& dir);

// The inventory of dir: every regular file (no folder, no link) that could be
// hashed, under its client-relative path, with its size read after hashing (0
// when that fails); of two files whose names convert to one text, the later in
// walk order. Empty when dir is missing. Never fails. At most
// MAX_PARALLEL_SCANS files of one scan are hashed at the same time.
FileMap scan_files(const std::filesystem::path& dir);

// What the scan of the files a manifest lists found, by their number in the
// manifest: whether the file under that name (of two, the later in walk order
// that could be hashed) has the listed digest, and its digest where it has
// another. 5 bytes a listed file, plus 20 for each that differs.
class ListedFilesCheck {
 public:
  enum class Found : std::uint8_t { nothing, listed_digest, other_digest };

  explicit ListedFilesCheck(std::size_t files) : standing_(files, 0), found_(files, Found::nothing) {}

  Found found(std::size_t file) const { return found_[file]; }
  // For a file found with another digest.
  const Md5Digest& other_digest(std::size_t file) const;

  // Takes what walked file number `walked` gave for listed file `file`; of two
  // for one file the later walked one stands.
  void take(std::size_t file, std::size_t walked, bool listed_digest, const Md5Digest& digest);

 private:
  std::vector<std::uint32_t> standing_;  // the walked file + 1 that stands, 0 for none
  std::vector<Found> found_;
  std::vector<std::pair<std::size_t, Md5Digest>> other_digests_;  // by listed file, the last taken for it
};

// The scan of scan_files for the files that listed names; files not
// listed are not read, and a listed name where no file could be hashed is found
// as nothing.
ListedFilesCheck check_listed_files(const std::filesystem::path& dir, const ManifestIndex& listed);

// Deletes every regular file under dir whose client-relative path is not a key
// of keep; returns the deleted paths in walk order. Never fails.
std::vector<std::string> remove_unlisted_files(const std::filesystem::path& dir, const FileMap& keep);

}  // namespace launcher
