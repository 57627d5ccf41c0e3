#include "downloader/engine/download_engine.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <functional>
#include <optional>
#include <system_error>

#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include "base/runtime.h"
#include "downloader/engine/background_digest.h"
#include "downloader/engine/phase_log.h"
#include "downloader/engine/staging_folder.h"
#include "downloader/extract/extract_zip.h"
#include "downloader/inventory/file_inventory.h"
#include "downloader/inventory/md5_digest.h"
#include "platform/output_folder.h"
#include "platform/path_syntax.h"
#include "platform/system.h"

namespace launcher {

namespace fs = std::filesystem;

namespace {

std::string json_string(const std::string& text) {
  // Error texts may carry path bytes that are not UTF-8; replace rather than throw.
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string json_number(double value) {
  if (!std::isfinite(value)) return "null";
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  if (ec != std::errc()) return "null";
  return std::string(buffer, end);
}

void send_complete(AppHandle& app, const DownloadComplete& complete) {
  send_event(app, DOWNLOAD_COMPLETE_EVENT, to_json(complete));
}

DownloadComplete failed_complete(std::string text) { return DownloadComplete{false, {std::move(text)}, 0}; }

// Percent-encodes a name as one path segment: the characters that a segment
// may hold as they are stay, everything else (a space, "#", "?", "%", "/",
// bytes beyond ASCII) becomes %XX.
std::string url_path_segment(std::string_view name) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
                       std::string_view("-._~!$&'()*+,;=:@").find(c) != std::string_view::npos;
    if (plain) {
      out += c;
    } else {
      out += '%';
      out += hex[byte >> 4];
      out += hex[byte & 0x0F];
    }
  }
  return out;
}

bool is_lower_hex_digest(std::string_view text) {
  return text.size() == 32 && text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// The transfer itself: request, status, file, chunks, progress, flush.
// Runs as one job on the blocking pool, because the HTTP client blocks its caller
// and every chunk is a file write. The body goes to a new file of its own in
// the staging folder, which only becomes the archive once it has been checked.
// The digest takes every byte as it is written, so the archive is never read back.
Result<sys::PendingFile> transfer_to_file(const HttpClient& client, const std::string& url, const ArchiveEntry& archive,
                                          const fs::path& staging, AppHandle& app, BackgroundMd5& digest) {
  std::optional<sys::PendingFile> file;
  std::optional<ProgressThrottle> throttle;
  std::chrono::steady_clock::time_point started;

  auto create_file = [&]() -> Status {
    auto folder = sys::OutputFolder::open_root(staging);
    if (!folder) return fail("Failed to create temp file: " + folder.error());
    auto created = folder->create_pending();
    if (!created) return fail("Failed to create temp file: " + created.error());
    file.emplace(std::move(*created));
    return {};
  };

  auto on_head = [&](const HttpResponseHead& head) -> Status {
    if (head.status < 200 || head.status > 299) return fail("HTTP " + status_text(head.status));
    const std::uint64_t total = head.content_length.value_or(archive.size);
    if (auto created = create_file(); !created) return created;
    throttle.emplace(total);
    started = std::chrono::steady_clock::now();
    return {};
  };

  auto on_chunk = [&](std::span<const char> chunk) -> Status {
    if (!file || !throttle) return fail("Write error: no open file");
    // A body longer than the archive can only fail its size check: stop it here
    // rather than write it whole (an endless one would fill the disk).
    if (chunk.size() > archive.size - std::min(archive.size, throttle->received())) {
      return fail("Archive size mismatch: expected " + std::to_string(archive.size) + " bytes, got " +
                  std::to_string(throttle->received() + chunk.size()) + " bytes");
    }
    if (auto put = file->write(std::as_bytes(chunk)); !put) return fail("Write error: " + put.error());
    digest.update(std::as_bytes(chunk));
    if (throttle->add(chunk.size())) {
      const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
      send_event(app, DOWNLOAD_PROGRESS_EVENT,
                 to_json(DownloadProgress{throttle->received(), throttle->total(),
                                          transfer_speed(throttle->received(), elapsed)}));
    }
    return {};
  };

  auto got = client.get(url, {}, on_head, on_chunk);
  if (!got) {
    switch (got.error().kind) {
      case HttpClient::Failure::request: return fail("HTTP request failed: " + got.error().text);
      case HttpClient::Failure::stream: return fail("Stream error: " + got.error().text);
      case HttpClient::Failure::callback: return fail(got.error().text);
    }
  }
  if (!file) {
    // A response without a head callback cannot carry a body; keep the file rule anyway.
    if (auto created = create_file(); !created) return fail(created.error());
  }
  if (auto closed = file->close(); !closed) return fail("Flush error: " + closed.error());
  return std::move(*file);
}

}  // namespace

void send_event(AppHandle& app, std::string_view event, std::string payload_json) noexcept {
  try {
    app.emit(event, std::move(payload_json));
  } catch (...) {
  }
}

std::string to_json(const DownloadProgress& progress) {
  return R"({"received":)" + std::to_string(progress.received) + R"(,"total":)" + std::to_string(progress.total) +
         R"(,"speed":)" + json_number(progress.speed) + "}";
}

std::string to_json(const DownloadComplete& complete) {
  std::string errors = "[";
  for (std::size_t i = 0; i < complete.errors.size(); ++i) {
    if (i > 0) errors += ',';
    errors += json_string(complete.errors[i]);
  }
  errors += ']';
  return std::string(R"({"success":)") + (complete.success ? "true" : "false") + R"(,"errors":)" + errors +
         R"(,"files_downloaded":)" + std::to_string(complete.files_downloaded) + "}";
}

bool needs_update(const FileMap& manifest_files, const FileMap& local) {
  for (const auto& [path, entry] : manifest_files) {
    auto found = local.find(path);
    if (found == local.end() || found->second.hash != entry.hash) return true;
  }
  return false;
}

bool is_plain_file_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  if (name.find('\0') != std::string_view::npos) return false;
  for (auto syntax : {paths::Syntax::posix, paths::Syntax::windows}) {
    if (paths::root_length(name, syntax) != 0 || paths::holds_drive_or_stream(name, syntax)) return false;
    for (char c : name) {
      if (paths::is_separator(c, syntax)) return false;
    }
  }
  return true;
}

fs::path staging_dir(const fs::path& client_dir) {
  fs::path dir = client_dir;
  // "a/brenv/" names the same folder as "a/brenv".
  while (!dir.has_filename() && dir.has_relative_path()) dir = dir.parent_path();
  if (!dir.has_relative_path()) return dir / "temp";  // a bare root has no parent
  return dir.parent_path() / "temp";
}

bool ProgressThrottle::add(std::uint64_t chunk_bytes) {
  received_ += chunk_bytes;
  if (received_ - last_reported_ > PROGRESS_INTERVAL_BYTES || received_ == total_) {
    last_reported_ = received_;
    return true;
  }
  return false;
}

double transfer_speed(std::uint64_t received, double elapsed_seconds) {
  return elapsed_seconds > 0.0 ? static_cast<double>(received) / elapsed_seconds : 0.0;
}

namespace {

// The check's problems: all are counted, the first few quoted.
class Problems {
 public:
  void add(std::string text) {
    if (quoted_.size() < MAX_REPORTED_MISMATCHES) quoted_.push_back(std::move(text));
    ++count_;
  }

  Status summary() const {
    if (count_ == 0) return {};
    return fail(fmt::format("Post-extraction verification failed ({} files): {}", count_, fmt::join(quoted_, "; ")));
  }

 private:
  std::vector<std::string> quoted_;
  std::size_t count_ = 0;
};

// The one rule of the check: found(path, entry) gives the digest text that the
// client holds for a manifest file, or none when the file is missing.
template <class Found>
Status verify_with(const FileMap& manifest_files, Found found) {
  Problems problems;
  for (const auto& [path, entry] : manifest_files) {
    const std::optional<std::string> hash = found(path, entry);
    if (!hash) {
      problems.add(path + ": missing after extraction");
    } else if (*hash != entry.hash) {
      problems.add(path + ": expected " + entry.hash + ", got " + *hash);
    }
  }
  return problems.summary();
}

}  // namespace

Status verify_against(const FileMap& manifest_files, const FileMap& inventory) {
  return verify_with(manifest_files, [&](const std::string& path, const ManifestEntry&) -> std::optional<std::string> {
    auto found = inventory.find(path);
    if (found == inventory.end()) return std::nullopt;
    return found->second.hash;
  });
}

Status verify_extraction(const fs::path& client_dir, const ManifestIndex& listed) {
  const ListedFilesCheck check = check_listed_files(client_dir, listed);
  Problems problems;
  for (std::size_t i = 0; i < listed.size(); ++i) {
    switch (check.found(i)) {
      case ListedFilesCheck::Found::nothing:
        problems.add(std::string(listed.path(i)) + ": missing after extraction");
        break;
      case ListedFilesCheck::Found::listed_digest: break;
      case ListedFilesCheck::Found::other_digest:
        problems.add(std::string(listed.path(i)) + ": expected " + listed.hash_text(i) + ", got " +
                     md5_hex_text(check.other_digest(i)));
        break;
    }
  }
  return problems.summary();
}

bool archive_can_be_installed(const ArchiveEntry& archive) {
  // 22 bytes: the end record of an empty ZIP archive, the smallest there is.
  return is_plain_file_name(archive.name) && is_lower_hex_digest(archive.hash) && archive.size >= 22;
}

Result<fs::path> download_archive(const HttpClient& client, const std::string& download_base,
                                  const ArchiveEntry& archive, const fs::path& staging, AppHandle& app) {
  const std::string url = download_base + "/" + url_path_segment(archive.name) + "?hash=" + archive.hash;
  const fs::path archive_path = staging / paths::utf8_path(archive.name);

  BackgroundMd5 streamed_digest;
  auto transferred = phase("transfer", [&] {
    return rt::blocking([&] { return transfer_to_file(client, url, archive, staging, app, streamed_digest); });
  });
  if (!transferred) return fail(transferred.error());
  const fs::path received_path = transferred->path();

  const std::uint64_t length = rt::blocking([&]() -> Result<std::uint64_t> {
                                 std::error_code ec;
                                 const auto size = fs::file_size(received_path, ec);
                                 return ec ? 0 : size;
                               }).value_or(0);
  if (length != archive.size) {
    return fail("Archive size mismatch: expected " + std::to_string(archive.size) + " bytes, got " +
                std::to_string(length) + " bytes");
  }

  auto digest = phase("archive digest", [&] { return streamed_digest.finish(); });
  if (!digest) return fail("Failed to hash archive: " + digest.error());
  if (*digest != archive.hash) {
    return fail("Archive hash mismatch: expected " + archive.hash + ", got " + *digest);
  }
  // Only a checked archive takes the archive's name (and replaces whatever stood there).
  if (auto renamed = rt::blocking([&] { return transferred->commit(paths::utf8_path(archive.name)); }); !renamed) {
    return fail("Failed to create temp file: " + renamed.error());
  }
  return archive_path;
}

namespace {

DownloadOutcome failed_run(AppHandle& app, std::string text) {
  send_complete(app, failed_complete(text));
  return outcome::Failed{{std::move(text)}};
}

// A run that installs holds the files compactly: a large client's FileMap
// would be most of the run's memory.
ManifestIndex compact_files(FileMap& files) {
  ManifestIndex listed(files);
  FileMap().swap(files);
  release_step_memory();
  return listed;
}

}  // namespace

InstallResult install_archive(const fs::path& archive, const fs::path& client_dir, const ManifestIndex& listed,
                              const fs::path& staging) {
  // After it go the decoders' buffers and the archive's directory.
  Status extracted = phase("extraction", [&] { return run_extraction(archive, client_dir); });
  if (!extracted) return {fail("Extraction failed: " + extracted.error()), true};
  // The archive goes while the check reads the client; both end before
  // anything is reported.
  StagedFileRemoval removal(archive);
  Status verified = phase("verification", [&] { return verify_extraction(client_dir, listed); });
  phase("archive removal", [&] { removal.wait(); });  // what the check did not cover of it
  if (!verified) return {std::move(verified)};
  remove_staging_dir_if_ours(staging);
  return {};
}

DownloadOutcome download_and_extract(std::shared_ptr<AppHandle> app, HttpClient client, std::string download_base,
                                     fs::path client_dir, Manifest manifest, FileMap local,
                                     const std::function<bool()>& stage_only,
                                     const std::function<void(const Manifest&)>& before_download) {
  const bool current = !needs_update(manifest.files, local);
  FileMap().swap(local);  // the inventory has served its purpose; a large client's should not outlive it
  if (current) {
    send_event(*app, DOWNLOAD_PROGRESS_EVENT, to_json(DownloadProgress{0, 0, 0.0}));
    send_complete(*app, DownloadComplete{true, {}, 0});
    return outcome::UpToDate{};
  }
  const bool staging_only = stage_only && stage_only();

  if (!is_plain_file_name(manifest.archive.name)) {
    return failed_run(*app, "Refused archive name '" + manifest.archive.name + "': it must be a plain file name");
  }

  const fs::path staging = staging_dir(client_dir);
  if (auto opened = open_staging_dir(staging); !opened) {
    return failed_run(*app, "Failed to create temp directory: " + opened.error());
  }

  // Nothing is done on the manifest's behalf before every check that can refuse it has passed.
  if (!staging_only && before_download && archive_can_be_installed(manifest.archive)) before_download(manifest);

  // A staged update keeps its manifest.
  std::optional<ManifestIndex> listed;
  if (!staging_only) listed.emplace(compact_files(manifest.files));

  std::string last_failure;
  std::optional<fs::path> written;  // the archive, once this run has put one under its name
  for (int attempt = 0; attempt <= MAX_DOWNLOAD_RETRIES; ++attempt) {
    auto archive_path = download_archive(client, download_base, manifest.archive, staging, *app);
    if (!archive_path) {
      last_failure = "Attempt " + std::to_string(attempt + 1) + ": " + archive_path.error();
      continue;
    }
    written = *archive_path;
    if (staging_only) return outcome::Staged{StagedUpdate{*archive_path, std::move(manifest), staging}};

    InstallResult installed = install_archive(*archive_path, client_dir, *listed, staging);
    if (!installed.archive_kept) written.reset();
    if (!installed.status) {
      last_failure = installed.status.error();
      continue;
    }
    send_complete(*app, DownloadComplete{true, {}, static_cast<std::uint32_t>(listed->size())});
    return outcome::Completed{};
  }

  // What this run wrote goes; an archive staged by an earlier run stays with its update.
  if (written) remove_staged_file(*written);
  remove_staging_dir_if_ours(staging);
  return failed_run(*app, std::move(last_failure));
}

}  // namespace launcher
