#pragma once
// Fixtures shared by the engine and command tests: an application handle that
// records events, stored-entry ZIP archives, MD5 texts and temporary folders.
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/app_handle.h"
#include "downloader/manifest/manifest.h"

#include "test_files.h"

namespace launcher::testing {

using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

struct RecordedEvent {
  std::string name;
  std::string payload;  // as sent
  nlohmann::json json() const { return nlohmann::json::parse(payload); }
};

class RecordingApp : public AppHandle {
 public:
  void emit(std::string_view event, std::string payload_json) override;
  std::vector<RecordedEvent> events() const;
  std::vector<RecordedEvent> events_named(std::string_view name) const;
  std::vector<std::string> names() const;

 private:
  mutable std::mutex mutex_;
  std::vector<RecordedEvent> events_;
};

// Lower-case hex MD5 of bytes.
std::string md5_hex(std::string_view bytes);

// A ZIP archive of stored (uncompressed) entries, in the order added. An entry
// with a Unix mode is written as made on Unix (the mode in its external
// attributes); the others as made on MS-DOS.
class ZipBuilder {
 public:
  ZipBuilder& file(std::string name, std::string contents, std::optional<std::uint32_t> unix_mode = std::nullopt);
  std::string bytes() const;

 private:
  struct Entry {
    std::string name;
    std::string contents;
    std::optional<std::uint32_t> unix_mode;
  };
  std::vector<Entry> entries_;
};

// name -> contents.
using ClientFiles = std::vector<std::pair<std::string, std::string>>;

ZipBuilder zip_of(const ClientFiles& files);

// A manifest that lists files with their digests and names archive_bytes as archive_name.
Manifest manifest_for(const ClientFiles& files, std::string archive_name, std::string_view archive_bytes);

// manifest as the JSON document the server sends.
std::string manifest_json(const Manifest& manifest);

// Every regular file under dir, client-relative with "/", sorted.
std::vector<std::string> files_under(const std::filesystem::path& dir);

}  // namespace launcher::testing
