// The digest taken piece by piece as bytes arrive equals the digest of the same bytes on disk,
// however the pieces fall around MD5's 64-byte blocks.
#include <cstddef>
#include <span>
#include <string>

#include <gtest/gtest.h>

#include "downloader/inventory/md5_digest.h"
#include "file_digest.h"
#include "temp_tree.h"

namespace {

using inventory_test::TempTree;

std::string patterned(std::size_t size) {
  std::string data(size, '\0');
  for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 7919) % 251);
  return data;
}

std::string streamed_digest(const std::string& data, std::size_t piece) {
  launcher::Md5Text digest;
  for (std::size_t at = 0; at < data.size(); at += piece) {
    const std::size_t n = std::min(piece, data.size() - at);
    digest.update(std::as_bytes(std::span(data.data() + at, n)));
  }
  auto text = digest.finish();
  return text ? *text : "error: " + text.error();
}

TEST(Md5Text, PiecesGiveTheDigestOfTheFileOnDisk) {
  TempTree tree;
  for (std::size_t size : {0u, 1u, 63u, 64u, 65u, 1000u, 300'001u}) {
    const std::string data = patterned(size);
    auto on_disk = inventory_test::file_digest_text(tree.write("file" + std::to_string(size), data));
    ASSERT_TRUE(on_disk) << on_disk.error();
    for (std::size_t piece : {1u, 63u, 64u, 65u, 16'384u, 1u << 20}) {
      EXPECT_EQ(streamed_digest(data, piece), *on_disk) << size << " bytes in pieces of " << piece;
    }
  }
  EXPECT_EQ(streamed_digest("abc", 2), "900150983cd24fb0d6963f7d28e17f72");
}

}  // namespace
