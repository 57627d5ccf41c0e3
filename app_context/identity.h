#pragma once
// The product identity and the parser of its version text.
#include <string_view>

#include "app_context/app_context.h"
#include "base/result.h"

namespace launcher::ctx {

// Semantic version 2.0.0: MAJOR.MINOR.PATCH, optional "-pre.release" and "+build.metadata".
Result<SemVer> parse_semver(std::string_view text);

// Throws std::logic_error when a compiled-in value does not parse.
AppIdentity app_identity();

}  // namespace launcher::ctx
