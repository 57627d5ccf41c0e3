#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/app_handle.h"
#include "base/result.h"

namespace launcher {

// A config.otml past this size is not the game's settings file: it gives 0 (a
// real one holds a few kilobytes).
inline constexpr std::size_t MAX_CONFIG_OTML_BYTES = 1u << 20;

Status start_game(const std::shared_ptr<AppHandle>& app, const std::string& client_name);
Result<std::int32_t> get_graphics_engine();

// The graphics engine named by the bytes of a config.otml; 0 when the bytes
// are not UTF-8 or no line gives a number.
std::int32_t graphics_engine_from_text(std::string_view bytes);

// Unicode White_Space, by code point (U+FEFF is not one).
bool is_unicode_white_space(char32_t c);

}  // namespace launcher
