// Full lower-casing through the Windows API, with the results of ICU's root locale for the names that the
// running-game check compares. LCMapStringEx maps one code point to one; the two rules of full lower-casing
// that are not one-to-one are added here: U+0130 becomes "i" with a combining dot above, and a capital sigma
// at the end of a word becomes the final sigma.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>
#include <string_view>

#include "base/unicode_lower.h"
#include "base/utf8.h"

namespace launcher {

namespace {

constexpr wchar_t CAPITAL_I_WITH_DOT = 0x0130;
constexpr wchar_t COMBINING_DOT_ABOVE = 0x0307;
constexpr wchar_t CAPITAL_SIGMA = 0x03A3;
constexpr wchar_t SMALL_SIGMA = 0x03C3;
constexpr wchar_t FINAL_SIGMA = 0x03C2;

std::wstring to_wide(std::string_view utf8) {
  const int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), size);
  return wide;
}

bool is_high_surrogate(wchar_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool is_low_surrogate(wchar_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

WORD character_type(wchar_t c, DWORD info) {
  WORD type = 0;
  GetStringTypeW(info, &c, 1, &type);
  return type;
}

// Unicode's Case_Ignorable, as far as the system tells it: combining and modifier marks, format characters,
// and the apostrophes, stops and colons that may stand inside a word.
bool is_case_ignorable(wchar_t c) {
  switch (c) {
    // clang-format off
    case L'\'': case L'.': case L':': case 0x00AD: case 0x00B7: case 0x0387: case 0x2018: case 0x2019:
    case 0x2024: case 0x2027: case 0x200B: case 0x200C: case 0x200D: case 0xFE13: case 0xFE52: case 0xFE55:
    case 0xFF07: case 0xFF0E: case 0xFF1A:
      return true;
    default:
      return (character_type(c, CT_CTYPE3) & (C3_NONSPACING | C3_DIACRITIC)) != 0;
      // clang-format on
  }
}

// Unicode's Cased: a letter that has an upper- or lower-case form (a surrogate stands for the letters beyond
// the first plane, which all have one where they are letters at all).
bool is_cased(wchar_t c) {
  if (is_high_surrogate(c) || is_low_surrogate(c)) return true;
  return (character_type(c, CT_CTYPE1) & (C1_UPPER | C1_LOWER)) != 0;
}

// Final_Sigma: a cased letter before the sigma (case-ignorable ones skipped) and none after it.
bool ends_a_word(const std::wstring& text, std::size_t at) {
  std::size_t before = at;
  while (before > 0 && is_case_ignorable(text[before - 1])) --before;
  if (before == 0 || !is_cased(text[before - 1])) return false;
  std::size_t after = at + 1;
  while (after < text.size() && is_case_ignorable(text[after])) ++after;
  return after == text.size() || !is_cased(text[after]);
}

std::wstring map_lower(const std::wstring& text) {
  const DWORD flags = LCMAP_LOWERCASE | LCMAP_LINGUISTIC_CASING;
  const int size = LCMapStringEx(LOCALE_NAME_INVARIANT, flags, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                 nullptr, nullptr, 0);
  if (size <= 0) return {};
  std::wstring lower(static_cast<std::size_t>(size), L'\0');
  LCMapStringEx(LOCALE_NAME_INVARIANT, flags, text.data(), static_cast<int>(text.size()), lower.data(), size, nullptr,
                nullptr, 0);
  return lower;
}

}  // namespace

std::string unicode_lower(std::string_view utf8) {
  if (utf8.empty()) return {};
  const std::wstring text = to_wide(utf8_lossy(utf8));
  const std::wstring mapped = map_lower(text);
  // One-to-one mapping keeps the positions; anything else would be a system that maps otherwise.
  if (mapped.size() != text.size()) return utf8_lossy(utf8);
  std::wstring lower;
  lower.reserve(mapped.size() + 1);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == CAPITAL_I_WITH_DOT) {
      lower += L'i';
      lower += COMBINING_DOT_ABOVE;
    } else if (text[i] == CAPITAL_SIGMA) {
      lower += ends_a_word(text, i) ? FINAL_SIGMA : SMALL_SIGMA;
    } else {
      lower += mapped[i];
    }
  }
  return utf16_to_utf8_lossy(std::u16string_view(reinterpret_cast<const char16_t*>(lower.data()), lower.size()));
}

}  // namespace launcher
