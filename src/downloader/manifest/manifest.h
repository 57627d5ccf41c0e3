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

// Text reader: the whole body is one Manifest document (object or array
// forms), followed only by JSON white space. The body is gathered in pieces, so
// that a large manifest is never one block that, once freed, leaves the
// allocator keeping later buffers. A syntax error's text carries its position;
// callers that show a fixed text do not show it.
Result<Manifest> deserialize_manifest(const std::deque<char>& text);

// Value reader over an already parsed JSON value; the error is the message
// that follows "Invalid manifest: ".
Result<Manifest> deserialize_manifest(const nlohmann::json& value);

// A text converts to a JSON string value: it is read as a body or parsed first.
Result<Manifest> deserialize_manifest(std::string_view text) = delete;

// {"hash": ..., "size": ...}
nlohmann::json serialize_manifest_entry(const ManifestEntry& entry);

}  // namespace launcher
