#pragma once
// WebKitGTK's compositing on a machine without a GPU.
namespace launcher::fw::gtk {

// Without a DRM render node the GL that WebKit would composite with is a
// software renderer. That path costs the start-up a GL set-up in every WebKit
// process (most of a second) and 100 MiB, for nothing this page needs. With a
// GPU, WebKit's own choice stands.
bool has_gpu_render_node();

// WebKitGTK skips its GL set-up only for WEBKIT_DISABLE_COMPOSITING_MODE,
// which it reads when the web context and the view are made (the settings'
// policy alone still pays for it). It is set for the holder's lifetime only,
// before any other program can be started from here, and never over a value of
// the user's.
class SoftwareCompositingOff {
 public:
  explicit SoftwareCompositingOff(bool software_only);
  ~SoftwareCompositingOff();
  SoftwareCompositingOff(const SoftwareCompositingOff&) = delete;
  SoftwareCompositingOff& operator=(const SoftwareCompositingOff&) = delete;

 private:
  bool set_;
};

}  // namespace launcher::fw::gtk
