/*
 * Checks the asset table compiled into the build: rows for the document, its hashed script and its
 * background picture exist with the right content types and all decompress; the document's head
 * holds its elements in a set order and references rows that exist; the single global script
 * digest is the SHA-256 of the bundle; and the picture's header gives its size and pixel format.
 * The table is built once and shared by all tests.
 */
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <regex>
#include <set>
#include <string>

#include "app_context/asset_table.h"

// The page as the build compiled it in: the document, the script and the pictures must agree on their keys.
namespace launcher::ctx {
namespace {

const AssetTable& table() {
  static const AssetTable value = embedded_asset_table();
  return value;
}

// A missing row throws, so the test fails with the key in its message.
std::string text_of(std::string_view key) {
  auto data = table().get(key);
  if (!data) throw std::runtime_error("no row " + std::string(key));
  return {data->begin(), data->end()};
}

std::string sha256_base64(const std::string& data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(data.data(), data.size(), digest, &size, EVP_sha256(), nullptr);
  // Base64 of n bytes takes 4 * ceil(n / 3) characters, plus one for the terminator
  // EVP_EncodeBlock writes; for a 32-byte digest that is 44 + 1, and the resize keeps the 44
  // returned.
  std::string out(4 * ((size + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), digest, static_cast<int>(size));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// Returns the first key, in the table's order, that matches the whole pattern; empty when none
// does.
std::string find_key(const std::regex& pattern) {
  for (const auto& [key, row] : table().rows()) {
    if (std::regex_match(key, pattern)) return key;
  }
  return {};
}

TEST(EmbeddedAssets, RowsAndContentTypes) {
  // The file names carry an 8-character hash part, so the keys are found by pattern rather than
  // written out.
  const std::string script = find_key(std::regex(R"(/assets/index-[A-Za-z0-9_-]{8}\.js)"));
  const std::string background = find_key(std::regex(R"(/assets/window_bg-[A-Za-z0-9_-]{8}\.png)"));
  ASSERT_FALSE(script.empty());
  ASSERT_FALSE(background.empty());
  EXPECT_EQ(table().content_type("/index.html"), "text/html");
  EXPECT_EQ(table().content_type(script), "text/javascript");
  EXPECT_EQ(table().content_type(background), "image/png");
  EXPECT_EQ(table().content_type("/brenvik.svg"), "image/svg+xml");
  // Every row, whatever its key, must have a leading slash and decompress.
  for (const auto& [key, row] : table().rows()) {
    EXPECT_TRUE(key.starts_with("/")) << key;
    EXPECT_TRUE(table().get(key).has_value()) << key << " does not decompress";
  }
}

TEST(EmbeddedAssets, DocumentReferencesExistingRows) {
  const std::string html = text_of("/index.html");
  EXPECT_TRUE(html.starts_with("<!doctype html>")) << html.substr(0, 40);
  EXPECT_NE(html.find("<html lang=\"en\">"), std::string::npos);
  EXPECT_NE(html.find("<title>Brenvik Launcher</title>"), std::string::npos);
  EXPECT_NE(html.find("https://fonts.googleapis.com/css2?family=Outfit:wght@300;500;700&display=swap"),
            std::string::npos);
  EXPECT_NE(html.find("<div id=\"root\"></div>"), std::string::npos);

  std::smatch m;
  // The capture is the src value, which must itself be a row key.
  ASSERT_TRUE(std::regex_search(html, m, std::regex(R"re(<script type="module" crossorigin src="([^"]+)")re")));
  const std::string script_key = m[1];
  EXPECT_TRUE(table().get(script_key).has_value()) << script_key;
  ASSERT_TRUE(std::regex_search(html, m, std::regex(R"re(<link rel="icon" type="image/svg\+xml" href="([^"]+)")re")));
  EXPECT_TRUE(table().get(m[1].str()).has_value()) << m[1];

  // The script names the background by the very key the table holds.
  const std::string script = text_of(script_key);
  // The match is the whole key as the script spells it.
  ASSERT_TRUE(std::regex_search(script, m, std::regex(R"(/assets/window_bg-[A-Za-z0-9_-]{8}\.png)")));
  EXPECT_TRUE(table().get(m[0].str()).has_value()) << m[0];
}

TEST(EmbeddedAssets, DocumentHeadInItsOrder) {
  const std::string html = text_of("/index.html");
  const std::vector<std::string> in_order = {
      "<meta charset=\"UTF-8\"",
      "<link rel=\"icon\" type=\"image/svg+xml\"",
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\"",
      "<link rel=\"stylesheet\" href=\"https://fonts.googleapis.com/css2?",
      "<title>",
      "<style>",
      "<script type=\"module\" crossorigin",
      "</head>",
      "<body>",
      "<div id=\"root\"></div>",
  };
  // Each search starts after the previous match, so a piece that is present but earlier counts as
  // missing.
  std::size_t last = 0;
  for (const auto& piece : in_order) {
    const auto at = html.find(piece, last);
    ASSERT_NE(at, std::string::npos) << piece << " missing or out of order in\n" << html;
    last = at + piece.size();
  }
  // Nothing but the root element in the body.
  EXPECT_EQ(html.find("<script", html.find("<body>")), std::string::npos);
}

TEST(EmbeddedAssets, ScriptDigestIsTheBundlesSha256) {
  std::smatch m;
  const std::string html = text_of("/index.html");
  ASSERT_TRUE(std::regex_search(html, m, std::regex(R"re(src="(/assets/[^"]+\.js)")re")));
  ASSERT_EQ(table().global_digests().size(), 1u);
  const auto& digest = table().global_digests().front();
  EXPECT_EQ(digest.kind, DigestKind::script);
  // 53 characters: 8 for the opening quote and "sha256-", 44 of Base64, and the closing quote.
  EXPECT_EQ(digest.source.size(), 53u);
  EXPECT_EQ(digest.source, "'sha256-" + sha256_base64(text_of(m[1].str())) + "'");
  // The document has no digests of its own; its script's digest is global.
  EXPECT_TRUE(table().page_digests("/index.html").empty());
}

TEST(EmbeddedAssets, BackgroundIs2816By1536Rgba8) {
  const std::string key = find_key(std::regex(R"(/assets/window_bg-.*\.png)"));
  const std::string png = text_of(key);
  // 33 bytes cover the 8-byte signature and the whole IHDR chunk: 4 of length, 4 of type, 13 of
  // data and 4 of CRC.
  ASSERT_GT(png.size(), 33u);
  EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  EXPECT_EQ(png.substr(12, 4), "IHDR");
  // PNG stores numbers big-endian; the width sits at offset 16 and the height at 20.
  auto be32 = [&](std::size_t at) {
    return (std::uint32_t(std::uint8_t(png[at])) << 24) | (std::uint32_t(std::uint8_t(png[at + 1])) << 16) |
           (std::uint32_t(std::uint8_t(png[at + 2])) << 8) | std::uint32_t(std::uint8_t(png[at + 3]));
  };
  EXPECT_EQ(be32(16), 2816u);
  EXPECT_EQ(be32(20), 1536u);
  EXPECT_EQ(png[24], 8);  // bit depth
  EXPECT_EQ(png[25], 6);  // colour type RGBA
}

}  // namespace
}  // namespace launcher::ctx
