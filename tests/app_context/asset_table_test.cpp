/*
 * Tests the asset table over real Brotli data: a fixture compresses a small page, a 1 MiB
 * repetitive block and an empty input, and adds a cut-off stream, one with a trailing byte and
 * plain text. The tests then check that get returns the original bytes only for intact streams,
 * that keys match byte for byte, that global and per-page digests come back as given, and that
 * generated_context keeps the table it is handed.
 */
#include <gtest/gtest.h>

#include <brotli/encode.h>

#include <string>
#include <vector>

#include "app_context/app_context.h"

namespace launcher::ctx {
namespace {

std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

std::vector<std::uint8_t> compress(const std::vector<std::uint8_t>& plain) {
  // The extra 16 bytes are headroom beyond the encoder's bound; size goes in as the capacity and
  // comes back as the stream's length.
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(plain.size()) + 16);
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, plain.size(), plain.data(),
                             &size, out.data())) {
    throw std::runtime_error("brotli compression failed");
  }
  out.resize(size);
  return out;
}

// Rows of real Brotli streams, one of them bigger than any first guess of the output size, and broken ones.
struct Fixture {
  std::vector<std::uint8_t> page = bytes("<!doctype html><title>x</title>");
  std::vector<std::uint8_t> big;
  std::vector<std::uint8_t> page_z, big_z, empty_z, truncated_z, trailing_z;
  std::vector<std::uint8_t> garbage = bytes("definitely not brotli");

  Fixture() {
    big.assign(1 << 20, 'a');  // compresses to a few bytes, decompresses far past input * 4
    // Every 4099th byte takes its index's low byte, 256 positions in all, so the block is not a
    // single repeated value.
    for (std::size_t i = 0; i < big.size(); i += 4099) big[i] = static_cast<std::uint8_t>(i);
    page_z = compress(page);
    big_z = compress(big);
    empty_z = compress({});
    // The first half of the big stream ends mid-stream, so decoding must fail.
    truncated_z.assign(big_z.begin(), big_z.begin() + static_cast<std::ptrdiff_t>(big_z.size() / 2));
    trailing_z = page_z;
    // One extra byte after a complete stream must also make the row unreadable.
    trailing_z.push_back(0x00);
  }

  AssetTable table() const {
    std::map<std::string, AssetTable::Row, std::less<>> rows;
    rows.emplace("/index.html", AssetTable::Row{page_z, "text/html"});
    rows.emplace("/assets/big.bin", AssetTable::Row{big_z, "application/octet-stream"});
    rows.emplace("/empty.txt", AssetTable::Row{empty_z, "text/plain"});
    rows.emplace("/truncated", AssetTable::Row{truncated_z, "text/plain"});
    rows.emplace("/trailing", AssetTable::Row{trailing_z, "text/plain"});
    rows.emplace("/garbage", AssetTable::Row{garbage, "text/plain"});
    std::map<std::string, std::vector<CspDigest>, std::less<>> per_page;
    per_page["/index.html"] = {CspDigest{DigestKind::style, "'sha256-style'"}};
    return AssetTable(std::move(rows), {CspDigest{DigestKind::script, "'sha256-abc'"}}, std::move(per_page));
  }
};

TEST(AssetTable, DecompressesEachRow) {
  Fixture f;
  const auto table = f.table();
  EXPECT_EQ(table.get("/index.html"), f.page);
  EXPECT_EQ(table.get("/assets/big.bin"), f.big);
  auto empty = table.get("/empty.txt");
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->empty());
  EXPECT_EQ(table.content_type("/index.html"), "text/html");
  EXPECT_EQ(table.content_type("/assets/big.bin"), "application/octet-stream");
}

TEST(AssetTable, KeysMatchExactly) {
  Fixture f;
  const auto table = f.table();
  // Near misses in case, slashes, dot segments, percent escapes, whitespace, prefixes and the
  // empty key: none of them is normalised to an existing row.
  for (const char* miss : {"/INDEX.html", "/Index.html", "/index.html/", "index.html", "//index.html", "/./index.html",
                           "/assets/../index.html", "/index.htm", "/index.html ", "", "/", "/assets/big.bin/",
                           "/assets/", "/%69ndex.html"}) {
    EXPECT_FALSE(table.get(miss).has_value()) << '"' << miss << '"';
    EXPECT_FALSE(table.content_type(miss).has_value()) << '"' << miss << '"';
  }
}

TEST(AssetTable, BrokenStreamsGiveNothing) {
  Fixture f;
  const auto table = f.table();
  for (const char* key : {"/truncated", "/trailing", "/garbage"}) {
    EXPECT_FALSE(table.get(key).has_value()) << key;
    // The row itself still exists.
    EXPECT_TRUE(table.content_type(key).has_value()) << key;
  }
}

TEST(AssetTable, Digests) {
  Fixture f;
  const auto table = f.table();
  ASSERT_EQ(table.global_digests().size(), 1u);
  EXPECT_EQ(table.global_digests()[0].kind, DigestKind::script);
  EXPECT_EQ(table.page_digests("/index.html").size(), 1u);
  EXPECT_TRUE(table.page_digests("/other.html").empty());
  // A default-constructed table holds no rows and no digests.
  EXPECT_TRUE(AssetTable{}.page_digests("/index.html").empty());
  EXPECT_FALSE(AssetTable{}.get("/index.html").has_value());
}

TEST(AssetTable, TheContextTakesTheTableOver) {
  Fixture f;
  const auto context = generated_context(f.table());
  ASSERT_NE(context.assets, nullptr);
  EXPECT_EQ(context.assets->get("/index.html"), f.page);
  // The six rows are the fixture's; the cast confirms that the context holds an AssetTable.
  EXPECT_EQ(dynamic_cast<const AssetTable&>(*context.assets).rows().size(), 6u);
}

}  // namespace
}  // namespace launcher::ctx
