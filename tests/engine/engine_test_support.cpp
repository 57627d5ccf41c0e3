/*
 * Provides the shared test fixtures. RecordingApp keeps every emitted event under a mutex and
 * hands out copies. md5_hex turns an Md5Stream digest into lower-case hex. ZipBuilder lays out
 * stored ZIP entries as local headers with their data, then a central directory and an end record.
 * manifest_for and manifest_json describe a set of client files and their archive, and files_under
 * lists what a run left on disk so it can be compared with the input files.
 */
#include "engine_test_support.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

#include "downloader/inventory/md5_stream.h"

namespace launcher::testing {

namespace fs = std::filesystem;

void RecordingApp::emit(std::string_view event, std::string payload_json) {
  // Appends are serialized with the same mutex events() reads under, so emit may be called from
  // any thread.
  std::lock_guard lock(mutex_);
  events_.push_back({std::string(event), std::move(payload_json)});
}

std::vector<RecordedEvent> RecordingApp::events() const {
  std::lock_guard lock(mutex_);
  // Returns a copy taken under the lock, so callers can iterate while other threads keep emitting.
  return events_;
}

std::vector<RecordedEvent> RecordingApp::events_named(std::string_view name) const {
  std::vector<RecordedEvent> out;
  // Filters a snapshot from events(), so the lock is held only while copying.
  for (auto& e : events()) {
    if (e.name == name) out.push_back(e);
  }
  return out;
}

std::vector<std::string> RecordingApp::names() const {
  std::vector<std::string> out;
  for (auto& e : events()) out.push_back(e.name);
  return out;
}

std::string md5_hex(std::string_view bytes) {
  auto md5 = Md5Stream::start();
  // Throws rather than returning text, so a digest failure stops the test instead of being
  // compared as a hash.
  if (!md5 || !md5->update(std::as_bytes(std::span(bytes.data(), bytes.size()))))
    throw std::runtime_error("md5 failed");
  auto digest = md5->finish();
  if (!digest) throw std::runtime_error("md5 failed");
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char byte : *digest) {
    // Each byte gives two digits, high nibble first: 0xA7 becomes "a7".
    out += hex[byte >> 4];
    out += hex[byte & 0x0F];
  }
  return out;
}

namespace {

// Little-endian, as ZIP fields are; only the low 16 bits of v are written.
void put16(std::string& out, std::uint32_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

}  // namespace

// Returns *this so calls can be chained; a repeated name is kept as a separate entry.
ZipBuilder& ZipBuilder::file(std::string name, std::string contents, std::optional<std::uint32_t> unix_mode) {
  entries_.push_back({std::move(name), std::move(contents), unix_mode});
  return *this;
}

std::string ZipBuilder::bytes() const {
  std::string out;
  std::string central;
  for (const auto& [name, data, unix_mode] : entries_) {
    const auto crc = static_cast<std::uint32_t>(
        crc32(0L, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
    const auto size = static_cast<std::uint32_t>(data.size());
    // Taken before the local header is written, so the central entry points at the header's first
    // byte.
    const auto offset = static_cast<std::uint32_t>(out.size());
    put32(out, 0x04034b50);
    put16(out, 20);
    put16(out, 0x0800);  // names in UTF-8
    put16(out, 0);       // stored
    // Modification time and date are fixed, so the same entries always give the same bytes.
    put16(out, 0);
    put16(out, 0x21);
    put32(out, crc);
    put32(out, size);
    // For stored entries the compressed size equals the uncompressed size.
    put32(out, size);
    put16(out, static_cast<std::uint32_t>(name.size()));
    put16(out, 0);
    out += name;
    out += data;

    put32(central, 0x02014b50);
    put16(central, unix_mode ? 0x0314 : 20);  // made by: Unix (3) or MS-DOS (0), version 2.0
    put16(central, 20);
    put16(central, 0x0800);
    put16(central, 0);
    put16(central, 0);
    put16(central, 0x21);
    put32(central, crc);
    put32(central, size);
    put32(central, size);
    put16(central, static_cast<std::uint32_t>(name.size()));
    // Extra length, comment length, starting disk and internal attributes, all zero.
    put16(central, 0);
    put16(central, 0);
    put16(central, 0);
    put16(central, 0);
    // The Unix mode goes in the high 16 bits with the regular-file type bit 0100000 added, so mode
    // 0755 becomes (0100755) << 16.
    put32(central, unix_mode ? (0100000u | *unix_mode) << 16 : 0);  // external attributes
    put32(central, offset);
    central += name;
  }
  // The central directory starts right after the last entry's data.
  const auto central_offset = static_cast<std::uint32_t>(out.size());
  out += central;
  put32(out, 0x06054b50);
  // Both disk numbers are zero for a single-disk archive, which is why the per-disk and total
  // entry counts are equal.
  put16(out, 0);
  put16(out, 0);
  put16(out, static_cast<std::uint32_t>(entries_.size()));
  put16(out, static_cast<std::uint32_t>(entries_.size()));
  put32(out, static_cast<std::uint32_t>(central.size()));
  put32(out, central_offset);
  put16(out, 0);
  return out;
}

ZipBuilder zip_of(const ClientFiles& files) {
  ZipBuilder zip;
  for (const auto& [name, contents] : files) zip.file(name, contents);
  return zip;
}

Manifest manifest_for(const ClientFiles& files, std::string archive_name, std::string_view archive_bytes) {
  Manifest manifest;
  manifest.version = 1;
  // File sizes and hashes are of the uncompressed contents; the archive entry separately describes
  // the zip bytes.
  for (const auto& [name, contents] : files) manifest.files[name] = ManifestEntry{contents.size(), md5_hex(contents)};
  manifest.archive = ArchiveEntry{std::move(archive_name), archive_bytes.size(), md5_hex(archive_bytes)};
  return manifest;
}

std::string manifest_json(const Manifest& manifest) {
  nlohmann::json files = nlohmann::json::object();
  for (const auto& [path, entry] : manifest.files) files[path] = {{"size", entry.size}, {"hash", entry.hash}};
  nlohmann::json doc = {
      {"version", manifest.version},
      {"files", files},
      {"archive", {{"name", manifest.archive.name}, {"size", manifest.archive.size}, {"hash", manifest.archive.hash}}}};
  // Compact output with no indentation.
  return doc.dump();
}

std::vector<std::string> files_under(const fs::path& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  // A missing folder gives an empty list rather than an exception, since the error goes to ec.
  if (!fs::exists(dir, ec)) return out;
  for (auto& entry : fs::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file()) out.push_back(fs::relative(entry.path(), dir).generic_string());
  }
  // Sorted so the result does not depend on the order the file system yields entries.
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace launcher::testing
