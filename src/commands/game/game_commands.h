#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "lib/app_handle.h"
#include "lib/result.h"

namespace launcher {

Status start_game(const std::shared_ptr<AppHandle>& app, const std::string& client_name);
Result<std::int32_t> get_graphics_engine();

}  // namespace launcher
