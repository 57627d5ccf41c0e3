#pragma once
// Case-sensitive glob matching of a whole text: "*" matches any run of
// characters ("/" included), "?" matches exactly one character; every other
// character matches itself.
#include <string_view>

namespace launcher::fw {

bool glob_match(std::string_view pattern, std::string_view text);

}  // namespace launcher::fw
