#pragma once
// The digest text of a file on disk, read as the scan reads it: through one
// buffer of the scan's piece size unless a case asks for another.
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "downloader/inventory/md5_digest.h"

namespace inventory_test {

inline launcher::Result<std::string> file_digest_text(const std::filesystem::path& path,
                                                      std::size_t piece = launcher::MD5_READ_PIECE) {
  std::vector<std::byte> buffer(piece);
  auto digest = launcher::md5_file_digest(path, buffer);
  if (!digest) return launcher::fail(std::move(digest.error()));
  return launcher::md5_hex_text(*digest);
}

}  // namespace inventory_test
