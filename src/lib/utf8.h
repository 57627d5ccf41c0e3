#pragma once
#include <string>
#include <string_view>

namespace launcher::utf8 {

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid(std::string_view text);

// The text with every ill-formed sequence replaced by U+FFFD (one per maximal subpart).
std::string to_valid(std::string_view text);

}  // namespace launcher::utf8
