#pragma once
// The WebView2 SDK's header, mended for MinGW-w64 in this one place:
// - it includes "EventToken.h", which MinGW-w64 spells in lower case (shim/EventToken.h);
// - MinGW-w64's __uuidof reads an interface's id from a __mingw_uuidof specialisation,
//   which the SDK's header (written for MSVC's __declspec(uuid)) does not declare. Each
//   interface the backend asks for by type gets one here, from the SDK's own IID_ constant.
#include <windows.h>

#include "WebView2.h"

#define LAUNCHER_WEBVIEW2_UUIDOF(type)        \
  template <>                                 \
  inline const GUID& __mingw_uuidof<type>() { \
    return IID_##type;                        \
  }

LAUNCHER_WEBVIEW2_UUIDOF(ICoreWebView2)
LAUNCHER_WEBVIEW2_UUIDOF(ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler)
LAUNCHER_WEBVIEW2_UUIDOF(ICoreWebView2CallDevToolsProtocolMethodCompletedHandler)
LAUNCHER_WEBVIEW2_UUIDOF(ICoreWebView2Controller)
LAUNCHER_WEBVIEW2_UUIDOF(ICoreWebView2Controller2)
LAUNCHER_WEBVIEW2_UUIDOF(ICoreWebView2ControllerOptions)
LAUNCHER_WEBVIEW2_UUIDOF(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler)
LAUNCHER_WEBVIEW2_UUIDOF(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler)
LAUNCHER_WEBVIEW2_UUIDOF(ICoreWebView2CustomSchemeRegistration)
LAUNCHER_WEBVIEW2_UUIDOF(ICoreWebView2DevToolsProtocolEventReceivedEventHandler)
LAUNCHER_WEBVIEW2_UUIDOF(ICoreWebView2DevToolsProtocolEventReceiver)
LAUNCHER_WEBVIEW2_UUIDOF(ICoreWebView2Environment)
LAUNCHER_WEBVIEW2_UUIDOF(ICoreWebView2Environment10)
LAUNCHER_WEBVIEW2_UUIDOF(ICoreWebView2EnvironmentOptions)
LAUNCHER_WEBVIEW2_UUIDOF(ICoreWebView2EnvironmentOptions4)
LAUNCHER_WEBVIEW2_UUIDOF(ICoreWebView2ExecuteScriptCompletedHandler)
LAUNCHER_WEBVIEW2_UUIDOF(ICoreWebView2NavigationStartingEventHandler)
LAUNCHER_WEBVIEW2_UUIDOF(ICoreWebView2NewWindowRequestedEventHandler)
LAUNCHER_WEBVIEW2_UUIDOF(ICoreWebView2Settings)
LAUNCHER_WEBVIEW2_UUIDOF(ICoreWebView2Settings2)
LAUNCHER_WEBVIEW2_UUIDOF(ICoreWebView2WebMessageReceivedEventHandler)
LAUNCHER_WEBVIEW2_UUIDOF(ICoreWebView2WebResourceRequest)
LAUNCHER_WEBVIEW2_UUIDOF(ICoreWebView2WebResourceRequestedEventHandler)
LAUNCHER_WEBVIEW2_UUIDOF(ICoreWebView2WebResourceResponse)
LAUNCHER_WEBVIEW2_UUIDOF(ICoreWebView2WindowCloseRequestedEventHandler)

#undef LAUNCHER_WEBVIEW2_UUIDOF
