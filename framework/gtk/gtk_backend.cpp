// The GTK 3 + WebKitGTK backend: the window, its web view, the asset scheme,
// the page bridge's messages and the main loop, as the framework's WindowSetup
// asks for them.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "framework/backend.h"
#include "framework/gtk/compositing.h"
#include "framework/gtk/dialogs.h"
#include "framework/gtk/gtk_edges.h"

namespace launcher::fw {
namespace {

using gtk::ErrorSlot;
using gtk::GCharRef;
using gtk::GObjectRef;
using gtk::guarded;

// Lets last_press_ free its copied event with GDK's own free.
struct GdkEventFree {
  void operator()(GdkEvent* event) const { gdk_event_free(event); }
};

// Backend for a single window holding one web view. The signal handlers receive this as user data
// and reach the page through host_, so the object must outlive the window and its view.
class GtkBackend final : public Backend {
 public:
  Status init() override {
    ErrorSlot error;
    // GTK gets no command-line arguments here; on failure the GError's text goes into the status.
    if (!gtk_init_with_args(nullptr, nullptr, nullptr, nullptr, nullptr, error.out())) {
      return fail("unable to initialise GTK: " + error.take());
    }
    return {};
  }
  Status open_window(const WindowSetup& setup, PageHost& host) override;
  int run_main_loop() override {
    // Blocks until quit or the window's destroy handler leaves the loop, then returns the code
    // quit stored, or 0.
    gtk_main();
    return exit_code_;
  }

  // Main loop.
  void run_on_main(std::function<void()> job) override {
    // Always deferred, also on the main thread: jobs run in the order they were
    // posted, and never inside the signal handler that posted them.
    using Job = std::function<void()>;
    // The job is boxed for the idle source, and gtk::unbox<Job> frees it when the source goes
    // away, which is after its one run because the callback returns G_SOURCE_REMOVE.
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
    // Before the loop runs there is nothing to quit, but the code is still kept for run_main_loop.
    if (gtk_main_level() > 0) gtk_main_quit();
  }

  // The window and the view share one label.
  std::string window_label() const override { return label_; }
  std::string webview_label() const override { return label_; }
  std::string page_url() const override {
    // Empty until a view exists and has a URI.
    const char* uri = webview_ ? webkit_web_view_get_uri(webview_) : nullptr;
    return uri ? uri : "";
  }
  std::string post_message_script(std::string_view message_handler) const override {
    // The handler is offered to every frame; the bridge script binds it once, in the top frame.
    const auto name = nlohmann::json(std::string(message_handler)).dump();
    // The script evaluates to a bound postMessage, or to null when WebKit's message handlers or
    // this handler are absent.
    return fmt::format(
        "(function () {{ const handlers = window.webkit && window.webkit.messageHandlers; "
        "const handler = handlers && handlers[{}]; return handler ? handler.postMessage.bind(handler) : null; }})()",
        name);
  }
  void evaluate_script(std::string script) override {
    if (!webview_) return;
    // No cancellable and no callback, so the script's result and any error are dropped.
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

  void show_message(MessageDialog dialog, std::function<void(std::optional<std::size_t>)> done) override {
    gtk::show_message_dialog(window_, std::move(dialog), std::move(done));
  }
  void show_file_dialog(FileDialog dialog, std::function<void(std::vector<std::string>)> done) override {
    gtk::show_file_dialog(window_, std::move(dialog), std::move(done));
  }
  Status open_uri(const std::string& uri) override {
    ErrorSlot error;
    if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, error.out())) {
      return fail(fmt::format("Failed to open {}: {}", uri, error.take()));
    }
    return {};
  }
  Status reveal_items(const std::vector<std::string>& paths) override;

 private:
  void make_web_view(const WindowSetup& setup);
  void make_window(const WindowSetup& setup);
  static void on_asset_request(WebKitURISchemeRequest* request, gpointer self);
  static void on_page_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self);
  static gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self);

  PageHost* host_ = nullptr;
  const AppWindowConfig* config_ = nullptr;
  // Both owned by GTK: the window by its toplevel list, the view by the window.
  GtkWindow* window_ = nullptr;
  WebKitWebView* webview_ = nullptr;
  std::string label_;
  std::unique_ptr<GdkEvent, GdkEventFree> last_press_;
  bool devtools_ = false;
  int exit_code_ = 0;
};

// With no window the scale is 1.
double scale_of(GtkWindow* window) { return window ? gtk_widget_get_scale_factor(GTK_WIDGET(window)) : 1; }

// Sizes are reported in device pixels: GTK's logical position and size are multiplied by the
// window's integer scale, so an 800x600 window at scale 2 reports 1600x1200.
WindowState GtkBackend::window_state() const {
  WindowState state;
  if (!window_) return state;
  const auto& config = *config_;
  const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
  int x = 0, y = 0, w = 0, h = 0;
  gtk_window_get_position(window_, &x, &y);
  gtk_window_get_size(window_, &w, &h);
  state.title = gtk_window_get_title(window_) ? gtk_window_get_title(window_) : "";
  state.inner = Rect{x * scale, y * scale, w * scale, h * scale};
  state.outer = state.inner;  // no native frame
  // Until a GdkWindow exists, outer equals inner and the state flags stay at their defaults. Once
  // it exists, the frame extents include any decorations.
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
  // GTK has no maximizable or minimizable flag, so these echo the configuration.
  state.maximizable = config.maximizable;
  state.minimizable = config.minimizable;
  state.visible = gtk_widget_get_visible(GTK_WIDGET(window_));
  gboolean dark = FALSE;
  gchar* theme_name = nullptr;
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, "gtk-theme-name", &theme_name,
               nullptr);
  const GCharRef theme(theme_name);
  // Dark when the application prefers a dark theme or the theme name contains lowercase "dark", as
  // in "Foo-dark"; GCharRef frees the returned name.
  if (theme && std::strstr(theme.get(), "dark")) dark = TRUE;
  state.theme = dark ? "dark" : "light";
  return state;
}

std::vector<MonitorInfo> GtkBackend::monitors() const {
  std::vector<MonitorInfo> list;
  GdkDisplay* display = gdk_display_get_default();
  // With no display the list is empty.
  for (int i = 0; display && i < gdk_display_get_n_monitors(display); ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    const int scale = gdk_monitor_get_scale_factor(monitor);
    GdkRectangle area{}, work{};
    gdk_monitor_get_geometry(monitor, &area);
    gdk_monitor_get_workarea(monitor, &work);
    const char* model = gdk_monitor_get_model(monitor);
    // A monitor without a model string is named by its index, as "monitor 0". Geometry and work
    // area are scaled to device pixels by that monitor's own factor.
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
  // GDK's monitor is mapped back to its index in the display list, the same order monitors() uses.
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
  // With no primary match, the first monitor stands in when any exist; with no monitors the answer
  // is nullopt.
  return gdk_display_get_n_monitors(display) > 0 ? std::optional<std::size_t>(0) : std::nullopt;
}

std::pair<int, int> GtkBackend::cursor_position() const {
  int x = 0, y = 0;
  GdkDisplay* display = gdk_display_get_default();
  if (auto* seat = display ? gdk_display_get_default_seat(display) : nullptr) {
    gdk_device_get_position(gdk_seat_get_pointer(seat), nullptr, &x, &y);
  }
  // The pointer position is scaled by the window's factor, not by the monitor's.
  const int scale = static_cast<int>(scale_of(window_));
  return {x * scale, y * scale};
}

Status GtkBackend::start_dragging() {
  if (!window_) return fail("the window is not open");
  // last_press_ holds the latest single press seen on the view; without one no drag can start.
  if (!last_press_) return fail("No mouse button is pressed on the window");
  // The drag continues the press the page reacted to, whichever button it was.
  const auto& press = last_press_.get()->button;
  // The move begins from that press's root coordinates and timestamp.
  gtk_window_begin_move_drag(window_, static_cast<gint>(press.button), static_cast<gint>(press.x_root),
                             static_cast<gint>(press.y_root), press.time);
  return {};
}

gboolean GtkBackend::on_button_press(GtkWidget*, GdkEventButton* event, gpointer self) {
  auto* backend = static_cast<GtkBackend*>(self);
  // Only single presses are kept, so double and triple clicks leave the earlier press in place.
  if (event->type == GDK_BUTTON_PRESS) {
    backend->last_press_.reset(gdk_event_copy(reinterpret_cast<GdkEvent*>(event)));
  }
  return FALSE;  // the page still gets the press
}

Status GtkBackend::reveal_items(const std::vector<std::string>& paths) {
  ErrorSlot error;
  // A session bus is needed to reach the file manager service.
  const GObjectRef<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
  if (!bus) return fail("Failed to reveal the item: no session bus: " + error.take());
  GVariantBuilder uris;
  g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
  for (const auto& path : paths) {
    // Paths that cannot become file URIs, such as relative ones, are skipped instead of failing
    // the call.
    if (const GCharRef uri(g_filename_to_uri(path.c_str(), nullptr, nullptr)); uri) {
      g_variant_builder_add(&uris, "s", uri.get());
    }
  }
  // ShowItems on the freedesktop FileManager1 interface takes the URI list and an empty startup
  // id. The call blocks for up to 5000 ms.
  const std::unique_ptr<GVariant, decltype(&g_variant_unref)> reply(
      g_dbus_connection_call_sync(bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                  "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(ass)", &uris, ""),
                                  nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, error.out()),
      g_variant_unref);
  if (!reply) return fail("Failed to reveal the item: no file manager answered: " + error.take());
  return {};
}

void GtkBackend::on_asset_request(WebKitURISchemeRequest* request, gpointer self) {
  // Marks that the response was handed over, so a failure after that point does not also finish
  // the request with an error.
  bool finished = false;
  guarded(
      "asset server",
      [&] {
        auto answer =
            static_cast<GtkBackend*>(self)->host_->answer_asset_request(webkit_uri_scheme_request_get_uri(request));
        // The stream reads the body in place; the body lives as long as the stream.
        using Body = std::vector<std::uint8_t>;
        // The body moves into a heap box so its bytes stay in place for the stream.
        auto* body = static_cast<Body*>(gtk::box(std::move(answer.body)));
        GObjectRef<GInputStream> stream(
            g_memory_input_stream_new_from_data(body->data(), static_cast<gssize>(body->size()), nullptr));
        // The stream owns the box through its object data: when the last stream reference goes,
        // unbox frees the body.
        g_object_set_data_full(G_OBJECT(stream.get()), "body", body, gtk::unbox<Body>);
        GObjectRef<WebKitURISchemeResponse> response(
            webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(body->size())));
        webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(answer.status),
                                              answer.status_text.c_str());
        webkit_uri_scheme_response_set_content_type(response.get(), answer.content_type.c_str());
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        for (const auto& [name, value] : answer.headers) {
          soup_message_headers_append(headers, name.c_str(), value.c_str());
        }
        webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
        // Set before the finish call, so that a throw from it cannot lead to finishing the same
        // request a second time.
        finished = true;
        webkit_uri_scheme_request_finish_with_response(request, response.get());
      },
      [&](const char* what) {
        // Reached when answering throws. The request is finished with a generic IO error carrying
        // guarded's text, unless the response already went out.
        if (finished) return;
        const std::unique_ptr<GError, gtk::GErrorDelete> error(g_error_new(G_IO_ERROR, G_IO_ERROR_FAILED, "%s", what));
        webkit_uri_scheme_request_finish_error(request, error.get());
      });
}

void GtkBackend::on_page_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
  guarded("bridge", [&] {
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    // Values other than strings are ignored.
    if (!jsc_value_is_string(value)) return;
    const GCharRef text(jsc_value_to_string(value));
    static_cast<GtkBackend*>(self)->host_->handle_page_message(text.get());
  });
}

gboolean GtkBackend::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                      gpointer self) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;  // WebKit's own handling of what a load answers
  // FALSE leaves the decision to WebKit. It becomes TRUE only when the host refuses or the check
  // throws.
  gboolean decided = FALSE;
  guarded(
      "navigation policy",
      [&] {
        auto* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        // New-window actions are flagged so the host can treat them apart from navigating the
        // view.
        const bool new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
        if (!static_cast<GtkBackend*>(self)->host_->allow_navigation(uri ? uri : "", new_window)) {
          webkit_policy_decision_ignore(decision);
          decided = TRUE;
        }
      },
      [&](const char*) {
        // A throw while checking counts as a refusal.
        webkit_policy_decision_ignore(decision);
        decided = TRUE;
      });
  return decided;
}

void GtkBackend::evaluate_for_result(std::string function_body, std::function<void(Result<std::string>)> done) {
  // Without a view the answer comes at once, synchronously, as an error.
  if (!webview_) {
    done(fail("the window is not open"));
    return;
  }
  using Done = std::function<void(Result<std::string>)>;
  webkit_web_view_call_async_javascript_function(
      webview_, function_body.c_str(), static_cast<gssize>(function_body.size()), nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        // Takes back ownership of the boxed done, so it is freed after this single answer whatever
        // happens.
        std::unique_ptr<Done> answer(static_cast<Done*>(data));
        guarded("script result", [&] {
          ErrorSlot error;
          GObjectRef<JSCValue> value(
              webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, error.out()));
          if (!value) {
            (*answer)(fail(error.take()));
            return;
          }
          // The result is serialised as compact JSON. When no JSON comes back, the answer is the
          // text null.
          const GCharRef json(jsc_value_to_json(value.get(), 0));
          (*answer)(std::string(json ? json.get() : "null"));
        });
      },
      gtk::box(std::move(done)));
}

void GtkBackend::make_web_view(const WindowSetup& setup) {
  const auto& config = *setup.config;
  const std::string scheme(setup.asset_scheme);
  const std::string handler(setup.message_handler);
  // Checked once: it decides both the environment variable and the acceleration policy below.
  const bool software_only = !gtk::has_gpu_render_node();
  {  // the web context and the view, made while the variable is set
    // Scoped so the variable is unset again once the context and the view exist.
    const gtk::SoftwareCompositingOff compositing_off(software_only);
    const GObjectRef<WebKitWebsiteDataManager> data_manager(
        config.incognito ? webkit_website_data_manager_new_ephemeral()
                         : webkit_website_data_manager_new("base-data-directory", setup.data_dir.c_str(),
                                                           "base-cache-directory", setup.cache_dir.c_str(), nullptr));
    const GObjectRef<WebKitWebContext> web_context(
        webkit_web_context_new_with_website_data_manager(data_manager.get()));
    // Every request on the asset scheme goes to on_asset_request, with this backend as user data.
    webkit_web_context_register_uri_scheme(web_context.get(), scheme.c_str(), on_asset_request, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context.get());
    // Marked secure and CORS-enabled so that pages served from the scheme count as a secure origin
    // and can take part in cross-origin requests.
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());

    const GObjectRef<WebKitUserContentManager> content(webkit_user_content_manager_new());
    // The page script is injected into the top frame only, at document start, before the page's
    // own scripts.
    const std::unique_ptr<WebKitUserScript, decltype(&webkit_user_script_unref)> user_script(
        webkit_user_script_new(setup.page_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr),
        webkit_user_script_unref);
    webkit_user_content_manager_add_script(content.get(), user_script.get());
    // Connected on the detailed signal so that only this handler's messages arrive, and connected
    // before the handler is registered.
    g_signal_connect(content.get(), ("script-message-received::" + handler).c_str(), G_CALLBACK(on_page_message), this);
    webkit_user_content_manager_register_script_message_handler(content.get(), handler.c_str());

    // Floating until the window takes it.
    webview_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context.get(),
                                            "user-content-manager", content.get(), nullptr));
  }
  // The page may read answers from the admitted origins (the news list), and from nowhere else.
  if (const auto& patterns = setup.cross_origin_patterns; !patterns.empty()) {
    // WebKit takes a null-terminated array of C strings. The pointers refer into setup's patterns
    // for the length of the call.
    std::vector<const gchar*> allowlist;
    for (const auto& pattern : patterns) allowlist.push_back(pattern.c_str());
    allowlist.push_back(nullptr);
    webkit_web_view_set_cors_allowlist(webview_, allowlist.data());
  }
  WebKitSettings* settings = webkit_web_view_get_settings(webview_);
  webkit_settings_set_enable_developer_extras(settings, setup.devtools);
  if (software_only) {
    // Without a GPU, the settings policy matches the environment variable.
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  webkit_settings_set_enable_javascript(settings, !config.javascript_disabled);
  if (config.user_agent) webkit_settings_set_user_agent(settings, config.user_agent->c_str());
  if (!config.zoom_hotkeys_enabled) webkit_settings_set_zoom_text_only(settings, FALSE);
}

void GtkBackend::make_window(const WindowSetup& setup) {
  const auto& config = *setup.config;
  // A toplevel that GTK keeps until it is destroyed.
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
  // Size hints are set only when some bound is configured.
  if (config.min_width || config.min_height || config.max_width || config.max_height) {
    GdkGeometry geometry{};
    int hints = 0;
    if (config.min_width || config.min_height) {
      // A missing minimum becomes 0 and a missing maximum becomes G_MAXINT, so a max_width of 800
      // alone caps the width and leaves the height free.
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
  // An explicit position needs both x and y. Otherwise center applies if it is asked for, and if
  // not, the window manager places the window.
  if (config.x && config.y) {
    gtk_window_move(window_, static_cast<gint>(*config.x), static_cast<gint>(*config.y));
  } else if (config.center) {
    gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
  }

  const auto& icon = setup.icon;
  // The icon is used only when the RGBA buffer holds exactly width*height*4 bytes. A 32x32 icon
  // needs 4096 bytes; any other size leaves the default icon.
  if (icon.rgba.size() == static_cast<std::size_t>(icon.width) * icon.height * 4 && icon.width > 0) {
    // g_bytes_new copies the pixels, so the pixbuf does not depend on setup.icon.
    const std::unique_ptr<GBytes, decltype(&g_bytes_unref)> bytes(g_bytes_new(icon.rgba.data(), icon.rgba.size()),
                                                                  g_bytes_unref);
    const GObjectRef<GdkPixbuf> pixbuf(
        gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                  static_cast<int>(icon.height), static_cast<int>(icon.width * 4)));
    gtk_window_set_icon(window_, pixbuf.get());
  }

  if (config.transparent) {
    GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(window_));
    // Without an RGBA visual the window stays opaque, but the view's background is still cleared.
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(GTK_WIDGET(window_), visual);
    gtk_widget_set_app_paintable(GTK_WIDGET(window_), TRUE);
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(webview_, &clear);
  }
}

Status GtkBackend::open_window(const WindowSetup& setup, PageHost& host) {
  if (!setup.config) return fail("the window has no configuration");
  // host_, config_ and the flags are set before the view is made, because the signal handlers read
  // them.
  host_ = &host;
  config_ = setup.config;
  label_ = setup.label;
  devtools_ = setup.devtools;
  // The view must exist before make_window, which may clear its background for transparency.
  make_web_view(setup);
  make_window(setup);

  // Presses on the view are recorded for start_dragging.
  g_signal_connect(webview_, "button-press-event", G_CALLBACK(on_button_press), this);
  g_signal_connect(webview_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  // A page may not open windows of its own.
  g_signal_connect(webview_, "create",
                   G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* { return nullptr; }),
                   nullptr);
  // WebKit's own menu (Reload, Back, Inspect Element...) has no place on the launcher's page.
  g_signal_connect(webview_, "context-menu",
                   G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                                  gpointer) -> gboolean { return TRUE; }),
                   nullptr);
  // On destroy, both pointers are cleared so that later calls find no window, and the main loop is
  // left.
  g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                     auto* backend = static_cast<GtkBackend*>(self);
                     backend->window_ = nullptr;
                     backend->webview_ = nullptr;
                     if (gtk_main_level() > 0) gtk_main_quit();
                   }),
                   this);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(webview_));

  // Loading starts before the window is shown.
  webkit_web_view_load_uri(webview_, setup.start_url.c_str());
  const auto& config = *setup.config;
  if (config.visible) gtk_widget_show_all(GTK_WIDGET(window_));
  if (config.maximized) gtk_window_maximize(window_);
  if (config.fullscreen) gtk_window_fullscreen(window_);
  return {};
}

}  // namespace

// Each call returns a fresh backend that has no window open yet.
std::unique_ptr<Backend> make_backend() { return std::make_unique<GtkBackend>(); }

}  // namespace launcher::fw
