/*
 * Builds the product identity: the fixed product name fills name, package name and description,
 * and the build's version text is kept both raw and parsed under identity_version_syntax; a parse
 * failure throws std::logic_error with the parser's message.
 */
#include "app_context/identity.h"

#include <stdexcept>
#include <string>
#include <string_view>

#include "app_context/build_settings.h"

namespace launcher::ctx {

AppIdentity app_identity() {
  constexpr std::string_view product_name = "Brenvik Launcher";
  auto parsed = fw::parse_version(build::version, identity_version_syntax);
  if (!parsed) throw std::logic_error(parsed.error());
  return AppIdentity{
      .product_name = std::string(product_name),
      .version = std::string(build::version),
      .version_parsed = std::move(*parsed),
      .identifier = "com.brenvik.launcher",
      .package_name = std::string(product_name),
      .authors = "Brenvik",
      .description = std::string(product_name),
      .internal_name = "launcher",
  };
}

}  // namespace launcher::ctx
