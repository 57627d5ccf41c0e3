#pragma once
// A value or a human-readable failure text: the error convention of the whole core.
#include <expected>
#include <string>

namespace launcher {

template <class T>
using Result = std::expected<T, std::string>;

using Status = std::expected<void, std::string>;

inline std::unexpected<std::string> fail(std::string text) { return std::unexpected<std::string>(std::move(text)); }

}  // namespace launcher
