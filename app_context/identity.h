#pragma once
// The product identity and how its version text is read.
#include "app_context/app_context.h"
#include "framework/version.h"

namespace launcher::ctx {

// The standard form only: no leading "v"; a number past 64 bits is named in the refusal.
inline constexpr fw::VersionSyntax identity_version_syntax{.leading_v = false, .names_overflow = true};

// Throws std::logic_error when a compiled-in value does not parse.
AppIdentity app_identity();

}  // namespace launcher::ctx
