/*
 * Builds a compact, sorted index over a FileMap. Every path is appended to one shared text in byte
 * order, and each record keeps its path's start offset and the parsed 16-byte digest. A digest
 * text that is not 32 lower-case hex digits is kept aside in other_hashes_ under the file's
 * number. find binary-searches the sorted paths, and path slices the shared text between
 * neighbouring offsets. matches and hash_text check other_hashes_ first.
 */
#include "downloader/inventory/manifest_index.h"

#include <algorithm>
#include <limits>
#include <ranges>
#include <stdexcept>

#include "downloader/inventory/md5_digest.h"

namespace launcher {

namespace {

// Reads the 32 digits two at a time, the first digit as the high nibble, so text starting "0f"
// gives a first byte of 0x0f; any other length or character gives nullopt.
std::optional<Md5Digest> digest_of_text(std::string_view text) {
  if (text.size() != 32) return std::nullopt;
  const auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;  // upper case too: md5_hex_text never writes it
  };
  Md5Digest digest{};
  for (std::size_t i = 0; i < digest.size(); ++i) {
    const int high = nibble(text[2 * i]);
    const int low = nibble(text[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    digest[i] = static_cast<unsigned char>(high << 4 | low);
  }
  return digest;
}

}  // namespace

ManifestIndex::ManifestIndex(const FileMap& files) {
  std::vector<const FileMap::value_type*> sorted;
  sorted.reserve(files.size());
  std::size_t bytes = 0;
  for (const auto& item : files) {
    sorted.push_back(&item);
    bytes += item.first.size();
  }
  // The total is checked before anything is stored, so every path_begin fits in its 32 bits.
  if (bytes > std::numeric_limits<std::uint32_t>::max()) throw std::length_error("manifest paths too long");
  // Numbering the files in byte order of their paths is what lets find search them in halves.
  std::sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->first < b->first; });
  paths_.reserve(bytes);
  records_.reserve(sorted.size());
  for (const auto* item : sorted) {
    Record record;
    record.path_begin = static_cast<std::uint32_t>(paths_.size());
    paths_ += item->first;
    if (auto digest = digest_of_text(item->second.hash)) {
      record.digest = *digest;
    } else {
      // The record is pushed just after, so records_.size() is this file's number; appending in
      // number order keeps other_hashes_ sorted for lower_bound.
      other_hashes_.emplace_back(records_.size(), item->second.hash);
    }
    records_.push_back(record);
  }
}

std::optional<std::size_t> ManifestIndex::find(std::string_view wanted) const {
  const auto files = std::views::iota(std::size_t{0}, records_.size());
  // Finds the first number whose path is not below wanted: with paths "a", "b/c", "d", wanted
  // "b/c" gives 1, and "bb" stops at "d" and gives nullopt.
  const auto at = std::ranges::partition_point(files, [&](std::size_t file) { return path(file) < wanted; });
  if (at == files.end() || path(*at) != wanted) return std::nullopt;
  return *at;
}

std::string_view ManifestIndex::path(std::size_t file) const {
  const std::size_t begin = records_[file].path_begin;
  // The last path runs to the end of the shared text.
  const std::size_t end = file + 1 < records_.size() ? records_[file + 1].path_begin : paths_.size();
  return std::string_view(paths_).substr(begin, end - begin);
}

const std::string* ManifestIndex::other_hash(std::size_t file) const {
  auto at = std::lower_bound(other_hashes_.begin(), other_hashes_.end(), file,
                             [](const auto& other, std::size_t wanted) { return other.first < wanted; });
  return at != other_hashes_.end() && at->first == file ? &at->second : nullptr;
}

std::string ManifestIndex::hash_text(std::size_t file) const {
  if (const std::string* other = other_hash(file)) return *other;
  return md5_hex_text(records_[file].digest);
}

bool ManifestIndex::matches(std::size_t file, const Md5Digest& digest) const {
  // The record digest of a file with a non-digest text was never parsed, so the other_hash test
  // keeps it from ever matching.
  return records_[file].digest == digest && other_hash(file) == nullptr;
}

}  // namespace launcher
