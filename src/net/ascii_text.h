#pragma once
// The ASCII rules of HTTP text: schemes and header names compare without case, header values lose their blanks.
#include <string>
#include <string_view>

namespace launcher::net {

bool iequals_prefix(std::string_view text, std::string_view prefix);

// Without leading blanks and tabs, and without trailing blanks, tabs and line ends.
std::string_view trim(std::string_view s);

std::string to_lower(std::string_view s);

}  // namespace launcher::net
