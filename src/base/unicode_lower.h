#pragma once
// Two implementations: ICU, and the Windows API on Windows.
#include <string>
#include <string_view>

namespace launcher {

// Full Unicode lower-casing of UTF-8 text; invalid sequences become U+FFFD.
std::string unicode_lower(std::string_view utf8);

}  // namespace launcher
