#pragma once
// The options the WebView2 environment is created with. The SDK's own
// implementation (WebView2EnvironmentOptions.h) is built on WRL's RuntimeClass,
// which MinGW-w64 does not ship; this one implements the two interfaces the
// backend sets: the browser's arguments and version, and the asset scheme.
#include <string>

#include "framework/webview2/com.h"

namespace launcher::fw::webview2 {

struct SchemeSettings {
  std::wstring name;            // "brenvik"
  std::wstring allowed_origin;  // the page's own origin, "brenvik://localhost"
};

// Options with the browser arguments (may be empty), the SDK's target version and
// one custom scheme: with a host (so its origin is "scheme://host"), a secure context.
ComPtr<ICoreWebView2EnvironmentOptions> make_environment_options(std::wstring browser_arguments,
                                                                 std::wstring target_version, SchemeSettings scheme);

}  // namespace launcher::fw::webview2
