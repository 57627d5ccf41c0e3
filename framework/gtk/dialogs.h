#pragma once
// The native message and file dialogs on GTK, modal to the window.
#include <gtk/gtk.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "framework/backend.h"

namespace launcher::fw::gtk {

void show_message_dialog(GtkWindow* parent, MessageDialog dialog, std::function<void(std::optional<std::size_t>)> done);
void show_file_dialog(GtkWindow* parent, FileDialog dialog, std::function<void(std::vector<std::string>)> done);

}  // namespace launcher::fw::gtk
