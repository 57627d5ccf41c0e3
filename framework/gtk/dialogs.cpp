/*
 * Builds GTK message and file-chooser dialogs from the framework's descriptions and hands each
 * answer to a completion callback. The callback is boxed onto the widget's response signal by
 * connect_boxed. Each response handler swaps it for a no-op before calling it, so it runs at most
 * once. The message dialog is destroyed after its answer, and the file chooser is released when
 * its response arrives.
 */
#include "framework/gtk/dialogs.h"

#include "framework/gtk/gtk_edges.h"

namespace launcher::fw::gtk {
namespace {

using MessageDone = std::function<void(std::optional<std::size_t>)>;
using FilesDone = std::function<void(std::vector<std::string>)>;

void on_message_response(GtkDialog* dialog, gint response, gpointer data) {
  auto& done = *static_cast<MessageDone*>(data);
  guarded("message dialog", [&] {
    // Answered once: a second response (a close after the button) finds nothing to call.
    auto answer = std::exchange(done, [](std::optional<std::size_t>) {});
    // Buttons respond with their indices 0..n-1. GTK's negative responses, such as a window close
    // or Escape, become nullopt.
    answer(response >= 0 ? std::optional<std::size_t>(static_cast<std::size_t>(response)) : std::nullopt);
  });
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

void on_file_response(GtkNativeDialog* native, gint response, gpointer data) {
  auto& done = *static_cast<FilesDone*>(data);
  // The chooser's one reference, taken when it was made, ends with this answer.
  const GObjectRef<GtkNativeDialog> chooser(native);
  // The filenames are owned strings in a list freed with g_slist_free_full. Any response but
  // accept gives a null list, and so an empty answer.
  std::unique_ptr<GSList, decltype([](GSList* list) { g_slist_free_full(list, g_free); })> files(
      response == GTK_RESPONSE_ACCEPT ? gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(native)) : nullptr);
  guarded("file dialog", [&] {
    std::vector<std::string> chosen;
    for (GSList* it = files.get(); it; it = it->next) chosen.emplace_back(static_cast<char*>(it->data));
    auto answer = std::exchange(done, [](std::vector<std::string>) {});
    answer(std::move(chosen));
  });
}

}  // namespace

void show_message_dialog(GtkWindow* parent, MessageDialog dialog,
                         std::function<void(std::optional<std::size_t>)> done) {
  // Any other kind, empty included, shows as info.
  GtkMessageType type = GTK_MESSAGE_INFO;
  if (dialog.kind == "warning") type = GTK_MESSAGE_WARNING;
  if (dialog.kind == "error") type = GTK_MESSAGE_ERROR;
  GtkWidget* widget =
      gtk_message_dialog_new(parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                             type, GTK_BUTTONS_NONE, "%s", dialog.message.c_str());
  if (!dialog.title.empty()) gtk_window_set_title(GTK_WINDOW(widget), dialog.title.c_str());
  for (std::size_t i = 0; i < dialog.buttons.size(); ++i) {
    gtk_dialog_add_button(GTK_DIALOG(widget), dialog.buttons[i].c_str(), static_cast<gint>(i));
  }
  if (!dialog.buttons.empty()) {
    // The last button is the default: with buttons {"Cancel", "Delete"}, Enter answers 1.
    gtk_dialog_set_default_response(GTK_DIALOG(widget), static_cast<gint>(dialog.buttons.size() - 1));
  }
  connect_boxed(widget, "response", G_CALLBACK(on_message_response), MessageDone(std::move(done)));
  gtk_widget_show_all(widget);
}

void show_file_dialog(GtkWindow* parent, FileDialog dialog, std::function<void(std::vector<std::string>)> done) {
  // Save wins over directory when both are set.
  const GtkFileChooserAction action = dialog.save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                      : dialog.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                         : GTK_FILE_CHOOSER_ACTION_OPEN;
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(dialog.title.empty() ? nullptr : dialog.title.c_str(),
                                                              parent, action, nullptr, nullptr);
  GtkFileChooser* files = GTK_FILE_CHOOSER(chooser);
  gtk_file_chooser_set_select_multiple(files, dialog.multiple);
  gtk_file_chooser_set_do_overwrite_confirmation(files, TRUE);
  if (dialog.default_path) {
    if (dialog.save) {
      const GCharRef dir(g_path_get_dirname(dialog.default_path->c_str()));
      const GCharRef base(g_path_get_basename(dialog.default_path->c_str()));
      // A bare name like "report.txt" has dirname ".", which is not absolute. Only the name is
      // then filled in, and the chooser keeps its own folder.
      if (g_path_is_absolute(dir.get())) gtk_file_chooser_set_current_folder(files, dir.get());
      gtk_file_chooser_set_current_name(files, base.get());
    } else {
      // When not saving, default_path is taken as the folder to open in.
      gtk_file_chooser_set_current_folder(files, dialog.default_path->c_str());
    }
  }
  for (const auto& f : dialog.filters) {
    GtkFileFilter* filter = gtk_file_filter_new();  // floating: the chooser takes it
    gtk_file_filter_set_name(filter, f.name.c_str());
    // Each extension becomes a pattern: "png" gives "*.png".
    for (const auto& ext : f.extensions) gtk_file_filter_add_pattern(filter, ("*." + ext).c_str());
    gtk_file_chooser_add_filter(files, filter);
  }
  connect_boxed(chooser, "response", G_CALLBACK(on_file_response), FilesDone(std::move(done)));
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

}  // namespace launcher::fw::gtk
