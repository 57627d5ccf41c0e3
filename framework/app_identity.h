#pragma once
// Who the application is: its names, its version and the identifier its per-user folders are named by.
#include <string>

#include "framework/version.h"

namespace launcher::fw {

struct AppIdentity {
  std::string product_name;
  std::string version;
  Version version_parsed;
  std::string identifier;
  std::string package_name;
  std::string authors;
  std::string description;
  std::string internal_name;
};

}  // namespace launcher::fw
