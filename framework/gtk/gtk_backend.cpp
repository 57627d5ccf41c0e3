// The GTK 3 + WebKitGTK backend: the window "main", its web view, the asset
// scheme, the page bridge, dialogs and the main loop.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <system_error>

#include <fmt/format.h>

#include "framework/app.h"
#include "framework/asset_server.h"
#include "framework/gtk/gtk_edges.h"
#include "framework/page_script.h"
#include "framework/web_policy.h"

namespace launcher::fw {
namespace {

using gtk::GObjectRef;
using gtk::guarded;

std::string take_error(GError* error) {
  std::string text = error ? error->message : "unknown error";
  if (error) g_error_free(error);
  return text;
}

class GtkBackend final : public Backend {
 public:
  GtkBackend() = default;
  ~GtkBackend() override {
    if (last_press_) gdk_event_free(last_press_);
  }

  Result<int> run(Builder builder, ctx::AppContext context);

  // Main loop.
  void run_on_main(std::function<void()> job) override {
    // Always deferred, also on the main thread: jobs run in the order they were
    // posted, and never inside the signal handler that posted them.
    using Job = std::function<void()>;
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          guarded("main loop job", [data] { (*static_cast<Job*>(data))(); });
          return G_SOURCE_REMOVE;
        },
        gtk::box(std::move(job)), gtk::unbox<Job>);
  }
  void quit(int exit_code) override {
    exit_code_ = exit_code;
    if (gtk_main_level() > 0) gtk_main_quit();
  }

  std::string window_label() const override { return label_; }
  std::string webview_label() const override { return label_; }
  std::string page_url() const override {
    const char* uri = webview_ ? webkit_web_view_get_uri(webview_) : nullptr;
    return uri ? uri : "";
  }
  void evaluate_script(std::string script) override {
    if (!webview_) return;
    webkit_web_view_evaluate_javascript(webview_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  }
  void evaluate_for_result(std::string function_body, std::function<void(Result<std::string>)> done) override;

  WindowState window_state() const override;
  std::vector<MonitorInfo> monitors() const override;
  std::optional<std::size_t> current_monitor() const override;
  std::optional<std::size_t> primary_monitor() const override;
  std::pair<int, int> cursor_position() const override;
  Status start_dragging() override;
  void close_window() override {
    if (window_) gtk_window_close(window_);
  }
  void toggle_maximize() override {
    if (!window_) return;
    if (gtk_window_is_maximized(window_)) {
      gtk_window_unmaximize(window_);
    } else {
      gtk_window_maximize(window_);
    }
  }
  void toggle_devtools() override {
    if (!webview_ || !devtools_) return;
    auto* inspector = webkit_web_view_get_inspector(webview_);
    webkit_web_inspector_show(inspector);
  }

  void show_message(MessageDialog dialog, std::function<void(std::optional<std::size_t>)> done) override;
  void show_file_dialog(FileDialog dialog, std::function<void(std::vector<std::string>)> done) override;
  Status open_uri(const std::string& uri) override {
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
      return fail(fmt::format("Failed to open {}: {}", uri, take_error(error)));
    }
    return {};
  }
  Status reveal_items(const std::vector<std::string>& paths) override;

 private:
  Status build_window(App& app);
  static void on_asset_request(WebKitURISchemeRequest* request, gpointer self);
  static void on_page_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self);
  static gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer);

  App* app_ = nullptr;
  GtkWindow* window_ = nullptr;
  WebKitWebView* webview_ = nullptr;
  std::string label_ = "main";
  GdkEvent* last_press_ = nullptr;
  bool devtools_ = false;
  int exit_code_ = 0;
};

// Without a DRM render node the GL that WebKit would composite with is a
// software renderer. That path costs the start-up a GL set-up in every WebKit
// process (most of a second) and 100 MiB, for nothing this page needs. With a
// GPU, WebKit's own choice stands.
bool has_gpu_render_node() {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error)) {
    if (entry.path().filename().string().starts_with("renderD")) return true;
  }
  return false;
}

// WebKitGTK skips its GL set-up only for this variable, which it reads when the
// web context and the view are made (the settings' policy alone still pays for
// it). It is set for that moment only, before any other program can be started
// from here, and never over a value of the user's.
class SoftwareCompositingOff {
 public:
  explicit SoftwareCompositingOff(bool software_only)
      : set_(software_only && !g_getenv(VARIABLE) && g_setenv(VARIABLE, "1", FALSE)) {}
  ~SoftwareCompositingOff() {
    if (set_) g_unsetenv(VARIABLE);
  }
  SoftwareCompositingOff(const SoftwareCompositingOff&) = delete;
  SoftwareCompositingOff& operator=(const SoftwareCompositingOff&) = delete;

 private:
  static constexpr const char* VARIABLE = "WEBKIT_DISABLE_COMPOSITING_MODE";
  bool set_;
};

double scale_of(GtkWindow* window) { return window ? gtk_widget_get_scale_factor(GTK_WIDGET(window)) : 1; }

WindowState GtkBackend::window_state() const {
  WindowState state;
  if (!window_) return state;
  const auto& config = app_->main_window();
  const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
  int x = 0, y = 0, w = 0, h = 0;
  gtk_window_get_position(window_, &x, &y);
  gtk_window_get_size(window_, &w, &h);
  state.title = gtk_window_get_title(window_) ? gtk_window_get_title(window_) : "";
  state.inner = Rect{x * scale, y * scale, w * scale, h * scale};
  state.outer = state.inner;  // no native frame
  if (auto* gdk = gtk_widget_get_window(GTK_WIDGET(window_))) {
    GdkRectangle frame{};
    gdk_window_get_frame_extents(gdk, &frame);
    state.outer = Rect{frame.x * scale, frame.y * scale, frame.width * scale, frame.height * scale};
    const auto flags = gdk_window_get_state(gdk);
    state.minimized = flags & GDK_WINDOW_STATE_ICONIFIED;
    state.fullscreen = flags & GDK_WINDOW_STATE_FULLSCREEN;
    state.always_on_top = flags & GDK_WINDOW_STATE_ABOVE;
  }
  state.scale_factor = scale;
  state.closable = gtk_window_get_deletable(window_);
  state.decorated = gtk_window_get_decorated(window_);
  state.enabled = gtk_widget_get_sensitive(GTK_WIDGET(window_));
  state.focused = gtk_window_is_active(window_);
  state.maximized = gtk_window_is_maximized(window_);
  state.resizable = gtk_window_get_resizable(window_);
  state.maximizable = config.maximizable;
  state.minimizable = config.minimizable;
  state.visible = gtk_widget_get_visible(GTK_WIDGET(window_));
  gboolean dark = FALSE;
  gchar* theme_name = nullptr;
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, "gtk-theme-name", &theme_name,
               nullptr);
  if (theme_name && std::strstr(theme_name, "dark")) dark = TRUE;
  g_free(theme_name);
  state.theme = dark ? "dark" : "light";
  return state;
}

std::vector<MonitorInfo> GtkBackend::monitors() const {
  std::vector<MonitorInfo> list;
  GdkDisplay* display = gdk_display_get_default();
  for (int i = 0; display && i < gdk_display_get_n_monitors(display); ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    const int scale = gdk_monitor_get_scale_factor(monitor);
    GdkRectangle area{}, work{};
    gdk_monitor_get_geometry(monitor, &area);
    gdk_monitor_get_workarea(monitor, &work);
    const char* model = gdk_monitor_get_model(monitor);
    list.push_back(MonitorInfo{model ? model : fmt::format("monitor {}", i),
                               Rect{area.x * scale, area.y * scale, area.width * scale, area.height * scale},
                               Rect{work.x * scale, work.y * scale, work.width * scale, work.height * scale},
                               static_cast<double>(scale)});
  }
  return list;
}

std::optional<std::size_t> GtkBackend::current_monitor() const {
  GdkDisplay* display = gdk_display_get_default();
  GdkWindow* gdk = window_ ? gtk_widget_get_window(GTK_WIDGET(window_)) : nullptr;
  if (!display || !gdk) return std::nullopt;
  GdkMonitor* current = gdk_display_get_monitor_at_window(display, gdk);
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    if (gdk_display_get_monitor(display, i) == current) return static_cast<std::size_t>(i);
  }
  return std::nullopt;
}

std::optional<std::size_t> GtkBackend::primary_monitor() const {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return std::nullopt;
  GdkMonitor* primary = gdk_display_get_primary_monitor(display);
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    if (gdk_display_get_monitor(display, i) == primary) return static_cast<std::size_t>(i);
  }
  return gdk_display_get_n_monitors(display) > 0 ? std::optional<std::size_t>(0) : std::nullopt;
}

std::pair<int, int> GtkBackend::cursor_position() const {
  int x = 0, y = 0;
  GdkDisplay* display = gdk_display_get_default();
  if (auto* seat = display ? gdk_display_get_default_seat(display) : nullptr) {
    gdk_device_get_position(gdk_seat_get_pointer(seat), nullptr, &x, &y);
  }
  const int scale = static_cast<int>(scale_of(window_));
  return {x * scale, y * scale};
}

Status GtkBackend::start_dragging() {
  if (!window_) return fail("the window is not open");
  if (!last_press_) return fail("No mouse button is pressed on the window");
  // The drag continues the press the page reacted to, whichever button it was.
  const auto& press = last_press_->button;
  gtk_window_begin_move_drag(window_, static_cast<gint>(press.button), static_cast<gint>(press.x_root),
                             static_cast<gint>(press.y_root), press.time);
  return {};
}

gboolean GtkBackend::on_button_press(GtkWidget*, GdkEventButton* event, gpointer self) {
  auto* backend = static_cast<GtkBackend*>(self);
  if (event->type == GDK_BUTTON_PRESS) {
    if (backend->last_press_) gdk_event_free(backend->last_press_);
    backend->last_press_ = gdk_event_copy(reinterpret_cast<GdkEvent*>(event));
  }
  return FALSE;  // the page still gets the press
}

void GtkBackend::show_message(MessageDialog dialog, std::function<void(std::optional<std::size_t>)> done) {
  GtkMessageType type = GTK_MESSAGE_INFO;
  if (dialog.kind == "warning") type = GTK_MESSAGE_WARNING;
  if (dialog.kind == "error") type = GTK_MESSAGE_ERROR;
  GtkWidget* widget = gtk_message_dialog_new(window_, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), type,
                                             GTK_BUTTONS_NONE, "%s", dialog.message.c_str());
  if (!dialog.title.empty()) gtk_window_set_title(GTK_WINDOW(widget), dialog.title.c_str());
  for (std::size_t i = 0; i < dialog.buttons.size(); ++i) {
    gtk_dialog_add_button(GTK_DIALOG(widget), dialog.buttons[i].c_str(), static_cast<gint>(i));
  }
  if (!dialog.buttons.empty()) gtk_dialog_set_default_response(GTK_DIALOG(widget), static_cast<gint>(dialog.buttons.size() - 1));
  auto* callback = new std::function<void(std::optional<std::size_t>)>(std::move(done));
  g_signal_connect_data(
      widget, "response",
      G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
        auto* cb = static_cast<std::function<void(std::optional<std::size_t>)>*>(data);
        guarded("message dialog", [&] {
          (*cb)(response >= 0 ? std::optional<std::size_t>(static_cast<std::size_t>(response)) : std::nullopt);
          *cb = [](std::optional<std::size_t>) {};
        });
        gtk_widget_destroy(GTK_WIDGET(d));
      }),
      callback, [](gpointer data, GClosure*) { delete static_cast<std::function<void(std::optional<std::size_t>)>*>(data); },
      GConnectFlags{});
  gtk_widget_show_all(widget);
}

void GtkBackend::show_file_dialog(FileDialog dialog, std::function<void(std::vector<std::string>)> done) {
  const GtkFileChooserAction action = dialog.save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                      : dialog.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                         : GTK_FILE_CHOOSER_ACTION_OPEN;
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
      dialog.title.empty() ? nullptr : dialog.title.c_str(), window_, action, nullptr, nullptr);
  GtkFileChooser* fc = GTK_FILE_CHOOSER(chooser);
  gtk_file_chooser_set_select_multiple(fc, dialog.multiple);
  gtk_file_chooser_set_do_overwrite_confirmation(fc, TRUE);
  if (dialog.default_path) {
    if (dialog.save) {
      gchar* dir = g_path_get_dirname(dialog.default_path->c_str());
      gchar* base = g_path_get_basename(dialog.default_path->c_str());
      if (g_path_is_absolute(dir)) gtk_file_chooser_set_current_folder(fc, dir);
      gtk_file_chooser_set_current_name(fc, base);
      g_free(dir);
      g_free(base);
    } else {
      gtk_file_chooser_set_current_folder(fc, dialog.default_path->c_str());
    }
  }
  for (const auto& f : dialog.filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const auto& ext : f.extensions) gtk_file_filter_add_pattern(filter, ("*." + ext).c_str());
    gtk_file_chooser_add_filter(fc, filter);
  }
  auto* callback = new std::function<void(std::vector<std::string>)>(std::move(done));
  g_signal_connect_data(
      chooser, "response",
      G_CALLBACK(+[](GtkNativeDialog* native, gint response, gpointer data) {
        auto* cb = static_cast<std::function<void(std::vector<std::string>)>*>(data);
        GSList* files = response == GTK_RESPONSE_ACCEPT ? gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(native)) : nullptr;
        guarded("file dialog", [&] {
          std::vector<std::string> chosen;
          for (GSList* it = files; it; it = it->next) chosen.emplace_back(static_cast<char*>(it->data));
          (*cb)(std::move(chosen));
          *cb = [](std::vector<std::string>) {};
        });
        g_slist_free_full(files, g_free);
        g_object_unref(native);
      }),
      callback, [](gpointer data, GClosure*) { delete static_cast<std::function<void(std::vector<std::string>)>*>(data); },
      GConnectFlags{});
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

Status GtkBackend::reveal_items(const std::vector<std::string>& paths) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) return fail("Failed to reveal the item: no session bus: " + take_error(error));
  GVariantBuilder uris;
  g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
  for (const auto& path : paths) {
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    if (uri) g_variant_builder_add(&uris, "s", uri);
    g_free(uri);
  }
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                                "org.freedesktop.FileManager1", "ShowItems",
                                                g_variant_new("(ass)", &uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE,
                                                5000, nullptr, &error);
  g_object_unref(bus);
  if (!reply) return fail("Failed to reveal the item: no file manager answered: " + take_error(error));
  g_variant_unref(reply);
  return {};
}

void GtkBackend::on_asset_request(WebKitURISchemeRequest* request, gpointer self) {
  bool finished = false;
  guarded(
      "asset server",
      [&] {
        const auto& assets = static_cast<GtkBackend*>(self)->app_->context().assets;
        const AssetLookup lookup{
            [&assets](std::string_view key) { return assets.get(key); },
            [&assets](std::string_view key) -> std::optional<std::string> {
              auto type = assets.content_type(key);
              return type ? std::optional<std::string>(std::string(*type)) : std::nullopt;
            }};
        auto answer = serve_asset(lookup, webkit_uri_scheme_request_get_uri(request));
        // The stream reads the body in place; the body lives as long as the stream.
        auto* body = new std::vector<std::uint8_t>(std::move(answer.body));
        GObjectRef<GInputStream> stream(
            g_memory_input_stream_new_from_data(body->data(), static_cast<gssize>(body->size()), nullptr));
        g_object_set_data_full(G_OBJECT(stream.get()), "body", body, gtk::unbox<std::vector<std::uint8_t>>);
        GObjectRef<WebKitURISchemeResponse> response(
            webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(body->size())));
        webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(answer.status),
                                              answer.status == 200 ? "OK" : "Not Found");
        webkit_uri_scheme_response_set_content_type(response.get(), answer.content_type.c_str());
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        soup_message_headers_append(headers, "Access-Control-Allow-Origin", "brenvik://localhost");
        soup_message_headers_append(headers, "Cache-Control", "no-store");
        webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
        finished = true;
        webkit_uri_scheme_request_finish_with_response(request, response.get());
      },
      [&](const char* what) {
        if (finished) return;
        GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_FAILED, "%s", what);
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
      });
}

void GtkBackend::on_page_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
  guarded("bridge", [&] {
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_string(value)) return;
    std::unique_ptr<gchar, decltype(&g_free)> text(jsc_value_to_string(value), g_free);
    static_cast<GtkBackend*>(self)->app_->handle_page_message(text.get());
  });
}

gboolean GtkBackend::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                      gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;  // WebKit's own handling of what a load answers
  gboolean decided = FALSE;
  guarded(
      "navigation policy",
      [&] {
        auto* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        const std::string address = uri ? uri : "";
        // The page never leaves itself and opens no window; addresses for the
        // browser go through the opener plugin, which checks its scope.
        if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION || !may_navigate(address)) {
          std::fprintf(stderr, "web view: refused to open %s: the launcher shows only its own page\n",
                       address.c_str());
          webkit_policy_decision_ignore(decision);
          decided = TRUE;
        }
      },
      [&](const char*) {
        webkit_policy_decision_ignore(decision);
        decided = TRUE;
      });
  return decided;
}

void GtkBackend::evaluate_for_result(std::string function_body, std::function<void(Result<std::string>)> done) {
  if (!webview_) {
    done(fail("the window is not open"));
    return;
  }
  using Done = std::function<void(Result<std::string>)>;
  webkit_web_view_call_async_javascript_function(
      webview_, function_body.c_str(), static_cast<gssize>(function_body.size()), nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Done> answer(static_cast<Done*>(data));
        guarded("script result", [&] {
          GError* error = nullptr;
          GObjectRef<JSCValue> value(
              webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error));
          if (!value) {
            (*answer)(fail(take_error(error)));
            return;
          }
          std::unique_ptr<gchar, decltype(&g_free)> json(jsc_value_to_json(value.get(), 0), g_free);
          (*answer)(std::string(json ? json.get() : "null"));
        });
      },
      gtk::box(std::move(done)));
}

Status GtkBackend::build_window(App& app) {
  const auto& config = app.main_window();
  label_ = config.label.empty() ? "main" : config.label;
  devtools_ = config.devtools.value_or(false);

  auto data_dir = app.local_data_dir();
  if (!data_dir) return fail(data_dir.error());
  const std::string data = data_dir->string();
  const std::string cache = (*data_dir / "cache").string();
  const bool software_only = !has_gpu_render_node();
  {  // the web context and the view, made while the variable is set
    const SoftwareCompositingOff compositing_off(software_only);
    WebKitWebsiteDataManager* data_manager = config.incognito
        ? webkit_website_data_manager_new_ephemeral()
        : webkit_website_data_manager_new("base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(),
                                          nullptr);
    WebKitWebContext* web_context = webkit_web_context_new_with_website_data_manager(data_manager);
    g_object_unref(data_manager);
    webkit_web_context_register_uri_scheme(web_context, std::string(ASSET_SCHEME).c_str(), on_asset_request, this,
                                           nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
    webkit_security_manager_register_uri_scheme_as_secure(security, std::string(ASSET_SCHEME).c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(ASSET_SCHEME).c_str());

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    const std::string script = app.page_script();
    WebKitUserScript* user_script =
        webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, user_script);
    webkit_user_script_unref(user_script);
    g_signal_connect(content, (std::string("script-message-received::") + MESSAGE_HANDLER_NAME).c_str(),
                     G_CALLBACK(on_page_message), this);
    webkit_user_content_manager_register_script_message_handler(content, MESSAGE_HANDLER_NAME);

    webview_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "user-content-manager",
                                            content, nullptr));
    g_object_unref(web_context);
    g_object_unref(content);
  }
  // The page may read answers from the admitted origins (the news list), and from nowhere else.
  if (const auto& patterns = app.cross_origin_patterns(); !patterns.empty()) {
    std::vector<const gchar*> allowlist;
    for (const auto& pattern : patterns) allowlist.push_back(pattern.c_str());
    allowlist.push_back(nullptr);
    webkit_web_view_set_cors_allowlist(webview_, allowlist.data());
  }
  WebKitSettings* settings = webkit_web_view_get_settings(webview_);
  // The inspector only where the configuration asks for it.
  webkit_settings_set_enable_developer_extras(settings, devtools_);
  if (software_only) {
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  webkit_settings_set_enable_javascript(settings, !config.javascript_disabled);
  if (config.user_agent) webkit_settings_set_user_agent(settings, config.user_agent->c_str());
  if (!config.zoom_hotkeys_enabled) webkit_settings_set_zoom_text_only(settings, FALSE);

  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window_, config.title.c_str());
  gtk_window_set_default_size(window_, static_cast<gint>(config.width), static_cast<gint>(config.height));
  gtk_window_set_resizable(window_, config.resizable);
  gtk_window_set_decorated(window_, config.decorations);
  gtk_window_set_deletable(window_, config.closable);
  gtk_window_set_skip_taskbar_hint(window_, config.skip_taskbar);
  gtk_window_set_keep_above(window_, config.always_on_top);
  gtk_window_set_keep_below(window_, config.always_on_bottom);
  gtk_window_set_accept_focus(window_, config.focusable);
  gtk_window_set_focus_on_map(window_, config.focus);
  if (config.min_width || config.min_height || config.max_width || config.max_height) {
    GdkGeometry geometry{};
    int hints = 0;
    if (config.min_width || config.min_height) {
      geometry.min_width = static_cast<gint>(config.min_width.value_or(0));
      geometry.min_height = static_cast<gint>(config.min_height.value_or(0));
      hints |= GDK_HINT_MIN_SIZE;
    }
    if (config.max_width || config.max_height) {
      geometry.max_width = static_cast<gint>(config.max_width.value_or(G_MAXINT));
      geometry.max_height = static_cast<gint>(config.max_height.value_or(G_MAXINT));
      hints |= GDK_HINT_MAX_SIZE;
    }
    gtk_window_set_geometry_hints(window_, nullptr, &geometry, static_cast<GdkWindowHints>(hints));
  }
  if (config.x && config.y) {
    gtk_window_move(window_, static_cast<gint>(*config.x), static_cast<gint>(*config.y));
  } else if (config.center) {
    gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
  }

  const auto& icon = app.context().window_icon;
  if (icon.rgba.size() == static_cast<std::size_t>(icon.width) * icon.height * 4 && icon.width > 0) {
    GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                                  static_cast<int>(icon.height), static_cast<int>(icon.width * 4));
    gtk_window_set_icon(window_, pixbuf);
    g_object_unref(pixbuf);
    g_bytes_unref(bytes);
  }

  if (config.transparent) {
    GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(window_));
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(GTK_WIDGET(window_), visual);
    gtk_widget_set_app_paintable(GTK_WIDGET(window_), TRUE);
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(webview_, &clear);
  }

  g_signal_connect(webview_, "button-press-event", G_CALLBACK(on_button_press), this);
  g_signal_connect(webview_, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  // A page may not open windows of its own.
  g_signal_connect(webview_, "create", G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* {
                     return nullptr;
                   }),
                   nullptr);
  // WebKit's own menu (Reload, Back, Inspect Element...) has no place on the launcher's page.
  g_signal_connect(webview_, "context-menu",
                   G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer)
                                  -> gboolean { return TRUE; }),
                   nullptr);
  g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                     auto* backend = static_cast<GtkBackend*>(self);
                     backend->window_ = nullptr;
                     backend->webview_ = nullptr;
                     if (gtk_main_level() > 0) gtk_main_quit();
                   }),
                   this);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(webview_));

  const std::string url = std::string(LOCAL_PAGE_PREFIX) + (config.url.empty() ? "index.html" : config.url);
  webkit_web_view_load_uri(webview_, url.c_str());
  if (config.visible) gtk_widget_show_all(GTK_WIDGET(window_));
  if (config.maximized) gtk_window_maximize(window_);
  if (config.fullscreen) gtk_window_fullscreen(window_);
  return {};
}

Result<int> GtkBackend::run(Builder builder, ctx::AppContext context) {
  GError* error = nullptr;
  if (!gtk_init_with_args(nullptr, nullptr, nullptr, nullptr, nullptr, &error)) {
    return fail("unable to initialise GTK: " + take_error(error));
  }
  // Kept to the end of the process: command tasks that still run when the
  // loop ends may hold the application handle, and the process ends next.
  app_ = new App(std::move(builder), std::move(context), *this);
  if (auto built = build_window(*app_); !built) return fail(built.error());
  app_->start();
  gtk_main();
  app_->shutdown();
  return exit_code_;
}

}  // namespace

Result<int> run_application(Builder builder, ctx::AppContext context) {
  static GtkBackend backend;  // lives as long as the application it serves
  return backend.run(std::move(builder), std::move(context));
}

}  // namespace launcher::fw
