#pragma once
// Path text to UTF-8, with U+FFFD in place of every ill-formed sequence.
#include <string>
#include <string_view>

namespace launcher {

// Bytes that should be UTF-8 (POSIX file names). Each maximal subpart of an
// ill-formed sequence becomes one U+FFFD, as Unicode recommends, so that one
// bad byte never swallows the valid characters after it.
std::string utf8_lossy(std::string_view bytes);

// UTF-16 code units (Windows file names); each unpaired surrogate becomes U+FFFD.
std::string utf16_to_utf8_lossy(std::u16string_view units);

}  // namespace launcher
