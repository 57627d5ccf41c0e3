/*
 * Converts text of uncertain encoding to UTF-8 and checks whether bytes are well-formed UTF-8.
 * utf8_lossy walks the input with classify's per-lead-byte ranges and copies each complete
 * sequence verbatim. The two UTF-16 converters share each_utf16_code_point for pairing surrogates
 * and append_code_point for encoding, and they differ only in what a lone surrogate becomes.
 * decode_utf8_at reads one sequence and checks its ranges after assembling the value;
 * is_valid_utf8 calls it repeatedly.
 */
#include "base/utf8.h"

#include <cstdint>

namespace launcher {

namespace {

constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";

// The byte count follows the size of the value: 0xE9, for example, gives 0xC0|3 = C3 and then
// 0x80|0x29 = A9. Surrogate values go through the three-byte branch unchanged, and utf16_to_wtf8
// relies on that.
void append_code_point(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

struct LeadByte {
  std::size_t length;       // bytes of the whole sequence; 0: the byte never starts one
  std::uint8_t second_low;  // range of the second byte; later bytes are always 80..BF
  std::uint8_t second_high;
};

// The well-formed sequences of the Unicode standard (table "Well-Formed UTF-8
// Byte Sequences"): the narrower second-byte ranges exclude overlong forms,
// surrogates and values above U+10FFFF.
constexpr LeadByte classify(std::uint8_t b) {
  if (b >= 0xC2 && b <= 0xDF) return {2, 0x80, 0xBF};
  // For example, E0 80 80 would assemble to 0, so E0 needs a second byte of A0 or more.
  if (b == 0xE0) return {3, 0xA0, 0xBF};
  if ((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF) return {3, 0x80, 0xBF};
  // ED A0 80 would assemble to 0xD800, so ED stops at 9F.
  if (b == 0xED) return {3, 0x80, 0x9F};
  if (b == 0xF0) return {4, 0x90, 0xBF};
  if (b >= 0xF1 && b <= 0xF3) return {4, 0x80, 0xBF};
  // F4 90 80 80 would assemble to 0x110000, so F4 stops at 8F.
  if (b == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

// Joins each surrogate pair into its code point; a lone surrogate comes out as it stands.
template <class Sink>
void each_utf16_code_point(std::u16string_view units, Sink&& sink) {
  for (std::size_t i = 0; i < units.size(); ++i) {
    char32_t cp = units[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      // Worked pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, and ++i consumes
      // the low unit so the loop does not visit it again.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (units[++i] - 0xDC00);
    }
    sink(cp);
  }
}

bool is_surrogate(char32_t cp) { return cp >= 0xD800 && cp <= 0xDFFF; }

}  // namespace

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  // Every input byte yields at least one output byte, so this size is a lower bound.
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    auto b = static_cast<std::uint8_t>(bytes[i]);
    if (b < 0x80) {
      out += static_cast<char>(b);
      ++i;
      continue;
    }
    LeadByte lead = classify(b);
    if (lead.length == 0) {
      out += REPLACEMENT;
      ++i;
      continue;
    }
    // Take continuation bytes while they can still complete the sequence; the
    // first one that cannot ends the maximal subpart and is looked at afresh.
    std::size_t taken = 1;
    // The loop also stops at the end of the input, so a sequence cut off there yields one
    // REPLACEMENT for all its remaining bytes.
    while (taken < lead.length && i + taken < bytes.size()) {
      auto c = static_cast<std::uint8_t>(bytes[i + taken]);
      bool fits = taken == 1 ? (c >= lead.second_low && c <= lead.second_high) : (c >= 0x80 && c <= 0xBF);
      if (!fits) break;
      ++taken;
    }
    // Example: for E1 80 41, 80 fits and 41 does not, so taken is 2. One REPLACEMENT covers E1 80,
    // and 41 is read next as 'A'.
    if (taken == lead.length) {
      out.append(bytes.substr(i, taken));
    } else {
      out += REPLACEMENT;
    }
    // taken is at least 1, so the outer loop always moves forward.
    i += taken;
  }
  return out;
}

std::string utf16_to_utf8_lossy(std::u16string_view units) {
  std::string out;
  out.reserve(units.size());
  each_utf16_code_point(units, [&](char32_t cp) {
    if (is_surrogate(cp)) {
      out += REPLACEMENT;
    } else {
      append_code_point(out, cp);
    }
  });
  return out;
}

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t pos = 0; pos < bytes.size();) {
    // On success, decode_utf8_at moves pos past the sequence, and that is what advances this loop;
    // the first failure ends it.
    if (!decode_utf8_at(bytes, pos)) return false;
  }
  return true;
}

std::optional<char32_t> decode_utf8_at(std::string_view text, std::size_t& pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  std::size_t length = 0;
  char32_t value = 0;
  char32_t min = 0;
  if (lead < 0x80) {
    ++pos;
    return lead;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    // C0 and C1 fall through to the failure branch because they could only start two-byte values
    // below 0x80.
    length = 2, value = lead & 0x1F, min = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, value = lead & 0x0F, min = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, value = lead & 0x07, min = 0x10000;
  } else {
    return std::nullopt;
  }
  // A sequence cut off by the end of the text fails before any continuation byte is read.
  if (pos + length > text.size()) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char next = byte(pos + i);
    if ((next & 0xC0) != 0x80) return std::nullopt;
    value = (value << 6) | (next & 0x3F);
  }
  // min rejects overlong forms that the lead-byte ranges let through, for example E0 80 80 (0 <
  // 0x800) or F0 80 80 80 (0 < 0x10000).
  if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
  pos += length;
  return value;
}

std::string utf16_to_wtf8(std::u16string_view units) {
  std::string out;
  out.reserve(units.size());
  // A lone 0xD800 comes out as ED A0 80.
  each_utf16_code_point(units, [&](char32_t cp) { append_code_point(out, cp); });
  return out;
}

std::string path_utf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  // u8string holds char8_t, so the same bytes are reinterpreted as char without change.
  return {reinterpret_cast<const char*>(text.data()), text.size()};
}

}  // namespace launcher
