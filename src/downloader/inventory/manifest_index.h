#pragma once
// The manifest's files held compactly for the length of an update run. A
// FileMap costs about 200 bytes a file (a hash-map node, the path and a
// 32-character digest text, each its own allocation); this holds the paths in
// one text and each digest as its 16 bytes, 20 bytes a file besides the
// path, so a large client's run does not grow with its manifest.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "downloader/inventory/md5_stream.h"
#include "downloader/manifest/manifest.h"

namespace launcher {

class ManifestIndex {
 public:
  explicit ManifestIndex(const FileMap& files);

  // Files are numbered 0 to size() - 1 in byte order of their paths.
  std::size_t size() const { return records_.size(); }

  std::optional<std::size_t> find(std::string_view path) const;
  std::string_view path(std::size_t file) const;
  // The manifest's digest text, as the manifest gave it.
  std::string hash_text(std::size_t file) const;
  // Whether digest is the one the manifest lists: compared as md5_hex_text
  // would compare it, so a listed text in another form never matches.
  bool matches(std::size_t file, const Md5Digest& digest) const;

 private:
  // A path runs from its record's begin to the next record's; a record whose
  // number is in other_hashes_ has a listed text not in digest form.
  struct Record {
    std::uint32_t path_begin = 0;  // a manifest is at most 32 MiB, so every offset fits
    Md5Digest digest{};
  };

  // The listed text of a file whose text is not in digest form; null for the others.
  const std::string* other_hash(std::size_t file) const;

  std::string paths_;
  std::vector<Record> records_;
  std::vector<std::pair<std::size_t, std::string>> other_hashes_;  // by file
};

}  // namespace launcher
