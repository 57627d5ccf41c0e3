// Deflate64 ("enhanced deflate", ZIP method 9): Deflate with a 64 KiB window, length code 285 carrying
// 16 extra bits (lengths 3 to 65,538) and distance codes 30 and 31 (14 extra bits, up to 65,536 back).
// zlib and the other libraries at hand do not decode it, so it is written here.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "downloader/extract/zip/decoder.h"

namespace launcher::zip {
namespace {

// MAX_CODE_BITS is the longest Huffman code, and FAST_BITS is the width of the direct lookup
// index. The 64 KiB window is addressed modulo its size through WINDOW_MASK.
constexpr unsigned MAX_CODE_BITS = 15;
constexpr unsigned FAST_BITS = 10;
constexpr std::size_t WINDOW_SIZE = 1u << 16;
constexpr std::uint32_t WINDOW_MASK = WINDOW_SIZE - 1;
constexpr unsigned LITLEN_CODES = 288;
constexpr unsigned DIST_CODES = 32;
constexpr unsigned END_OF_BLOCK = 256;

// Indexed by the length symbol minus 257. For example, symbol 265 gives index 8, which has base 11
// and one extra bit, so the length is 11 or 12. The last entry is symbol 285 with base 3 and 16
// extra bits.
constexpr std::array<std::uint16_t, 29> LENGTH_BASE = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                                       31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 3};
constexpr std::array<std::uint8_t, 29> LENGTH_EXTRA = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                       2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 16};
// Indexed by the distance code. Codes 30 and 31 are the Deflate64 additions; code 31 gives 49,153
// plus up to 16,383, which reaches 65,536.
constexpr std::array<std::uint32_t, 32> DIST_BASE = {
    1,   2,   3,   4,   5,    7,    9,    13,   17,   25,   33,   49,    65,    97,    129,   193,
    257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
constexpr std::array<std::uint8_t, 32> DIST_EXTRA = {0, 0, 0, 0, 1, 1, 2,  2,  3,  3,  4,  4,  5,  5,  6,  6,
                                                     7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14};
// The order in which a dynamic block sends the 3-bit lengths of the code-length alphabet.
constexpr std::array<std::uint8_t, 19> CODE_LENGTH_ORDER = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                            11, 4,  12, 3, 13, 2, 14, 1, 15};

// Thrown from deep inside the bit reader and block parsers, and caught only in read, which turns
// it into a Result. This lets the helpers return plain values.
struct DecodeError {
  std::string text;
};

[[noreturn]] void corrupt(const char* what) {
  throw DecodeError{std::string("invalid Zip archive: Corrupt Deflate64 data (") + what + ")"};
}

// A canonical Huffman code: a table for codes up to FAST_BITS long, and the counts and sorted symbols
// for the longer ones.
struct HuffmanCode {
  struct Fast {
    std::uint16_t symbol;
    std::uint8_t length;  // 0: longer than FAST_BITS or no code
  };
  std::array<Fast, 1u << FAST_BITS> fast{};
  std::array<std::uint16_t, MAX_CODE_BITS + 1> count{};
  std::array<std::uint16_t, LITLEN_CODES> symbols{};

  // Takes a code length for each of n symbols, where 0 means the symbol has no code. left counts
  // the codes still free at each length, starting from one empty code and doubling at each bit. A
  // negative value means too many codes; for example, three codes of length 1 give 2 - 3 = -1. An
  // incomplete code is accepted, and its unused bit patterns fail later in symbol.
  void build(const std::uint8_t* lengths, unsigned n) {
    count.fill(0);
    fast.fill({0, 0});
    for (unsigned s = 0; s < n; ++s) ++count[lengths[s]];
    count[0] = 0;
    int left = 1;
    for (unsigned len = 1; len <= MAX_CODE_BITS; ++len) {
      left = (left << 1) - count[len];
      if (left < 0) corrupt("over-subscribed code");
    }
    // offset[len] is where symbols of that length start in symbols. This sorts them by length,
    // then by symbol value, which is the layout the slow path of symbol walks.
    std::array<std::uint16_t, MAX_CODE_BITS + 2> offset{};
    for (unsigned len = 1; len <= MAX_CODE_BITS; ++len)
      offset[len + 1] = static_cast<std::uint16_t>(offset[len] + count[len]);
    for (unsigned s = 0; s < n; ++s) {
      if (lengths[s] != 0) symbols[offset[lengths[s]]++] = static_cast<std::uint16_t>(s);
    }
    // Fill the fast table: codes are assigned in order of length then symbol, and sent bit-reversed.
    std::array<unsigned, MAX_CODE_BITS + 1> next_code{};
    unsigned code = 0;
    // next_code[len] is the first canonical code of each length. For example, lengths {2,1,3,3}
    // give next_code values 0, 2 and 6, so the codes are 10, 0, 110 and 111 for symbols 0 to 3.
    for (unsigned len = 1; len <= MAX_CODE_BITS; ++len) {
      next_code[len] = code;
      code = (code + count[len]) << 1;
    }
    for (unsigned s = 0; s < n; ++s) {
      const unsigned len = lengths[s];
      if (len == 0) continue;
      const unsigned c = next_code[len]++;
      if (len > FAST_BITS) continue;
      unsigned reversed = 0;
      for (unsigned b = 0; b < len; ++b) reversed |= ((c >> b) & 1u) << (len - 1 - b);
      // Every index whose low len bits equal the reversed code maps to this symbol, so the entry
      // repeats every 1 << len slots. A 3-bit code fills 128 of the 1,024 entries.
      for (unsigned fill = reversed; fill < (1u << FAST_BITS); fill += 1u << len) {
        fast[fill] = {static_cast<std::uint16_t>(s), static_cast<std::uint8_t>(len)};
      }
    }
  }
};

// Keeps all decoding state between reads: the bit buffer, the 64 KiB window, the current block and
// any half-copied match. Each read resumes exactly where the previous one stopped.
class Deflate64Decoder final : public Decoder {
 public:
  explicit Deflate64Decoder(CompressedInput& input) : input_(input), window_(WINDOW_SIZE) {}

  Result<std::size_t> read(std::span<std::uint8_t> out) override {
    try {
      return decode(out);
    } catch (const DecodeError& error) {
      return fail(error.text);
    }
  }

 private:
  enum class State { block_header, stored, huffman, done };

  // Bits arrive least significant first. Past the end of the data the buffer is padded with zero bits
  // so that a lookahead may run over the end; consuming a padding bit means the data was cut short.
  void need(unsigned n) {
    while (bit_count_ < n) {
      if (chunk_pos_ == chunk_.size()) refill();
      std::uint8_t byte = 0;
      if (chunk_pos_ < chunk_.size()) {
        byte = chunk_[chunk_pos_++];
      } else {
        pad_bits_ += 8;
      }
      bits_ |= static_cast<std::uint64_t>(byte) << bit_count_;
      bit_count_ += 8;
    }
  }
  void refill() {
    // Bytes already taken from the chunk are consumed first, so the next available call hands out
    // the bytes that follow them.
    input_.consume(chunk_pos_);
    auto chunk = input_.available();
    if (!chunk) throw DecodeError{chunk.error()};
    chunk_ = *chunk;
    chunk_pos_ = 0;
  }
  void drop(unsigned n) {
    bits_ >>= n;
    bit_count_ -= n;
    // The real bits sit below the padding in the buffer, so bit_count_ falling under pad_bits_
    // means a padding bit was consumed.
    if (bit_count_ < pad_bits_) throw DecodeError{TRUNCATED_DATA};
  }
  // Takes n bits, least significant first, as Deflate packs its header fields and extra bits.
  std::uint32_t bits(unsigned n) {
    if (n == 0) return 0;
    need(n);
    const auto value = static_cast<std::uint32_t>(bits_ & ((std::uint64_t{1} << n) - 1));
    drop(n);
    return value;
  }

  // Peeks a full 15 bits, which may include padding without error, and then drops only the length
  // of the matched code. Codes up to FAST_BITS long are found with one table lookup.
  unsigned symbol(const HuffmanCode& code) {
    need(MAX_CODE_BITS);
    const auto peek = static_cast<std::uint32_t>(bits_);
    const auto fast = code.fast[peek & ((1u << FAST_BITS) - 1)];
    if (fast.length != 0) {
      drop(fast.length);
      return fast.symbol;
    }
    int value = 0;
    int first = 0;
    int index = 0;
    // Canonical decoding one bit at a time: value collects the code's bits from the first sent,
    // first is the first code of the current length, and index counts the symbols of all shorter
    // lengths.
    for (unsigned len = 1; len <= MAX_CODE_BITS; ++len) {
      value |= static_cast<int>((peek >> (len - 1)) & 1u);
      const int count = code.count[len];
      if (value - count < first) {
        drop(len);
        return code.symbols[static_cast<std::size_t>(index + (value - first))];
      }
      index += count;
      first += count;
      first <<= 1;
      value <<= 1;
    }
    corrupt("invalid code");
  }

  void read_block_header() {
    // The final-block bit comes first, then the two-bit block type.
    last_block_ = bits(1) != 0;
    switch (bits(2)) {
      case 0: {
        // The bit buffer is filled by whole bytes, so bit_count_ & 7 is exactly the number of bits
        // left before the next byte boundary. A stored block's length and its complement start
        // there; for example, length 5 must be followed by 0xFFFA.
        drop(bit_count_ & 7u);
        const std::uint32_t length = bits(16);
        const std::uint32_t complement = bits(16);
        if ((length ^ 0xFFFFu) != complement) corrupt("stored block length");
        stored_left_ = length;
        state_ = State::stored;
        break;
      }
      case 1:
        fixed_codes();
        state_ = State::huffman;
        break;
      case 2:
        dynamic_codes();
        state_ = State::huffman;
        break;
      default: corrupt("invalid block type");
    }
  }

  // The fixed code gives 8, 9, 7 and 8 bits to four consecutive symbol ranges, and 5 bits to all
  // 32 distance codes. Symbols 286 and 287 and distance codes 30 and 31 receive codes, but the
  // literal/length symbols are rejected if they appear.
  void fixed_codes() {
    std::array<std::uint8_t, LITLEN_CODES> lengths{};
    std::fill(lengths.begin(), lengths.begin() + 144, std::uint8_t{8});
    std::fill(lengths.begin() + 144, lengths.begin() + 256, std::uint8_t{9});
    std::fill(lengths.begin() + 256, lengths.begin() + 280, std::uint8_t{7});
    std::fill(lengths.begin() + 280, lengths.end(), std::uint8_t{8});
    litlen_.build(lengths.data(), LITLEN_CODES);
    std::array<std::uint8_t, DIST_CODES> dist_lengths{};
    dist_lengths.fill(5);
    dist_.build(dist_lengths.data(), DIST_CODES);
  }

  void dynamic_codes() {
    // The counts allow up to 288 literal/length lengths and up to 32 distance lengths, which
    // matches the array sizes in HuffmanCode and below.
    const unsigned litlen_count = bits(5) + 257;
    const unsigned dist_count = bits(5) + 1;
    const unsigned code_length_count = bits(4) + 4;
    std::array<std::uint8_t, 19> code_length_lengths{};
    for (unsigned i = 0; i < code_length_count; ++i)
      code_length_lengths[CODE_LENGTH_ORDER[i]] = static_cast<std::uint8_t>(bits(3));
    HuffmanCode code_lengths;
    code_lengths.build(code_length_lengths.data(), 19);

    // Both length lists are read into one array because a repeat code may run from the last
    // literal/length entry into the distance entries.
    std::array<std::uint8_t, LITLEN_CODES + DIST_CODES> lengths{};
    const unsigned total = litlen_count + dist_count;
    unsigned i = 0;
    while (i < total) {
      const unsigned s = symbol(code_lengths);
      if (s < 16) {
        lengths[i++] = static_cast<std::uint8_t>(s);
        continue;
      }
      std::uint8_t value = 0;
      unsigned repeat = 0;
      // Symbol 16 repeats the previous length 3 to 6 times, 17 writes 3 to 10 zeros, and 18 writes
      // 11 to 138 zeros. value stays 0 for the last two.
      if (s == 16) {
        if (i == 0) corrupt("repeat with no previous length");
        value = lengths[i - 1];
        repeat = 3 + bits(2);
      } else if (s == 17) {
        repeat = 3 + bits(3);
      } else if (s == 18) {
        repeat = 11 + bits(7);
      } else {
        corrupt("invalid code");
      }
      if (i + repeat > total) corrupt("too many lengths");
      std::fill_n(lengths.begin() + i, repeat, value);
      i += repeat;
    }
    // Without a code for symbol 256, the block could never end.
    if (lengths[END_OF_BLOCK] == 0) corrupt("no end-of-block code");
    litlen_.build(lengths.data(), litlen_count);
    dist_.build(lengths.data() + litlen_count, dist_count);
  }

  // Every output byte is also written to the window. written_ counts all bytes produced, and that
  // count bounds how far back a match may reach.
  void put(std::uint8_t byte, std::uint8_t* out) {
    *out = byte;
    window_[written_ & WINDOW_MASK] = byte;
    ++written_;
  }

  // Runs the block state machine until out is full or the final block has ended. Header steps
  // produce no output, so 0 is returned only after the end.
  std::size_t decode(std::span<std::uint8_t> out) {
    std::size_t produced = 0;
    while (produced < out.size() && state_ != State::done) {
      switch (state_) {
        case State::block_header: read_block_header(); break;
        case State::stored:
          produced += copy_stored(out.subspan(produced));
          if (stored_left_ == 0) state_ = last_block_ ? State::done : State::block_header;
          break;
        case State::huffman: produced += decode_huffman(out.subspan(produced)); break;
        case State::done: break;
      }
    }
    // The bytes used are returned to the input, and the chunk is narrowed to the unused rest. Bits
    // already loaded stay in bits_ for the next read.
    input_.consume(chunk_pos_);
    chunk_ = chunk_.subspan(chunk_pos_);
    chunk_pos_ = 0;
    return produced;
  }

  std::size_t copy_stored(std::span<std::uint8_t> out) {
    std::size_t produced = 0;
    // Whole bytes still held in the bit buffer come first.
    while (produced < out.size() && stored_left_ > 0 && bit_count_ >= 8 + pad_bits_) {
      put(static_cast<std::uint8_t>(bits(8)), out.data() + produced++);
      --stored_left_;
    }
    while (produced < out.size() && stored_left_ > 0) {
      if (chunk_pos_ == chunk_.size()) {
        refill();
        // A stored block that still has bytes left when the range ends was cut short.
        if (chunk_.empty()) throw DecodeError{TRUNCATED_DATA};
      }
      const std::size_t n =
          std::min({out.size() - produced, static_cast<std::size_t>(stored_left_), chunk_.size() - chunk_pos_});
      for (std::size_t k = 0; k < n; ++k) put(chunk_[chunk_pos_ + k], out.data() + produced + k);
      chunk_pos_ += n;
      produced += n;
      stored_left_ -= static_cast<std::uint32_t>(n);
    }
    return produced;
  }

  std::size_t decode_huffman(std::span<std::uint8_t> out) {
    std::size_t produced = 0;
    while (produced < out.size()) {
      // A match left over from an earlier call, or from the symbol just decoded, is finished
      // first. A 65,538-byte match may span several reads.
      if (match_left_ > 0) {
        const std::size_t n = std::min<std::size_t>(match_left_, out.size() - produced);
        for (std::size_t k = 0; k < n; ++k)
          put(window_[(written_ - match_distance_) & WINDOW_MASK], out.data() + produced + k);
        produced += n;
        match_left_ -= static_cast<std::uint32_t>(n);
        continue;
      }
      const unsigned s = symbol(litlen_);
      if (s < 256) {
        put(static_cast<std::uint8_t>(s), out.data() + produced++);
      } else if (s == END_OF_BLOCK) {
        state_ = last_block_ ? State::done : State::block_header;
        break;
      } else if (s <= 285) {
        const unsigned index = s - 257;
        match_left_ = LENGTH_BASE[index] + bits(LENGTH_EXTRA[index]);
        const unsigned d = symbol(dist_);
        if (d >= DIST_CODES) corrupt("invalid distance code");
        match_distance_ = DIST_BASE[d] + bits(DIST_EXTRA[d]);
        // A distance reaching before the first byte of output has nothing to copy.
        if (match_distance_ > written_) corrupt("distance too far back");
      } else {
        corrupt("invalid literal/length code");
      }
    }
    return produced;
  }

  CompressedInput& input_;
  std::span<const std::uint8_t> chunk_;
  std::size_t chunk_pos_ = 0;
  std::uint64_t bits_ = 0;
  unsigned bit_count_ = 0;
  unsigned pad_bits_ = 0;

  std::vector<std::uint8_t> window_;
  std::uint64_t written_ = 0;
  State state_ = State::block_header;
  bool last_block_ = false;
  std::uint32_t stored_left_ = 0;
  std::uint32_t match_left_ = 0;
  std::uint32_t match_distance_ = 0;
  HuffmanCode litlen_;
  HuffmanCode dist_;
};

}  // namespace

std::unique_ptr<Decoder> make_deflate64_decoder(CompressedInput& input) {
  return std::make_unique<Deflate64Decoder>(input);
}

}  // namespace launcher::zip
