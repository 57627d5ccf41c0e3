#pragma once
// The inventory of the local client files: digests, scans and removals.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"
#include "downloader/inventory/manifest_index.h"
#include "downloader/inventory/md5_stream.h"
#include "downloader/manifest/manifest.h"

namespace launcher {

inline constexpr std::size_t MAX_PARALLEL_SCANS = 50;

// MD5 of a whole file as 32 lower-case hex digits, read in fixed-size pieces
// on the blocking pool; the error is the I/O error's text.
Result<std::string> md5_file(const std::filesystem::path& path);

// Every regular file (no directories, no links, no error items) under dir, in walk order.
std::vector<std::filesystem::path> list_files(const std::filesystem::path& dir);

// Client-relative path of file under dir: "/" separators, invalid Unicode as U+FFFD.
std::string client_relative_path(const std::filesystem::path& file, const std::filesystem::path& dir);

// One entry of the inventory; none when the file cannot be hashed. The size is
// read after hashing, 0 when that fails. The file reads run on the blocking pool.
std::optional<std::pair<std::string, ManifestEntry>> scan_file_task(const std::filesystem::path& file,
                                                                    const std::filesystem::path& dir);

// The inventory of dir; empty when dir is missing. Never fails. At most
// MAX_PARALLEL_SCANS files of one scan are hashed at the same time.
FileMap scan_files(const std::filesystem::path& dir);

// The scan of scan_files without its map: every file that could be hashed is
// handed to visit on the calling thread once all are hashed, in walk order
// (of two files whose names convert to one text, the later is the one that
// scan_files keeps). For work that needs less than a FileMap of the folder.
void for_each_scanned_file(
    const std::filesystem::path& dir,
    const std::function<void(std::string relative, std::uint64_t size, const Md5Digest& digest)>& visit);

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

// The scan of for_each_scanned_file for the files that listed names; files not
// listed are not read, and a listed name where no file could be hashed is found
// as nothing.
ListedFilesCheck check_listed_files(const std::filesystem::path& dir, const ManifestIndex& listed);

// Deletes every regular file under dir whose client-relative path is not a key
// of keep; returns the deleted paths in walk order. Never fails.
std::vector<std::string> remove_unlisted_files(const std::filesystem::path& dir, const FileMap& keep);

}  // namespace launcher
