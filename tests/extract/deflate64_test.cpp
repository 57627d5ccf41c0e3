// Hand-made Deflate64 streams for what sets it apart from Deflate: length code 285 with 16 extra bits
// and distance codes 30 and 31.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "downloader/extract/zip/archive_source.h"
#include "downloader/extract/zip/compressed_input.h"
#include "downloader/extract/zip/decoder.h"

namespace launcher::zip {
namespace {

class BitWriter {
 public:
  // Deflate packs fields from the least significant bit of each byte upward, so header and extra
  // bits go out value bit 0 first.
  void bits(std::uint32_t value, unsigned count) {  // least significant first
    for (unsigned i = 0; i < count; ++i) bit((value >> i) & 1u);
  }
  void code(std::uint32_t value, unsigned count) {  // Huffman codes go most significant first
    for (unsigned i = count; i-- > 0;) bit((value >> i) & 1u);
  }
  // A symbol of the fixed literal/length code.
  void fixed_symbol(unsigned s) {
    // The fixed literal/length code: 0–143 are 8-bit codes from 0x30, 144–255 9-bit from 0x190,
    // 256–279 7-bit from 0, 280–287 8-bit from 0xC0; 'a' (97) is written as 0x91 in 8 bits.
    if (s < 144)
      code(0x30 + s, 8);
    else if (s < 256)
      code(0x190 + (s - 144), 9);
    else if (s < 280)
      code(s - 256, 7);
    else
      code(0xC0 + (s - 280), 8);
  }
  // Pads with zero bits to the next byte boundary, which a stored block needs before its length
  // fields.
  void align() {
    while (count_ != 0) bit(0);
  }
  void byte(std::uint8_t b) { bits(b, 8); }
  // Copies out a partly filled last byte without flushing it, so the writer can still be appended
  // to afterwards.
  std::vector<std::uint8_t> bytes() const {
    auto out = bytes_;
    if (count_ != 0) out.push_back(current_);
    return out;
  }

 private:
  void bit(std::uint32_t b) {
    // count_ is the next free bit position in current_, from 0 to 7.
    current_ = static_cast<std::uint8_t>(current_ | (b << count_));
    if (++count_ == 8) {
      bytes_.push_back(current_);
      current_ = 0;
      count_ = 0;
    }
  }
  std::vector<std::uint8_t> bytes_;
  std::uint8_t current_ = 0;
  unsigned count_ = 0;
};

Result<std::string> decode(const std::vector<std::uint8_t>& stream) {
  auto source = memory_source(stream);
  CompressedInput input(*source, 0, stream.size(), 7);  // a tiny buffer makes refills happen mid-symbol
  auto decoder = make_deflate64_decoder(input);
  std::string out;
  std::vector<std::uint8_t> buffer(1000);
  // Reads until the decoder reports 0 bytes, the end of the stream; the 1000-byte buffer means
  // long outputs take many reads.
  for (;;) {
    auto got = decoder->read(buffer);
    if (!got) return fail(got.error());
    if (*got == 0) return out;
    out.append(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(*got));
  }
}

// A stored block of history bytes, not final.
void stored_block(BitWriter& w, const std::string& data) {
  // BFINAL 0 and block type 00 (stored); after the alignment come LEN and its ones' complement
  // NLEN, so one block holds at most 65535 bytes.
  w.bits(0, 1);
  w.bits(0, 2);
  w.align();
  w.bits(static_cast<std::uint32_t>(data.size()), 16);
  w.bits(static_cast<std::uint32_t>(data.size()) ^ 0xFFFFu, 16);
  for (char c : data) w.byte(static_cast<std::uint8_t>(c));
}

TEST(Deflate64, LengthCode285CarriesSixteenExtraBits) {
  BitWriter w;
  w.bits(1, 1);  // final
  w.bits(1, 2);  // fixed codes
  w.fixed_symbol('a');
  // In Deflate64 symbol 285 takes 16 extra bits instead of standing for a fixed length 258.
  w.fixed_symbol(285);
  w.bits(65535, 16);  // length 3 + 65535
  w.code(0, 5);       // distance 1
  w.fixed_symbol('b');
  w.fixed_symbol(256);
  auto out = decode(w.bytes());
  ASSERT_TRUE(out) << out.error();
  // One literal plus 3 + 65535 copied bytes makes 65539 'a's.
  EXPECT_EQ(*out, std::string(65539, 'a') + "b");
}

TEST(Deflate64, DistanceCodes30And31ReachUpTo64KiBBack) {
  std::mt19937 random(7);
  std::string history;
  for (int i = 0; i < 65536; ++i) history.push_back(static_cast<char>(random()));
  BitWriter w;
  // Split in two because one stored block holds at most 65535 bytes; together they give 65536
  // bytes of history.
  stored_block(w, history.substr(0, 65535));
  stored_block(w, history.substr(65535));
  w.bits(1, 1);
  w.bits(1, 2);
  // Code 30: 32769 + 14 extra bits; code 31: 49153 + 14 extra bits, the largest being 65536.
  w.fixed_symbol(257);  // length 3
  // Fixed-block distance codes are 5 bits each, so codes 30 and 31, which Deflate leaves unused,
  // are written like any other.
  w.code(30, 5);
  // 7231 in the extra bits gives distance 40000.
  w.bits(40000 - 32769, 14);
  w.fixed_symbol(258);  // length 4
  w.code(31, 5);
  w.bits(65536 - 49153, 14);
  w.fixed_symbol(256);
  auto out = decode(w.bytes());
  ASSERT_TRUE(out) << out.error();
  // 65536 history bytes plus 3 and 4 copied bytes.
  ASSERT_EQ(out->size(), 65536u + 7u);
  // The first copy lands at 65536 and reads from 65536 − 40000 = 25536.
  EXPECT_EQ(out->substr(65536, 3), history.substr(65536 - 40000, 3));
  // 65536 back from position 65539 is position 3.
  EXPECT_EQ(out->substr(65539, 4), out->substr(3, 4));
}

TEST(Deflate64, RefusesBrokenStreams) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> stream;
    const char* text;
  };
  BitWriter far;
  far.bits(1, 1);
  far.bits(1, 2);
  far.fixed_symbol('x');
  far.fixed_symbol(257);
  // One literal of history, then length 3 at distance 2.
  far.code(1, 5);  // distance 2 with one byte of history
  far.fixed_symbol(256);
  BitWriter reserved;
  reserved.bits(1, 1);
  // Block type 3 is reserved.
  reserved.bits(3, 2);
  BitWriter bad_stored;
  bad_stored.bits(1, 1);
  bad_stored.bits(0, 2);
  bad_stored.align();
  bad_stored.bits(5, 16);
  // NLEN equals LEN instead of its complement.
  bad_stored.bits(5, 16);
  BitWriter unfinished;  // a block that never reaches its end code
  unfinished.bits(1, 1);
  unfinished.bits(1, 2);
  // Forty literals with no end-of-block code, so the input runs out mid-block.
  for (int i = 0; i < 40; ++i) unfinished.fixed_symbol('q');
  const Case cases[] = {
      {"distance past the start", far.bytes(), "distance too far back"},
      {"reserved block type", reserved.bytes(), "invalid block type"},
      {"stored length check", bad_stored.bytes(), "stored block length"},
      {"cut short", unfinished.bytes(), "Unexpected end of compressed data"},
      {"no data", {}, "Unexpected end of compressed data"},
  };
  for (const Case& c : cases) {
    auto out = decode(c.stream);
    ASSERT_FALSE(out) << c.what;
    EXPECT_NE(out.error().find(c.text), std::string::npos) << c.what << ": " << out.error();
    // rfind from position 0 checks a prefix: every failure must carry this lead-in.
    EXPECT_EQ(out.error().rfind("invalid Zip archive: ", 0), 0u) << c.what << ": " << out.error();
  }
}

}  // namespace
}  // namespace launcher::zip
