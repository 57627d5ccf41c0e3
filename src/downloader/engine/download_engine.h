#pragma once
// Download, verify and install engine: brings a client directory up to date
// from the archive that a manifest names, with retries, and reports progress
// and completion to the page as events.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/app_handle.h"
#include "base/result.h"
#include "downloader/inventory/manifest_index.h"
#include "downloader/manifest/manifest.h"
#include "net/http_client.h"

namespace launcher {

// Attempts after the first: four in all, numbered 1 to 4 in texts.
inline constexpr int MAX_DOWNLOAD_RETRIES = 3;
// A progress event is due once more than this many bytes arrived since the last one.
inline constexpr std::uint64_t PROGRESS_INTERVAL_BYTES = 65'535;
// Per-file texts quoted in the verification summary.
inline constexpr std::size_t MAX_REPORTED_MISMATCHES = 5;

inline constexpr std::string_view DOWNLOAD_PROGRESS_EVENT = "download-progress";
inline constexpr std::string_view DOWNLOAD_COMPLETE_EVENT = "download-complete";

struct DownloadProgress {
  std::uint64_t received = 0;
  std::uint64_t total = 0;
  double speed = 0.0;
};

struct DownloadComplete {
  bool success = false;
  std::vector<std::string> errors;
  std::uint32_t files_downloaded = 0;
  bool operator==(const DownloadComplete&) const = default;
};

// Compact JSON, members in declared order; speed in its shortest round-trip
// form, null when not finite.
std::string to_json(const DownloadProgress& progress);
std::string to_json(const DownloadComplete& complete);

// An archive downloaded and checked but not extracted, waiting to be installed.
struct StagedUpdate {
  std::filesystem::path archive_path;
  Manifest manifest;
  std::filesystem::path staging_dir;
};

namespace outcome {
struct UpToDate {};
struct Completed {};
struct Staged {
  StagedUpdate update;
};
struct Failed {
  std::vector<std::string> errors;  // exactly one: the last failure of the run
};
}  // namespace outcome

using DownloadOutcome = std::variant<outcome::UpToDate, outcome::Completed, outcome::Staged, outcome::Failed>;

// Whether any manifest file is missing locally or has another digest (byte for
// byte); sizes and unlisted local files do not count.
bool needs_update(const FileMap& manifest_files, const FileMap& local);

// Whether name is one plain file-name component under both the POSIX and the
// Windows path syntax (on Windows no drive and no stream either).
bool is_plain_file_name(std::string_view name);

// The folder "temp" beside the client directory.
std::filesystem::path staging_dir(const std::filesystem::path& client_dir);

// Decides when a progress event is due within one attempt.
class ProgressThrottle {
 public:
  explicit ProgressThrottle(std::uint64_t total) : total_(total) {}
  // Counts a written chunk; true when an event is due now.
  bool add(std::uint64_t chunk_bytes);
  std::uint64_t received() const { return received_; }
  std::uint64_t total() const { return total_; }

 private:
  std::uint64_t total_;
  std::uint64_t received_ = 0;
  std::uint64_t last_reported_ = 0;
};

// Bytes per second; 0.0 when no measurable time has passed.
double transfer_speed(std::uint64_t received, double elapsed_seconds);

// The verification rule on an inventory: nothing, or the summary text.
Status verify_against(const FileMap& manifest_files, const FileMap& inventory);

// Scans client_dir and verifies it against the manifest's files: the rule of
// verify_against, reading only the files the manifest lists; the problems are
// quoted in path order.
Status verify_extraction(const std::filesystem::path& client_dir, const ManifestIndex& listed);

// Sends an event; a failure to send is ignored.
void send_event(AppHandle& app, std::string_view event, std::string payload_json) noexcept;

// Whether the engine can ever install this archive: a plain file name, a digest
// in the form md5_hex_text writes (any other never matches) and a size that a ZIP
// archive can have. Nothing is removed on behalf of a manifest that fails this.
bool archive_can_be_installed(const ArchiveEntry& archive);

// One transfer attempt into staging: the archive path, or the failure text
// (without the attempt number). The body is written to a new file that takes
// the archive's name only after its size and digest checks, so that name only
// ever holds a checked archive; a body that runs past the manifest's size is
// stopped as soon as it does. The name goes into the URL percent-encoded.
Result<std::filesystem::path> download_archive(const HttpClient& client, const std::string& download_base,
                                               const ArchiveEntry& archive, const std::filesystem::path& staging,
                                               AppHandle& app);

// How the install of a checked archive ended: nothing or its failure text, and
// whether the archive is still there (an extraction that failed leaves it).
struct InstallResult {
  Status status;
  bool archive_kept = false;
};

// The install of a run and of a staged update: the extraction into
// client_dir, then the archive's removal beside the check of the client
// against listed, and the staging folder's removal once the client checks.
InstallResult install_archive(const std::filesystem::path& archive, const std::filesystem::path& client_dir,
                              const ManifestIndex& listed, const std::filesystem::path& staging);

// The whole run; sends its own events (no "download-complete" at a Staged return).
// stage_only is asked once, when the client is found out of date: whether the
// run only stages the archive. before_download runs once in a run that
// installs, after every check that can refuse the manifest has passed and
// before the first request (the caller's removal of unlisted files).
DownloadOutcome download_and_extract(std::shared_ptr<AppHandle> app, HttpClient client, std::string download_base,
                                     std::filesystem::path client_dir, Manifest manifest, FileMap local,
                                     const std::function<bool()>& stage_only,
                                     const std::function<void(const Manifest&)>& before_download = {});

}  // namespace launcher
