/*
 * Checks and repairs UTF-8 with one decoder, sequence_length, which judges one sequence at a time.
 * is_valid stops at the first ill-formed sequence, and to_valid replaces each maximal subpart and
 * copies the rest.
 */
#include "lib/utf8.h"

namespace launcher::utf8 {

namespace {

// Length of the well-formed sequence at text[i], or 0 when ill-formed; for an
// ill-formed one, *subpart holds the length of its maximal subpart (at least 1).
std::size_t sequence_length(std::string_view text, std::size_t i, std::size_t* subpart) {
  const auto c = static_cast<unsigned char>(text[i]);
  *subpart = 1;
  if (c < 0x80) return 1;
  std::size_t extra;
  unsigned char lo = 0x80, hi = 0xBF;
  // C0 and C1 are left out because they only begin overlong forms. Bytes 0x80 to 0xC1 and anything
  // above F4 fall through to return 0.
  if (c >= 0xC2 && c <= 0xDF) {
    extra = 1;
  } else if (c >= 0xE0 && c <= 0xEF) {
    extra = 2;
    // After E0, a second byte below A0 would be overlong. After ED, a second byte above 9F would
    // encode a surrogate.
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    extra = 3;
    // After F0, a second byte below 90 would be overlong. After F4, a second byte above 8F would
    // go beyond U+10FFFF.
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  for (std::size_t k = 1; k <= extra; ++k) {
    // A sequence cut off by the end of the text is ill-formed, and subpart counts the bytes
    // checked so far.
    if (i + k >= text.size()) return 0;
    const auto b = static_cast<unsigned char>(text[i + k]);
    if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF)) return 0;
    *subpart = k + 1;
  }
  return extra + 1;
}

}  // namespace

bool is_valid(std::string_view text) {
  std::size_t subpart = 0;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t n = sequence_length(text, i, &subpart);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string to_valid(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t subpart = 0;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t n = sequence_length(text, i, &subpart);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      // For example, E2 82 41: 82 passes and subpart becomes 2, then 41 fails, so one replacement
      // is written, two bytes are skipped, and 41 is copied next.
      i += subpart;
    } else {
      out.append(text, i, n);
      i += n;
    }
  }
  return out;
}

}  // namespace launcher::utf8
