#pragma once
// The plugins read their calls' named arguments with the reader that the core's commands use.
#include <fmt/format.h>  // kept for the plugins that format their texts with it
#include <optional>
#include <string>
#include <string_view>

#include "base/call_args.h"

namespace launcher::fw {

using launcher::optional_arg;
using launcher::required_arg;

}  // namespace launcher::fw
