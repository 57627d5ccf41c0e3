#pragma once
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/app_handle.h"
#include "base/result.h"

namespace launcher {

// The local inventory as {path: {"hash", "size"}}, paths in sorted order.
Result<nlohmann::json> read_client_files(const std::shared_ptr<AppHandle>& app);

// Deletes the client files that manifest does not list; the deleted paths.
Result<std::vector<std::string>> clean_client(const std::shared_ptr<AppHandle>& app, const nlohmann::json& manifest);

}  // namespace launcher
