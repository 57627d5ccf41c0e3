#include "app_context/updater_settings.h"

#include "app_context/build_settings.h"

namespace launcher::ctx {

nlohmann::json UpdaterSettings::to_json() const {
  // nlohmann::json keeps object members in ascending key order: "endpoints", then "pubkey".
  nlohmann::json out = nlohmann::json::object();
  out["endpoints"] = endpoints;
  out["pubkey"] = pubkey;
  return out;
}

UpdaterSettings updater_settings() {
  return UpdaterSettings{
      .endpoints = {std::string(build::updater_endpoint)},
      .pubkey = std::string(build::updater_pubkey),
  };
}

}  // namespace launcher::ctx
