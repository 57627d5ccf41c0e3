#pragma once
// The process environment as a function, so that rules which read variables can be run on a table of cases.
#include <functional>
#include <optional>
#include <string>

namespace launcher {

// A variable's value; none when unset.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

}  // namespace launcher
