#include "app_context/window_icon.h"

namespace launcher::ctx {
namespace embedded {
// The decoded 32 x 32 icon, compiled in by the build.
extern const unsigned char window_icon_rgba[];
extern const std::size_t window_icon_rgba_size;
}  // namespace embedded

DefaultWindowIcon default_window_icon() {
  return DefaultWindowIcon{
      .width = 32,
      .height = 32,
      .rgba = std::span<const std::uint8_t>(embedded::window_icon_rgba, embedded::window_icon_rgba_size),
  };
}

}  // namespace launcher::ctx
