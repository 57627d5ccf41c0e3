#pragma once
// The client manifest records and their readers and writer.
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace launcher {

struct ManifestEntry {
  std::uint64_t size = 0;
  std::string hash;
  bool operator==(const ManifestEntry&) const = default;
};

struct ArchiveEntry {
  std::string name;
  std::uint64_t size = 0;
  std::string hash;
  bool operator==(const ArchiveEntry&) const = default;
};

// Client-relative path ("/" separators) to entry. No iteration order may be relied on.
using FileMap = std::unordered_map<std::string, ManifestEntry>;

struct Manifest {
  std::uint32_t version = 0;
  FileMap files;
  ArchiveEntry archive;
  bool operator==(const Manifest&) const = default;
};

// Text reader: the whole input is one Manifest document (object or array
// forms), followed only by JSON white space. A syntax error's text carries its
// position; callers that show a fixed text do not show it.
Result<Manifest> deserialize_manifest(std::string_view text);
// The same reader over a body gathered in pieces (a large manifest is never
// one block that, once freed, leaves the allocator keeping later buffers).
Result<Manifest> deserialize_manifest(const std::deque<char>& text);

// Value reader over an already parsed JSON value; the error is the message
// that follows "Invalid manifest: ".
Result<Manifest> deserialize_manifest(const nlohmann::json& value);

Result<ManifestEntry> deserialize_manifest_entry(const nlohmann::json& value);
Result<ArchiveEntry> deserialize_archive_entry(const nlohmann::json& value);
Result<FileMap> deserialize_files_map(const nlohmann::json& value);

// Text variants of the nested readers.
Result<ManifestEntry> deserialize_manifest_entry(std::string_view text);
Result<ArchiveEntry> deserialize_archive_entry(std::string_view text);
Result<FileMap> deserialize_files_map(std::string_view text);

// A std::string or a literal converts to both std::string_view and nlohmann::json: these pick the text reader.
inline Result<Manifest> deserialize_manifest(const std::string& text) {
  return deserialize_manifest(std::string_view(text));
}
inline Result<Manifest> deserialize_manifest(const char* text) { return deserialize_manifest(std::string_view(text)); }
inline Result<ManifestEntry> deserialize_manifest_entry(const std::string& text) {
  return deserialize_manifest_entry(std::string_view(text));
}
inline Result<ManifestEntry> deserialize_manifest_entry(const char* text) {
  return deserialize_manifest_entry(std::string_view(text));
}
inline Result<ArchiveEntry> deserialize_archive_entry(const std::string& text) {
  return deserialize_archive_entry(std::string_view(text));
}
inline Result<ArchiveEntry> deserialize_archive_entry(const char* text) {
  return deserialize_archive_entry(std::string_view(text));
}
inline Result<FileMap> deserialize_files_map(const std::string& text) {
  return deserialize_files_map(std::string_view(text));
}
inline Result<FileMap> deserialize_files_map(const char* text) { return deserialize_files_map(std::string_view(text)); }

// {"hash": ..., "size": ...}
nlohmann::json serialize_manifest_entry(const ManifestEntry& entry);

}  // namespace launcher
