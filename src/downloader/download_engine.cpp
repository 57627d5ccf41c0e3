/*
 * Downloads the client archive and installs it. download_and_extract first decides whether any
 * manifest file differs locally. It then makes a staging folder beside the client directory and
 * tries up to MAX_DOWNLOAD_RETRIES+1 times to fetch, check, extract and verify, or only to fetch
 * and check when staging. download_archive runs the HTTP transfer as one blocking job that writes
 * chunks to a file and sends throttled progress events, then checks the file's size and MD5
 * against the manifest. Results reach the page as hand-built JSON events, and quiet helpers run
 * removals on the blocking pool and drop their errors.
 */
#include "downloader/download_engine.h"

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>
#include <system_error>

#include <nlohmann/json.hpp>

#include "downloader/extract_zip.h"
#include "downloader/file_inventory.h"
#include "lib/runtime.h"
#include "platform/path_syntax.h"

namespace launcher {

namespace fs = std::filesystem;

namespace {

// With replace, invalid UTF-8 bytes become U+FFFD instead of making dump throw.
std::string json_string(const std::string& text) {
  // Error texts may carry path bytes that are not UTF-8; replace rather than throw.
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string json_number(double value) {
  // JSON has no NaN or infinity, so those become null. to_chars writes the shortest text that
  // reads back as the same double.
  if (!std::isfinite(value)) return "null";
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  if (ec != std::errc()) return "null";
  return std::string(buffer, end);
}

// A UTF-8 name as a path, also on Windows where a narrow string means the ANSI code page.
fs::path utf8_path(const std::string& text) {
  return fs::path(std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

std::string errno_text(int error) { return std::system_category().message(error); }

// Runs a file operation whose result is ignored on the blocking pool and waits for it.
template <class F>
void blocking_ignored(F&& job) {
  try {
    // get waits for the job to end. Any exception, whether from spawning or from the job, is
    // dropped.
    rt::spawn_blocking(std::forward<F>(job)).get();
  } catch (...) {
  }
}

void send_complete(AppHandle& app, const DownloadComplete& complete) {
  send_event(app, DOWNLOAD_COMPLETE_EVENT, to_json(complete));
}

DownloadComplete failed_complete(std::string text) { return DownloadComplete{false, {std::move(text)}, 0}; }

struct FileCloser {
  // Closes the file on early returns. The success path releases the handle and closes it itself so
  // that fclose's result can be checked.
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// The transfer itself (T3 to T9): request, status, file, chunks, progress, flush.
// Runs as one job on the blocking pool, because the HTTP client blocks its caller
// and every chunk is a file write.
Status transfer_to_file(const HttpClient& client, const std::string& url, const ArchiveEntry& archive,
                        const fs::path& archive_path, AppHandle& app) {
  FileHandle file;
  std::optional<ProgressThrottle> throttle;
  std::chrono::steady_clock::time_point started;

  auto create_file = [&]() -> Status {
    // errno is cleared first so that a stale value does not describe this failure.
    errno = 0;
#ifdef _WIN32
    // _wfopen takes the wide path, so names outside the ANSI code page open on Windows.
    file.reset(_wfopen(archive_path.c_str(), L"wb"));
#else
    file.reset(std::fopen(archive_path.c_str(), "wb"));
#endif
    if (!file) return fail("Failed to create temp file: " + errno_text(errno));
    return {};
  };

  auto on_head = [&](const HttpResponseHead& head) -> Status {
    if (head.status < 200 || head.status > 299) return fail("HTTP " + status_text(head.status));
    // Without a Content-Length header, the manifest's archive size serves as the progress total.
    // The file is created only after a 2xx status, so an error response writes nothing.
    const std::uint64_t total = head.content_length.value_or(archive.size);
    if (auto created = create_file(); !created) return created;
    throttle.emplace(total);
    started = std::chrono::steady_clock::now();
    return {};
  };

  auto on_chunk = [&](std::span<const char> chunk) -> Status {
    // A chunk arriving before a successful head has nowhere to go and fails the transfer.
    if (!file || !throttle) return fail("Write error: no open file");
    errno = 0;
    if (!chunk.empty() && std::fwrite(chunk.data(), 1, chunk.size(), file.get()) != chunk.size()) {
      return fail("Write error: " + errno_text(errno));
    }
    // Speed is bytes received divided by the seconds since the head arrived.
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
    // Request and stream failures get a prefix. Callback failures already carry their own text,
    // such as "HTTP " with the status, and pass through unchanged.
    switch (got.error().kind) {
      case HttpClient::Failure::request: return fail("HTTP request failed: " + got.error().text);
      case HttpClient::Failure::stream: return fail("Stream error: " + got.error().text);
      case HttpClient::Failure::callback: return fail(got.error().text);
    }
  }
  if (!file) {
    // A response without a head callback cannot carry a body; keep the file rule anyway.
    if (auto created = create_file(); !created) return created;
  }
  errno = 0;
  // Flushing before closing reports a buffered write error. release hands the pointer to fclose,
  // so the handle does not close it a second time.
  if (std::fflush(file.get()) != 0) return fail("Flush error: " + errno_text(errno));
  errno = 0;
  if (std::fclose(file.release()) != 0) return fail("Flush error: " + errno_text(errno));
  return {};
}

}  // namespace

void send_event(AppHandle& app, std::string_view event, std::string payload_json) noexcept {
  try {
    // A failing emit is dropped, so sending an event never stops a download.
    app.emit(event, std::move(payload_json));
  } catch (...) {
  }
}

void remove_file_quietly(const fs::path& file) {
  blocking_ignored([file] {
    std::error_code ec;
    fs::remove(file, ec);
  });
}

void remove_tree_quietly(const fs::path& dir) {
  blocking_ignored([dir] {
    std::error_code ec;
    fs::remove_all(dir, ec);
  });
}

std::string to_json(const DownloadProgress& progress) {
  // For example, received 5, total 10 and speed 2.5 give {"received":5,"total":10,"speed":2.5}.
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
    // Only hashes are compared. Extra local files never trigger an update, and an empty manifest
    // never needs one.
    if (found == local.end() || found->second.hash != entry.hash) return true;
  }
  return false;
}

bool is_plain_file_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  if (name.find('\0') != std::string_view::npos) return false;
  // The name is checked against both syntaxes, so it is refused if it is a path on either
  // platform. For example, "a\\b" is refused even on Linux.
  for (auto syntax : {paths::Syntax::posix, paths::Syntax::windows}) {
    if (paths::root_length(name, syntax) != 0) return false;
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
  // Reports after more than PROGRESS_INTERVAL_BYTES since the last report, and when received
  // equals the total exactly, so a transfer that ends at its total gets a final report.
  if (received_ - last_reported_ > PROGRESS_INTERVAL_BYTES || received_ == total_) {
    last_reported_ = received_;
    return true;
  }
  return false;
}

double transfer_speed(std::uint64_t received, double elapsed_seconds) {
  // A zero or negative elapsed time gives a speed of 0 instead of a division.
  return elapsed_seconds > 0.0 ? static_cast<double>(received) / elapsed_seconds : 0.0;
}

Status verify_against(const FileMap& manifest_files, const FileMap& inventory) {
  std::vector<std::string> problems;
  for (const auto& [path, entry] : manifest_files) {
    auto found = inventory.find(path);
    if (found == inventory.end()) {
      problems.push_back(path + ": missing after extraction");
    } else if (found->second.hash != entry.hash) {
      problems.push_back(path + ": expected " + entry.hash + ", got " + found->second.hash);
    }
  }
  if (problems.empty()) return {};
  std::string quoted;
  // The count covers every problem, but only the first MAX_REPORTED_MISMATCHES are listed. For
  // example, 12 problems with a limit of 5 read "(12 files)" followed by five entries.
  for (std::size_t i = 0; i < problems.size() && i < MAX_REPORTED_MISMATCHES; ++i) {
    if (i > 0) quoted += "; ";
    quoted += problems[i];
  }
  return fail("Post-extraction verification failed (" + std::to_string(problems.size()) + " files): " + quoted);
}

Status verify_extraction(const fs::path& client_dir, const FileMap& manifest_files) {
  return verify_against(manifest_files, scan_files(client_dir));
}

Result<fs::path> download_archive(const HttpClient& client, const std::string& download_base,
                                  const ArchiveEntry& archive, const fs::path& staging, AppHandle& app) {
  const std::string url = download_base + "/" + archive.name + "?hash=" + archive.hash;
  const fs::path archive_path = staging / utf8_path(archive.name);

  if (auto transferred = rt::blocking([&] { return transfer_to_file(client, url, archive, archive_path, app); });
      !transferred) {
    return fail(transferred.error());
  }

  const std::uint64_t length = rt::blocking([&]() -> Result<std::uint64_t> {
                                 std::error_code ec;
                                 const auto size = fs::file_size(archive_path, ec);
                                 // A file that cannot be measured reads as length 0, which fails
                                 // the size check unless archive.size is 0.
                                 return ec ? 0 : size;
                               }).value_or(0);
  if (length != archive.size) {
    return fail("Archive size mismatch: expected " + std::to_string(archive.size) + " bytes, got " +
                std::to_string(length) + " bytes");
  }

  // The size is compared first, so a short or long file fails before the whole archive is hashed.
  auto digest = md5_file(archive_path);
  if (!digest) return fail("Failed to hash archive: " + digest.error());
  if (*digest != archive.hash) {
    return fail("Archive hash mismatch: expected " + archive.hash + ", got " + *digest);
  }
  return archive_path;
}

DownloadOutcome download_and_extract(std::shared_ptr<AppHandle> app, HttpClient client, std::string download_base,
                                     fs::path client_dir, Manifest manifest, FileMap local, bool stage_only) {
  // With nothing to update, a zero progress event and a success with 0 files are still sent so the
  // page sees the run end.
  if (!needs_update(manifest.files, local)) {
    send_event(*app, DOWNLOAD_PROGRESS_EVENT, to_json(DownloadProgress{0, 0, 0.0}));
    send_complete(*app, DownloadComplete{true, {}, 0});
    return outcome::UpToDate{};
  }

  // The name is joined onto the staging path, so refusing roots and separators keeps the archive
  // inside staging.
  if (!is_plain_file_name(manifest.archive.name)) {
    std::string text = "Refused archive name '" + manifest.archive.name + "': it must be a plain file name";
    send_complete(*app, failed_complete(text));
    return outcome::Failed{{std::move(text)}};
  }

  const fs::path staging = staging_dir(client_dir);
  if (auto created = rt::blocking([&]() -> Status {
        std::error_code ec;
        fs::create_directories(staging, ec);
        if (ec) return fail(ec.message());
        return {};
      });
      !created) {
    std::string text = "Failed to create temp directory: " + created.error();
    send_complete(*app, failed_complete(text));
    return outcome::Failed{{std::move(text)}};
  }

  std::string last_failure;
  // The loop includes MAX_DOWNLOAD_RETRIES itself, so a value of 3 gives 4 attempts. Only the last
  // failure text is kept, and download failures carry their attempt number.
  for (int attempt = 0; attempt <= MAX_DOWNLOAD_RETRIES; ++attempt) {
    auto archive_path = download_archive(client, download_base, manifest.archive, staging, *app);
    if (!archive_path) {
      last_failure = "Attempt " + std::to_string(attempt + 1) + ": " + archive_path.error();
      continue;
    }
    // Staging returns without a download-complete event and leaves the archive and folder for
    // apply_staged_update.
    if (stage_only) return outcome::Staged{StagedUpdate{*archive_path, manifest, staging}};

    if (auto extracted = run_extraction(*archive_path, client_dir); !extracted) {
      last_failure = "Extraction failed: " + extracted.error();
      continue;
    }
    // The archive is removed before verification, so a failed check downloads it again on the next
    // attempt.
    remove_file_quietly(*archive_path);
    if (auto verified = verify_extraction(client_dir, manifest.files); !verified) {
      last_failure = verified.error();
      continue;
    }
    remove_tree_quietly(staging);
    send_complete(*app, DownloadComplete{true, {}, static_cast<std::uint32_t>(manifest.files.size())});
    return outcome::Completed{};
  }

  // After the final failed attempt the staging folder is removed as on success, and one complete
  // event carries the last failure.
  remove_tree_quietly(staging);
  send_complete(*app, failed_complete(last_failure));
  return outcome::Failed{{std::move(last_failure)}};
}

}  // namespace launcher
