/*
 * Detects a DRM render node and, for a holder's lifetime, sets WebKitGTK's compositing-off
 * variable, unsetting it only if this holder set it.
 */
#include "framework/gtk/compositing.h"

#include <glib.h>

#include <filesystem>
#include <system_error>

namespace launcher::fw::gtk {
namespace {

constexpr const char* VARIABLE = "WEBKIT_DISABLE_COMPOSITING_MODE";

}  // namespace

bool has_gpu_render_node() {
  std::error_code error;
  // A missing /dev/dri fills error instead of throwing, so the loop finds nothing.
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error)) {
    if (entry.path().filename().string().starts_with("renderD")) return true;
  }
  return false;
}

SoftwareCompositingOff::SoftwareCompositingOff(bool software_only)
    : set_(software_only && !g_getenv(VARIABLE) && g_setenv(VARIABLE, "1", FALSE)) {}

SoftwareCompositingOff::~SoftwareCompositingOff() {
  if (set_) g_unsetenv(VARIABLE);
}

}  // namespace launcher::fw::gtk
