#pragma once
// Where the asset server finds the page's files. The application fills it
// (the launcher with its compiled-in table); the server only asks it.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace launcher::fw {

class AssetSource {
 public:
  virtual ~AssetSource() = default;
  // The file's bytes; none when no file has exactly this key.
  virtual std::optional<std::vector<std::uint8_t>> get(std::string_view key) const = 0;
  // The file's content type; none (or empty) when the source records none.
  virtual std::optional<std::string_view> content_type(std::string_view key) const = 0;
};

}  // namespace launcher::fw
