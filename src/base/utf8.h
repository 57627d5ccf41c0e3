#pragma once
// Text of uncertain encoding to UTF-8.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace launcher {

// Bytes that should be UTF-8 (POSIX file names). Each maximal subpart of an
// ill-formed sequence becomes one U+FFFD, as Unicode recommends, so that one
// bad byte never swallows the valid characters after it.
std::string utf8_lossy(std::string_view bytes);

// UTF-16 code units (Windows file names); each unpaired surrogate becomes U+FFFD.
std::string utf16_to_utf8_lossy(std::u16string_view units);

// UTF-16 code units to UTF-8, keeping each unpaired surrogate in its
// (ill-formed) three-byte form, so that the result still shows the value was
// not valid Unicode (is_valid_utf8 rejects it).
std::string utf16_to_wtf8(std::u16string_view units);

// A path as UTF-8 text, also on Windows, where string() would use the ANSI code page.
std::string path_utf8(const std::filesystem::path& path);

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view bytes);

// The code point of the well-formed sequence at text[pos], moving pos past it; none, with pos
// unchanged, when the sequence there is ill-formed (overlong, surrogate, above U+10FFFF, truncated).
std::optional<char32_t> decode_utf8_at(std::string_view text, std::size_t& pos);

}  // namespace launcher
