#pragma once
// The native message and file dialogs of the WebView2 backend: modal to the window,
// each answered once.
#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "framework/backend.h"

namespace launcher::fw::webview2 {

// The pressed button's index, none when dismissed. Custom button texts need the
// task dialog (common controls 6, which the program's manifest asks for); without
// it, a message box with as many standard buttons.
std::optional<std::size_t> run_message_dialog(HWND parent, const MessageDialog& dialog);
// The chosen paths (UTF-8), empty when cancelled or failed.
std::vector<std::string> run_file_dialog(HWND parent, const FileDialog& dialog);

}  // namespace launcher::fw::webview2
