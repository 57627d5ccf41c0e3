#pragma once
// Who the application is: its names, its version and the identifier its per-user folders are named by.
#include <cstdint>
#include <string>

namespace launcher::fw {

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::string pre_release, build_metadata;
};

struct AppIdentity {
  std::string product_name;
  std::string version;
  SemVer version_parsed;
  std::string identifier;
  std::string package_name;
  std::string authors;
  std::string description;
  std::string internal_name;
};

}  // namespace launcher::fw
