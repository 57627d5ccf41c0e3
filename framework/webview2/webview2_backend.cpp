// The Win32 + WebView2 backend: the window, its web view, the asset scheme, the
// page bridge's messages and the main loop, as the framework's WindowSetup asks
// for them. The WebView2 loader is WebView2Loader.dll beside the executable,
// loaded at start so that a missing file is a clear failure.
#include <windows.h>
#include <dwmapi.h>
#include <shellapi.h>
#include <shellscalingapi.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <cstdio>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>

#include <fmt/format.h>

#include "framework/backend.h"
#include "framework/local_origin.h"
#include "framework/webview2/com.h"
#include "framework/webview2/dialogs.h"
#include "framework/webview2/environment_options.h"
#include "framework/webview2/rules.h"

#ifndef LAUNCHER_WEBVIEW2_TARGET_VERSION
#error "LAUNCHER_WEBVIEW2_TARGET_VERSION: the SDK's CORE_WEBVIEW_TARGET_PRODUCT_VERSION, set by CMakeLists.txt"
#endif

namespace launcher::fw {
namespace {

using namespace webview2;

// Private messages for the message-only window. WM_RUN_JOBS drains the job queue, and WM_QUIT_LOOP
// carries an exit code in wparam to PostQuitMessage on the main thread.
constexpr UINT WM_RUN_JOBS = WM_APP + 1;
constexpr UINT WM_QUIT_LOOP = WM_APP + 2;
constexpr wchar_t WINDOW_CLASS[] = L"BrenvikLauncherWindow";
constexpr wchar_t MESSAGE_CLASS[] = L"BrenvikLauncherMessages";
// Loaded by full path from the executable's folder, so exactly that file is used.
constexpr wchar_t LOADER_DLL[] = L"WebView2Loader.dll";

using CreateEnvironmentFn = decltype(&CreateCoreWebView2EnvironmentWithOptions);
using BrowserVersionFn = decltype(&GetAvailableCoreWebView2BrowserVersionString);

// GetModuleFileNameW truncates and returns the buffer size when the path does not fit. The buffer
// therefore doubles (260, 520, …) until the length is below its size. A failure returns 0, which
// leaves an empty path.
std::filesystem::path executable_folder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  return std::filesystem::path(path).parent_path();
}

template <class Fn>
Fn entry_point(HMODULE module, const char* name) {
  // Converts the FARPROC through void* to the wanted function type. The result is null when the
  // export is missing.
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// Effective DPI divided by 96, so 144 gives 1.5. A null monitor, a failed query or a zero DPI
// gives 1.
double dpi_scale(HMONITOR monitor) {
  UINT x = 96, y = 96;
  if (monitor && SUCCEEDED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &x, &y)) && x > 0) return x / 96.0;
  return 1;
}

Rect to_rect(const RECT& r) { return Rect{r.left, r.top, r.right - r.left, r.bottom - r.top}; }

// The window icon from the framework's raw RGBA pixels (rows from the top).
HICON make_icon(const DefaultWindowIcon& icon) {
  // Rejects a zero dimension or pixel data that is not exactly width × height × 4 bytes; for
  // example, 32 × 32 needs 4096 bytes.
  if (icon.width == 0 || icon.height == 0 ||
      icon.rgba.size() != static_cast<std::size_t>(icon.width) * icon.height * 4) {
    return nullptr;
  }
  BITMAPV5HEADER header{};
  header.bV5Size = sizeof(header);
  header.bV5Width = static_cast<LONG>(icon.width);
  header.bV5Height = -static_cast<LONG>(icon.height);  // top-down
  header.bV5Planes = 1;
  header.bV5BitCount = 32;
  // BI_BITFIELDS with these masks stores each 32-bit pixel as B, G, R, A in memory, which is the
  // order the loop below writes.
  header.bV5Compression = BI_BITFIELDS;
  header.bV5RedMask = 0x00FF0000;
  header.bV5GreenMask = 0x0000FF00;
  header.bV5BlueMask = 0x000000FF;
  header.bV5AlphaMask = 0xFF000000;
  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  HBITMAP colour = CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits, nullptr, 0);
  ReleaseDC(nullptr, screen);
  // The screen DC is needed only for creating the section, so it is released before the result is
  // checked.
  if (!colour) return nullptr;
  auto* out = static_cast<std::uint8_t*>(bits);
  for (std::size_t i = 0; i < icon.rgba.size(); i += 4) {  // RGBA to BGRA
    out[i] = icon.rgba[i + 2];
    out[i + 1] = icon.rgba[i + 1];
    out[i + 2] = icon.rgba[i];
    out[i + 3] = icon.rgba[i + 3];
  }
  // The colour's alpha decides; the mask is all zero (rows of whole 16-bit words).
  const std::vector<std::uint8_t> zero((icon.width + 15) / 16 * 2 * icon.height, 0);
  // A 20-pixel-wide mask row takes (20 + 15) / 16 × 2 = 4 bytes, and the vector holds that many
  // bytes for every row.
  HBITMAP mask = CreateBitmap(static_cast<int>(icon.width), static_cast<int>(icon.height), 1, 1, zero.data());
  ICONINFO info{TRUE, 0, 0, mask, colour};
  // Both bitmaps are deleted here whether or not the icon was made. The returned handle is the
  // caller's, and it is null on failure.
  HICON handle = CreateIconIndirect(&info);
  DeleteObject(colour);
  DeleteObject(mask);
  return handle;
}

// Windows backend that holds the main window, the WebView2 environment, controller and web view,
// and a message-only window whose procedure drains a mutex-guarded job queue. init must succeed
// before open_window. open_window starts the asynchronous chain on_environment → on_controller →
// set_up_web_view, and run_main_loop dispatches everything until quit or the window's destruction
// ends it.
class WebView2Backend final : public Backend {
 public:
  // Destroying a live window_ sends WM_DESTROY through handle, which closes the controller before
  // the icon is freed.
  ~WebView2Backend() override {
    if (window_) DestroyWindow(window_);
    if (messages_) DestroyWindow(messages_);
    if (icon_) DestroyIcon(icon_);
  }

  Status init() override;
  Status open_window(const WindowSetup& setup, PageHost& host) override;
  int run_main_loop() override;

  // Callable from any thread: only the queue is locked, and the posted message wakes the main
  // thread to run the job.
  void run_on_main(std::function<void()> job) override {
    {
      const std::lock_guard lock(jobs_mutex_);
      jobs_.push_back(std::move(job));
    }
    // Always through the queue, also on the main thread: jobs run in order, never inside their
    // poster. Posted to a window, so the loops of dialogs and window moves dispatch them too.
    PostMessageW(messages_, WM_RUN_JOBS, 0, 0);
  }
  // The exit code travels in wparam to message_procedure, which turns it into WM_QUIT on the main
  // thread.
  void quit(int exit_code) override { PostMessageW(messages_, WM_QUIT_LOOP, static_cast<WPARAM>(exit_code), 0); }

  std::string window_label() const override { return label_; }
  // Window and web view share the one label from the setup.
  std::string webview_label() const override { return label_; }
  std::string page_url() const override {
    CoString uri;
    // Empty before the web view exists or when its source cannot be read.
    if (!webview_ || FAILED(webview_->get_Source(uri.out()))) return "";
    return uri.utf8();
  }
  // The bridge's post call (see rules.h).
  std::string post_message_script(std::string_view message_handler) const override {
    return webview2::post_message_script(message_handler);
  }
  void evaluate_script(std::string script) override {
    // No completion handler is passed, so the script's result is not read.
    if (webview_) webview_->ExecuteScript(widen(script).c_str(), nullptr);
  }
  void evaluate_for_result(std::string function_body, std::function<void(Result<std::string>)> done) override;

  WindowState window_state() const override;
  std::vector<MonitorInfo> monitors() const override;
  std::optional<std::size_t> current_monitor() const override;
  std::optional<std::size_t> primary_monitor() const override;
  std::pair<int, int> cursor_position() const override {
    POINT point{};
    GetCursorPos(&point);
    return {point.x, point.y};
  }
  Status start_dragging() override;
  void close_window() override {
    if (window_) PostMessageW(window_, WM_CLOSE, 0, 0);
  }
  void toggle_maximize() override {
    // Restores a maximised window and maximises any other.
    if (window_) ShowWindow(window_, IsZoomed(window_) ? SW_RESTORE : SW_MAXIMIZE);
  }
  void toggle_devtools() override {
    // Opens DevTools only when the setup enabled them, matching the setting given to the web view.
    if (webview_ && devtools_) webview_->OpenDevToolsWindow();
  }

  void show_message(MessageDialog dialog, std::function<void(std::optional<std::size_t>)> done) override {
    // Deferred: the dialog's own loop never runs inside the page message that asked for it.
    run_on_main(
        [this, dialog = std::move(dialog), done = std::move(done)] { done(run_message_dialog(window_, dialog)); });
  }
  void show_file_dialog(FileDialog dialog, std::function<void(std::vector<std::string>)> done) override {
    // Deferred like show_message; done receives what run_file_dialog returns.
    run_on_main([this, dialog = std::move(dialog), done = std::move(done)] { done(run_file_dialog(window_, dialog)); });
  }
  Status open_uri(const std::string& uri) override;
  Status reveal_items(const std::vector<std::string>& paths) override;

 private:
  static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  static LRESULT CALLBACK message_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);
  void run_jobs();
  void fail_web_view(const std::string& what, HRESULT result);
  HRESULT on_environment(HRESULT result, ICoreWebView2Environment* environment);
  HRESULT on_controller(HRESULT result, ICoreWebView2Controller* controller);
  Status set_up_web_view();
  void fit_web_view();

  // Loader.
  HMODULE loader_ = nullptr;
  // Null until init finds the loader's entry point; open_window refuses to start without it.
  CreateEnvironmentFn create_environment_ = nullptr;
  // Its GWLP_USERDATA holds this backend so that message_procedure can reach it.
  HWND messages_ = nullptr;  // the main loop's own message-only window

  // The window and its web view (main thread only).
  PageHost* host_ = nullptr;
  // The configuration the setup points to. It must stay alive while the window exists, because
  // handle and window_state read it on every call.
  const AppWindowConfig* config_ = nullptr;
  WindowSetup setup_;
  // Set in WM_NCCREATE, before CreateWindowExW returns, and cleared in WM_DESTROY. The
  // asynchronous callbacks test it to notice a closed window.
  HWND window_ = nullptr;
  HICON icon_ = nullptr;
  ComPtr<ICoreWebView2Environment> environment_;
  ComPtr<ICoreWebView2Controller> controller_;
  ComPtr<ICoreWebView2> webview_;
  std::string label_;
  bool devtools_ = false;

  std::mutex jobs_mutex_;
  // Touched only under jobs_mutex_, since run_on_main may be called from any thread.
  std::deque<std::function<void()>> jobs_;
};

// Prepares the process in this order: DPI awareness, COM, the message-only window, the loader DLL
// and its two entry points, a check that a Runtime is installed, and finally the main window's
// class. The first step that fails returns its failure and skips the rest.
Status WebView2Backend::init() {
  // Per-monitor awareness at run time, as the executable's manifest declares none: the window is sized
  // in physical pixels from each monitor's scale and follows WM_DPICHANGED. Looked up, since Windows
  // before 10 1703 lacks the call; there the system scales the window.
  using AwarenessFn = BOOL(WINAPI*)(HANDLE);
  if (const auto set_awareness =
          entry_point<AwarenessFn>(GetModuleHandleW(L"user32.dll"), "SetProcessDpiAwarenessContext")) {
    set_awareness(reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-4)));  // DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2
  }
  // Apartment-threaded COM on this thread, the same thread that later creates the web view and
  // runs the loop.
  if (const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE); FAILED(com)) {
    return fail("unable to initialise COM for the web view: " + hresult_text(com));
  }
  WNDCLASSEXW message_class{};
  message_class.cbSize = sizeof(message_class);
  message_class.lpfnWndProc = message_procedure;
  message_class.hInstance = GetModuleHandleW(nullptr);
  message_class.lpszClassName = MESSAGE_CLASS;
  // An already registered class is accepted, so a repeated registration in the same process is no
  // failure.
  if (!RegisterClassExW(&message_class) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    return fail("unable to register the main loop's window class: " + hresult_text(HRESULT_FROM_WIN32(GetLastError())));
  }
  messages_ =
      CreateWindowExW(0, MESSAGE_CLASS, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (!messages_)
    return fail("unable to create the main loop's window: " + hresult_text(HRESULT_FROM_WIN32(GetLastError())));
  // Stored after creation, so any message sent during CreateWindowExW finds no backend and goes to
  // DefWindowProcW.
  SetWindowLongPtrW(messages_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));

  const auto loader_path = executable_folder() / LOADER_DLL;
  loader_ = LoadLibraryW(loader_path.c_str());
  if (!loader_) {
    const HRESULT error = HRESULT_FROM_WIN32(GetLastError());
    return fail(fmt::format("The WebView2 loader {} is missing or unusable: {}; reinstall the launcher",
                            narrow(loader_path.native()), hresult_text(error)));
  }
  create_environment_ = entry_point<CreateEnvironmentFn>(loader_, "CreateCoreWebView2EnvironmentWithOptions");
  const auto browser_version = entry_point<BrowserVersionFn>(loader_, "GetAvailableCoreWebView2BrowserVersionString");
  if (!create_environment_ || !browser_version) {
    return fail(fmt::format("The WebView2 loader {} lacks its entry points; reinstall the launcher",
                            narrow(loader_path.native())));
  }
  CoString version;
  // A null folder asks about the installed Runtime. An empty version also counts as missing,
  // reported as E_FAIL because the call itself succeeded.
  const HRESULT found = browser_version(nullptr, version.out());
  if (FAILED(found) || version.utf8().empty()) return fail(missing_runtime_text(FAILED(found) ? found : E_FAIL));

  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof(window_class);
  window_class.style = CS_HREDRAW | CS_VREDRAW;
  window_class.lpfnWndProc = window_procedure;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  window_class.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  window_class.lpszClassName = WINDOW_CLASS;
  if (!RegisterClassExW(&window_class) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    return fail("unable to register the window class: " + hresult_text(HRESULT_FROM_WIN32(GetLastError())));
  }
  return {};
}

// Creates the window synchronously and only starts the environment's creation. The web view
// arrives later through on_environment and on_controller, so success here means only that the
// start was accepted.
Status WebView2Backend::open_window(const WindowSetup& setup, PageHost& host) {
  if (!setup.config) return fail("the window has no configuration");
  if (!create_environment_) return fail("the web view was not initialised");
  host_ = &host;
  // Copied because set_up_web_view runs later and reads the script, start URL and patterns from
  // setup_, not from the caller's setup.
  setup_ = setup;
  config_ = setup.config;
  label_ = setup.label;
  devtools_ = setup.devtools;
  const auto& config = *config_;

  // Where it opens: the primary monitor's work area, at that monitor's scale.
  HMONITOR monitor = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
  MONITORINFO info{};
  info.cbSize = sizeof(info);
  GetMonitorInfoW(monitor, &info);
  // The point (0, 0) lies on the primary monitor, so both the work area and the scale are the
  // primary monitor's.
  const auto placement = window_placement(config, to_rect(info.rcWork), dpi_scale(monitor));

  DWORD style = WS_POPUP | WS_CLIPCHILDREN | WS_SYSMENU;
  if (config.minimizable) style |= WS_MINIMIZEBOX;
  // The maximise box needs both flags, so a window that cannot be resized offers no maximising.
  if (config.maximizable && config.resizable) style |= WS_MAXIMIZEBOX;
  // The frame's styles keep the system's shadow, snapping and taskbar behaviour; a window
  // without decorations removes the frame in WM_NCCALCSIZE.
  style |= WS_CAPTION | (config.resizable ? WS_THICKFRAME : 0);
  // A tool window stays off the taskbar; WS_EX_NOACTIVATE keeps an unfocusable window from being
  // activated.
  DWORD ex_style = config.skip_taskbar ? WS_EX_TOOLWINDOW : WS_EX_APPWINDOW;
  if (config.always_on_top) ex_style |= WS_EX_TOPMOST;
  if (!config.focusable) ex_style |= WS_EX_NOACTIVATE;

  // this is passed as the creation parameter, which window_procedure stores in WM_NCCREATE.
  // Without a position, CW_USEDEFAULT lets the system place the window, and only the size applies.
  window_ = CreateWindowExW(ex_style, WINDOW_CLASS, widen(config.title).c_str(), style,
                            placement.positioned ? placement.rect.x : CW_USEDEFAULT,
                            placement.positioned ? placement.rect.y : CW_USEDEFAULT, placement.rect.width,
                            placement.rect.height, nullptr, nullptr, GetModuleHandleW(nullptr), this);
  if (!window_) return fail("unable to create the window: " + hresult_text(HRESULT_FROM_WIN32(GetLastError())));
  // icon_ keeps the handle for the destructor. When there is no usable icon, no WM_SETICON is
  // sent.
  if ((icon_ = make_icon(setup.icon))) {
    SendMessageW(window_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_));
    SendMessageW(window_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon_));
  }
  if (!config.decorations && config.shadow) {
    // One pixel of the frame kept under the client area: DWM then draws the shadow.
    const MARGINS margins{1, 1, 1, 1};
    DwmExtendFrameIntoClientArea(window_, &margins);
  }
  // Greys Close in the system menu; handle's WM_CLOSE case refuses the close as well.
  if (!config.closable) EnableMenuItem(GetSystemMenu(window_, FALSE), SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
  // Excludes the window's content from screen capture.
  if (config.content_protected) SetWindowDisplayAffinity(window_, WDA_EXCLUDEFROMCAPTURE);
  // A frame change, so that WM_NCCALCSIZE applies to the window as it is made.
  SetWindowPos(window_, nullptr, 0, 0, 0, 0, SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER);

  std::wstring arguments;
  if (config.additional_browser_args) arguments = widen(*config.additional_browser_args);
  if (config.proxy_url) arguments += (arguments.empty() ? L"" : L" ") + (L"--proxy-server=" + widen(*config.proxy_url));
  // The scheme's single allowed origin is the local origin, matching the origin that the asset
  // filter and the CORS header use.
  const auto options = make_environment_options(std::move(arguments), LAUNCHER_WEBVIEW2_TARGET_VERSION,
                                                SchemeSettings{widen(setup.asset_scheme), widen(LOCAL_ORIGIN)});
  const std::wstring data_dir = setup.data_dir.native();
  // The handler captures this, so the backend must outlive the pending creation.
  const auto created = make_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
      "web view environment",
      [this](HRESULT result, ICoreWebView2Environment* environment) { return on_environment(result, environment); });
  // The user data folder is the framework's data folder also when incognito: the
  // controller then keeps nothing in it (in-private mode).
  if (const HRESULT started = create_environment_(nullptr, data_dir.c_str(), options.Get(), created.Get());
      FAILED(started)) {
    // A missing file at this point is reported as no Runtime, with the same text as init's version
    // check.
    if (started == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)) return fail(missing_runtime_text(started));
    return fail("unable to start the WebView2 environment: " + hresult_text(started));
  }

  // Shown only after the environment is requested; the web view fills the window later. Maximised
  // takes precedence, and otherwise SW_SHOWNOACTIVATE shows the window without taking focus.
  if (config.visible) {
    ShowWindow(window_, config.maximized ? SW_SHOWMAXIMIZED : (config.focus ? SW_SHOW : SW_SHOWNOACTIVATE));
    UpdateWindow(window_);
  }
  return {};
}

// Quits with exit code 101, so the loop ends at its next message with that status; the description
// goes to standard error.
void WebView2Backend::fail_web_view(const std::string& what, HRESULT result) {
  // The window cannot show its page: the start ends as a fatal error does.
  std::fprintf(stderr, "%s: %s\n", what.c_str(), hresult_text(result).c_str());
  quit(101);
}

// Every path returns S_OK; failures are reported through fail_web_view instead.
HRESULT WebView2Backend::on_environment(HRESULT result, ICoreWebView2Environment* environment) {
  if (FAILED(result) || !environment) {
    fail_web_view("unable to create the WebView2 environment", FAILED(result) ? result : E_FAIL);
    return S_OK;
  }
  if (!window_) return S_OK;  // closed meanwhile
  environment_ = environment;
  const auto created = make_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
      "web view controller",
      [this](HRESULT done, ICoreWebView2Controller* controller) { return on_controller(done, controller); });
  // Starts as E_NOINTERFACE, and each branch that attempts a creation replaces it with that call's
  // result.
  HRESULT started = E_NOINTERFACE;
  ComPtr<ICoreWebView2Environment10> with_options;
  ComPtr<ICoreWebView2ControllerOptions> controller_options;
  // In-private mode needs controller options from ICoreWebView2Environment10. When they are
  // unavailable, incognito ends the run rather than opening a web view that would keep its data.
  if (config_->incognito && SUCCEEDED(environment_.As(&with_options)) &&
      SUCCEEDED(with_options->CreateCoreWebView2ControllerOptions(&controller_options))) {
    controller_options->put_IsInPrivateModeEnabled(TRUE);
    started = with_options->CreateCoreWebView2ControllerWithOptions(window_, controller_options.Get(), created.Get());
  } else if (config_->incognito) {
    fail_web_view("this WebView2 Runtime cannot open a web view without keeping its data", E_NOINTERFACE);
    return S_OK;
  } else {
    started = environment_->CreateCoreWebView2Controller(window_, created.Get());
  }
  if (FAILED(started)) fail_web_view("unable to create the web view", started);
  return S_OK;
}

HRESULT WebView2Backend::on_controller(HRESULT result, ICoreWebView2Controller* controller) {
  if (FAILED(result) || !controller) {
    fail_web_view("unable to create the web view", FAILED(result) ? result : E_FAIL);
    return S_OK;
  }
  // The window closed while the controller was being made, so the new controller is closed at once
  // instead of kept.
  if (!window_) {
    controller->Close();
    return S_OK;
  }
  controller_ = controller;
  if (const HRESULT got = controller_->get_CoreWebView2(&webview_); FAILED(got)) {
    fail_web_view("unable to reach the web view", got);
    return S_OK;
  }
  // A set-up failure ends the run with code 101, the same as fail_web_view.
  if (auto ready = set_up_web_view(); !ready) {
    std::fprintf(stderr, "%s\n", ready.error().c_str());
    quit(101);
  }
  return S_OK;
}

// Configures the web view in this order: settings, the asset scheme, navigation and close
// handlers, the bridge, Fetch interception, then the page script, whose completion navigates to
// the start URL. Bounds, visibility and focus come last. Only get_Settings and the asset filter
// are checked, and a failure of either stops the set-up.
Status WebView2Backend::set_up_web_view() {
  const auto& config = *config_;
  const auto check = [](HRESULT result, const char* what) -> Status {
    if (FAILED(result)) return fail(fmt::format("unable to set up the web view ({}): {}", what, hresult_text(result)));
    return {};
  };

  ComPtr<ICoreWebView2Settings> settings;
  if (auto got = check(webview_->get_Settings(&settings), "settings"); !got) return got;
  // The DevTools setting comes from setup_, the same source as the devtools_ flag that
  // toggle_devtools reads.
  settings->put_AreDevToolsEnabled(setup_.devtools ? TRUE : FALSE);
  settings->put_AreDefaultContextMenusEnabled(FALSE);  // no Reload, Back or Inspect of the web view's own
  settings->put_IsScriptEnabled(config.javascript_disabled ? FALSE : TRUE);
  settings->put_IsZoomControlEnabled(config.zoom_hotkeys_enabled ? TRUE : FALSE);
  settings->put_IsStatusBarEnabled(FALSE);
  settings->put_AreHostObjectsAllowed(FALSE);
  // The user agent is set only where ICoreWebView2Settings2 is available; otherwise the Runtime's
  // default stays.
  if (config.user_agent) {
    if (ComPtr<ICoreWebView2Settings2> settings2; SUCCEEDED(settings.As(&settings2))) {
      settings2->put_UserAgent(widen(*config.user_agent).c_str());
    }
  }
  // A colour with zero alpha lets whatever is behind the window show through the page's
  // transparent parts; this needs Controller2.
  if (config.transparent) {
    if (ComPtr<ICoreWebView2Controller2> controller2; SUCCEEDED(controller_.As(&controller2))) {
      controller2->put_DefaultBackgroundColor(COREWEBVIEW2_COLOR{0, 0, 0, 0});
    }
  }

  // Each registration overwrites this token, and no handler is later removed with it.
  EventRegistrationToken token{};
  // The asset scheme: the page's own origin only, answered as the framework says.
  if (auto added = check(webview_->AddWebResourceRequestedFilter(widen(asset_request_filter()).c_str(),
                                                                 COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL),
                         "asset filter");
      !added) {
    return added;
  }
  webview_->add_WebResourceRequested(
      make_handler<ICoreWebView2WebResourceRequestedEventHandler>(
          "asset server",
          [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) -> HRESULT {
            ComPtr<ICoreWebView2WebResourceRequest> request;
            CoString uri;
            // A request whose address cannot be read is left unanswered.
            if (FAILED(args->get_Request(&request)) || FAILED(request->get_Uri(uri.out()))) return S_OK;
            const auto address = uri.utf8();
            if (!answers_asset_request(address)) return S_OK;  // not the page's origin: no answer
            auto answer = host_->answer_asset_request(address);
            // SHCreateMemStream copies the bytes, so the stream does not depend on answer staying
            // alive. It returns null when memory runs out, which is reported as E_OUTOFMEMORY.
            const auto body = adopt(SHCreateMemStream(answer.body.data(), static_cast<UINT>(answer.body.size())));
            if (!body) return E_OUTOFMEMORY;
            ComPtr<ICoreWebView2WebResourceResponse> response;
            // The status and its text come from the host's answer, and the headers come from
            // response_header_block.
            const HRESULT made =
                environment_->CreateWebResourceResponse(body.Get(), answer.status, widen(answer.status_text).c_str(),
                                                        widen(response_header_block(answer)).c_str(), &response);
            if (FAILED(made)) return made;
            return args->put_Response(response.Get());
          })
          .Get(),
      &token);

  // The page never leaves itself and opens no window of its own.
  const auto on_navigation = [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) -> HRESULT {
    CoString uri;
    args->get_Uri(uri.out());
    // The same test serves top-level and frame navigations, and a refused navigation is cancelled
    // before it starts.
    if (!navigation_allowed(*host_, uri.utf8(), NavigationKind::frame)) args->put_Cancel(TRUE);
    return S_OK;
  };
  webview_->add_NavigationStarting(
      make_handler<ICoreWebView2NavigationStartingEventHandler>("navigation policy", on_navigation).Get(), &token);
  // The one policy lambda is registered twice, wrapped in a separate handler object each time.
  webview_->add_FrameNavigationStarting(
      make_handler<ICoreWebView2NavigationStartingEventHandler>("navigation policy", on_navigation).Get(), &token);
  webview_->add_NewWindowRequested(
      make_handler<ICoreWebView2NewWindowRequestedEventHandler>(
          "navigation policy",
          [this](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) -> HRESULT {
            CoString uri;
            args->get_Uri(uri.out());
            // Handled with no new window: nothing opens, and the page stays where it is.
            args->put_Handled(navigation_allowed(*host_, uri.utf8(), NavigationKind::new_window) ? FALSE : TRUE);
            return S_OK;
          })
          .Get(),
      &token);
  // window.close() from the page closes nothing; the page closes the window through the framework.
  webview_->add_WindowCloseRequested(make_handler<ICoreWebView2WindowCloseRequestedEventHandler>(
                                         "window close", [](ICoreWebView2*, IUnknown*) -> HRESULT { return S_OK; })
                                         .Get(),
                                     &token);

  // The bridge: the top frame's posts reach this event; other frames post to their own.
  webview_->add_WebMessageReceived(
      make_handler<ICoreWebView2WebMessageReceivedEventHandler>(
          "bridge",
          [this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) -> HRESULT {
            CoString text;
            if (FAILED(args->TryGetWebMessageAsString(text.out()))) return S_OK;  // not a text
            host_->handle_page_message(text.utf8());
            return S_OK;
          })
          .Get(),
      &token);

  // Reads from the admitted origins (the news list).
  // Requests are paused only once their handler listens: a paused request nobody answers would hang.
  ComPtr<ICoreWebView2DevToolsProtocolEventReceiver> receiver;
  // For each event that parses, the computed command is sent. If the Runtime refuses it, the
  // completion handler sends continueRequest with the fallback parameters. The fallback is widened
  // before the call, so the lambda owns its own copy.
  const auto on_paused = [this](ICoreWebView2*, ICoreWebView2DevToolsProtocolEventReceivedEventArgs* args) -> HRESULT {
    CoString json;
    // The !webview_ test drops an event that arrives after WM_DESTROY has reset the web view.
    if (FAILED(args->get_ParameterObjectAsJson(json.out())) || !webview_) return S_OK;
    const auto command = answer_paused_request(json.utf8());
    if (!command) return S_OK;
    const auto fallback = widen(command->fallback_params);
    webview_->CallDevToolsProtocolMethod(widen(command->method).c_str(), widen(command->params).c_str(),
                                         make_handler<ICoreWebView2CallDevToolsProtocolMethodCompletedHandler>(
                                             "cross-origin reads",
                                             [this, fallback](HRESULT done, LPCWSTR) -> HRESULT {
                                               // Refused: the answer goes on unchanged rather than never.
                                               if (FAILED(done) && webview_) {
                                                 webview_->CallDevToolsProtocolMethod(L"Fetch.continueRequest",
                                                                                      fallback.c_str(), nullptr);
                                               }
                                               return S_OK;
                                             })
                                             .Get());
    return S_OK;
  };
  // Fetch.enable is sent only when there are patterns and the event handler was attached. If
  // either condition fails, no request is ever paused.
  if (const auto params = fetch_enable_params(setup_.cross_origin_patterns);
      params && SUCCEEDED(webview_->GetDevToolsProtocolEventReceiver(L"Fetch.requestPaused", &receiver)) &&
      SUCCEEDED(receiver->add_DevToolsProtocolEventReceived(
          make_handler<ICoreWebView2DevToolsProtocolEventReceivedEventHandler>("cross-origin reads", on_paused).Get(),
          &token))) {
    webview_->CallDevToolsProtocolMethod(L"Fetch.enable", widen(*params).c_str(), nullptr);
  }

  // The page script, then the page: the script is registered before the first navigation.
  const auto script = widen(top_frame_script(setup_.page_script));
  const auto start_url = widen(setup_.start_url);
  // Navigate runs from the completion handler, so the script is in place before the first
  // document. A failed registration ends the run and never navigates.
  webview_->AddScriptToExecuteOnDocumentCreated(
      script.c_str(), make_handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
                          "page script",
                          [this, start_url](HRESULT added, LPCWSTR) -> HRESULT {
                            if (FAILED(added)) {
                              fail_web_view("unable to add the page script", added);
                              return S_OK;
                            }
                            if (webview_) webview_->Navigate(start_url.c_str());
                            return S_OK;
                          })
                          .Get());

  // Sized to the client area before it is made visible.
  fit_web_view();
  controller_->put_IsVisible(TRUE);
  // Focus moves into the web view only when the configuration asks for focus and the window is
  // shown.
  if (config.focus && config.visible) controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
  return {};
}

// done gets a failure at once when there is no web view. Otherwise it gets the completion
// handler's result, or a failure when the call cannot be started.
void WebView2Backend::evaluate_for_result(std::string function_body, std::function<void(Result<std::string>)> done) {
  if (!webview_) {
    done(fail("the window is not open"));
    return;
  }
  // ExecuteScript does not await a promise; the DevTools protocol's evaluation does.
  auto answer = std::make_shared<std::function<void(Result<std::string>)>>(std::move(done));
  const HRESULT called =
      webview_->CallDevToolsProtocolMethod(L"Runtime.evaluate", widen(evaluate_params(function_body)).c_str(),
                                           make_handler<ICoreWebView2CallDevToolsProtocolMethodCompletedHandler>(
                                               "script result",
                                               [answer](HRESULT result, LPCWSTR json) -> HRESULT {
                                                 if (FAILED(result)) {
                                                   (*answer)(fail("the script could not run: " + hresult_text(result)));
                                                 } else {
                                                   (*answer)(evaluation_result(json ? narrow(json) : std::string()));
                                                 }
                                                 return S_OK;
                                               })
                                               .Get());
  if (FAILED(called)) (*answer)(fail("the script could not run: " + hresult_text(called)));
}

void WebView2Backend::fit_web_view() {
  if (!controller_ || !window_) return;
  RECT client{};
  GetClientRect(window_, &client);
  // The web view takes the whole client area, which is the whole window when there are no
  // decorations.
  controller_->put_Bounds(client);
}

int WebView2Backend::run_main_loop() {
  MSG message;
  int status = 0;
  for (;;) {
    // GetMessageW returns 0 for WM_QUIT, whose wParam holds the PostQuitMessage code, and −1 on
    // error, which becomes status 1.
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == 0) {
      status = static_cast<int>(message.wParam);
      break;
    }
    if (got == -1) {
      status = 1;
      break;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  // The controller is closed and the references are released before the window is destroyed. When
  // WM_DESTROY has already run, controller_ and window_ are null, so those steps do nothing.
  if (controller_) controller_->Close();
  controller_.Reset();
  webview_.Reset();
  environment_.Reset();
  if (window_) DestroyWindow(window_);
  return status;
}

void WebView2Backend::run_jobs() {
  // One at a time, from the front, as many as were queued: a job that a job posts runs after
  // the others, and a job that runs a dialog leaves the queue in order for the dialog's loop.
  std::size_t queued = 0;
  {
    const std::lock_guard lock(jobs_mutex_);
    // The count is fixed before running, so jobs posted meanwhile wait for the WM_RUN_JOBS that
    // their own posting sent.
    queued = jobs_.size();
  }
  for (; queued > 0; --queued) {
    std::function<void()> job;
    {
      const std::lock_guard lock(jobs_mutex_);
      // The queue can run dry early when a dialog's loop, running inside a job, has already
      // drained the jobs through its own WM_RUN_JOBS.
      if (jobs_.empty()) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    // Runs outside the lock, so a job can post more jobs without deadlocking; guarded wraps each
    // run.
    guarded("main loop job", [&] {
      job();
      return S_OK;
    });
  }
}

LRESULT CALLBACK WebView2Backend::message_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* backend = reinterpret_cast<WebView2Backend*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  // Until init stores the backend, the user data is null and these messages go to DefWindowProcW.
  if (backend && message == WM_RUN_JOBS) {
    backend->run_jobs();
    return 0;
  }
  if (backend && message == WM_QUIT_LOOP) {
    // Called on the thread that owns this window, which is the thread running run_main_loop.
    PostQuitMessage(static_cast<int>(wparam));
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

LRESULT CALLBACK WebView2Backend::window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // WM_NCCREATE arrives during CreateWindowExW, before WM_NCCALCSIZE and WM_CREATE. Storing the
  // backend here lets those early messages reach handle as well.
  if (message == WM_NCCREATE) {
    auto* backend = static_cast<WebView2Backend*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(backend));
    backend->window_ = window;
  }
  auto* backend = reinterpret_cast<WebView2Backend*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  // Once WM_DESTROY has cleared the user data, later messages go straight to DefWindowProcW.
  if (!backend || backend->window_ != window) return DefWindowProcW(window, message, wparam, lparam);
  LRESULT answer = 0;
  const HRESULT handled = guarded("window", [&] {
    answer = backend->handle(message, wparam, lparam);
    return S_OK;
  });
  // When guarded reports a failure, the default procedure answers instead of handle.
  return SUCCEEDED(handled) ? answer : DefWindowProcW(window, message, wparam, lparam);
}

LRESULT WebView2Backend::handle(UINT message, WPARAM wparam, LPARAM lparam) {
  const auto& config = *config_;
  switch (message) {
    case WM_NCCALCSIZE:
      // No native frame: the client area is the whole window (a maximised one stays on its monitor).
      if (wparam && !config.decorations) {
        // A maximised window without a frame is given exactly its monitor's work area, for example
        // 1920 × 1040 on a 1080-high screen with a 40-pixel taskbar.
        if (IsZoomed(window_)) {
          auto* params = reinterpret_cast<NCCALCSIZE_PARAMS*>(lparam);
          MONITORINFO info{};
          info.cbSize = sizeof(info);
          GetMonitorInfoW(MonitorFromWindow(window_, MONITOR_DEFAULTTONEAREST), &info);
          params->rgrc[0] = info.rcWork;
        }
        // Returning 0 with wparam set keeps rgrc[0] as the client rectangle, so no non-client area
        // remains.
        return 0;
      }
      break;
    case WM_NCHITTEST:
      // Without a frame the whole window is the page's, which draws its own title bar.
      if (!config.decorations) return HTCLIENT;
      break;
    case WM_GETMINMAXINFO: {
      auto* limits = reinterpret_cast<MINMAXINFO*>(lparam);
      const double scale = dpi_scale(MonitorFromWindow(window_, MONITOR_DEFAULTTONEAREST));
      // Logical limits are scaled to physical pixels, so a minimum of 400 at scale 1.5 becomes
      // 600; the cast truncates any fraction.
      if (config.min_width) limits->ptMinTrackSize.x = static_cast<LONG>(*config.min_width * scale);
      if (config.min_height) limits->ptMinTrackSize.y = static_cast<LONG>(*config.min_height * scale);
      if (config.max_width) limits->ptMaxTrackSize.x = static_cast<LONG>(*config.max_width * scale);
      if (config.max_height) limits->ptMaxTrackSize.y = static_cast<LONG>(*config.max_height * scale);
      return 0;
    }
    // Keeps the web view matching the client area after every size change, including maximising
    // and DPI moves.
    case WM_SIZE: fit_web_view(); return 0;
    case WM_MOVE:
    case WM_MOVING:
      // The message then falls through to DefWindowProcW as well.
      if (controller_) controller_->NotifyParentWindowPositionChanged();
      break;
    case WM_DPICHANGED: {
      // The suggested rectangle keeps the window's logical size on the new monitor.
      const auto* suggested = reinterpret_cast<const RECT*>(lparam);
      SetWindowPos(window_, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                   suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_SETFOCUS:
      // Focus given to the window is passed on to the web view.
      if (controller_) controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
      return 0;
    case WM_CLOSE:
      // Refused while the window is not closable; otherwise the window is destroyed at once, which
      // leads to WM_DESTROY.
      if (!config.closable) return 0;
      DestroyWindow(window_);
      return 0;
    case WM_DESTROY:
      // The controller is closed, and both the user data and window_ are cleared, so later
      // messages and asynchronous callbacks find no window to act on.
      if (controller_) controller_->Close();
      controller_.Reset();
      webview_.Reset();
      SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
      window_ = nullptr;
      // The window's close ends the loop with status 0.
      PostQuitMessage(0);
      return 0;
    default: break;
  }
  return DefWindowProcW(window_, message, wparam, lparam);
}

WindowState WebView2Backend::window_state() const {
  WindowState state;
  if (!window_) return state;
  const auto& config = *config_;
  // Sized to the length plus one for the terminator, then shrunk to the count GetWindowTextW
  // copied.
  std::wstring title(static_cast<std::size_t>(GetWindowTextLengthW(window_)) + 1, L'\0');
  title.resize(static_cast<std::size_t>(GetWindowTextW(window_, title.data(), static_cast<int>(title.size()))));
  state.title = narrow(title);
  RECT outer{}, client{};
  GetWindowRect(window_, &outer);
  GetClientRect(window_, &client);
  POINT origin{0, 0};
  ClientToScreen(window_, &origin);
  state.outer = to_rect(outer);
  // The inner rectangle is the client area placed at its screen origin.
  state.inner = Rect{origin.x, origin.y, client.right - client.left, client.bottom - client.top};
  state.scale_factor = dpi_scale(MonitorFromWindow(window_, MONITOR_DEFAULTTONEAREST));
  const auto style = GetWindowLongPtrW(window_, GWL_STYLE);
  const auto ex_style = GetWindowLongPtrW(window_, GWL_EXSTYLE);
  state.always_on_top = ex_style & WS_EX_TOPMOST;
  state.closable = config.closable;
  state.decorated = config.decorations;
  state.enabled = IsWindowEnabled(window_);
  state.focused = GetForegroundWindow() == window_;
  // Always reported as not fullscreen.
  state.fullscreen = false;
  state.maximizable = config.maximizable;
  state.maximized = IsZoomed(window_);
  state.minimizable = config.minimizable;
  state.minimized = IsIconic(window_);
  // Resizable is read from the window's style rather than the configuration.
  state.resizable = style & WS_THICKFRAME;
  state.visible = IsWindowVisible(window_);
  // The apps' theme the user chose: 0 in AppsUseLightTheme is dark.
  DWORD light = 1, size = sizeof(light);
  RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
               L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size);
  state.theme = light ? "light" : "dark";
  return state;
}

// Monitors in EnumDisplayMonitors order; current_monitor and primary_monitor both return indexes
// into this order.
std::vector<HMONITOR> monitor_handles() {
  std::vector<HMONITOR> handles;
  EnumDisplayMonitors(
      nullptr, nullptr,
      [](HMONITOR monitor, HDC, LPRECT, LPARAM list) -> BOOL {
        reinterpret_cast<std::vector<HMONITOR>*>(list)->push_back(monitor);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&handles));
  return handles;
}

std::vector<MonitorInfo> WebView2Backend::monitors() const {
  std::vector<MonitorInfo> list;
  for (HMONITOR monitor : monitor_handles()) {
    MONITORINFOEXW info{};
    info.cbSize = sizeof(info);
    if (!GetMonitorInfoW(monitor, &info)) continue;
    list.push_back(
        MonitorInfo{narrow(info.szDevice), to_rect(info.rcMonitor), to_rect(info.rcWork), dpi_scale(monitor)});
  }
  return list;
}

std::optional<std::size_t> WebView2Backend::current_monitor() const {
  if (!window_) return std::nullopt;
  const HMONITOR current = MonitorFromWindow(window_, MONITOR_DEFAULTTONEAREST);
  const auto handles = monitor_handles();
  for (std::size_t i = 0; i < handles.size(); ++i) {
    // Looked up in a fresh enumeration each call; there is no answer when the window's monitor is
    // not among them.
    if (handles[i] == current) return i;
  }
  return std::nullopt;
}

std::optional<std::size_t> WebView2Backend::primary_monitor() const {
  const auto handles = monitor_handles();
  for (std::size_t i = 0; i < handles.size(); ++i) {
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    if (GetMonitorInfoW(handles[i], &info) && (info.dwFlags & MONITORINFOF_PRIMARY)) return i;
  }
  // When no monitor is flagged primary, the first one is taken; with no monitors there is no
  // answer.
  return handles.empty() ? std::nullopt : std::optional<std::size_t>(0);
}

Status WebView2Backend::start_dragging() {
  if (!window_) return fail("the window is not open");
  // The high bit of GetAsyncKeyState is set while a button is down, and any of the three buttons
  // counts.
  const bool pressed =
      (GetAsyncKeyState(VK_LBUTTON) | GetAsyncKeyState(VK_RBUTTON) | GetAsyncKeyState(VK_MBUTTON)) & 0x8000;
  if (!pressed) return fail("No mouse button is pressed on the window");
  // The press belongs to the web view's own window: taken back, then handed to the system's move
  // loop as a press on the caption. Posted, so the loop runs after the page message that asked.
  POINT cursor{};
  GetCursorPos(&cursor);
  ReleaseCapture();
  // WM_NCLBUTTONDOWN with HTCAPTION and the cursor's screen position makes the default procedure
  // start its move loop.
  PostMessageW(window_, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(cursor.x, cursor.y));
  return {};
}

Status WebView2Backend::open_uri(const std::string& uri) {
  const auto result =
      reinterpret_cast<INT_PTR>(ShellExecuteW(window_, L"open", widen(uri).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  // ShellExecuteW signals success with a value above 32.
  if (result <= 32) {
    return fail(fmt::format("Failed to open {}: {}", uri, hresult_text(HRESULT_FROM_WIN32(GetLastError()))));
  }
  return {};
}

Status WebView2Backend::reveal_items(const std::vector<std::string>& paths) {
  if (paths.empty()) return {};
  for (const auto& path : paths) {
    // make_preferred turns forward slashes into backslashes before the shell parses the path.
    const std::wstring wide = std::filesystem::path(widen(path)).make_preferred().native();
    PIDLIST_ABSOLUTE item = ILCreateFromPathW(wide.c_str());
    // Stops at the first path that fails; the items before it have already been shown.
    if (!item) return fail(fmt::format("Failed to reveal the item: {} was not found", path));
    // With no child items given, the item's own folder opens with that item selected, once for
    // each path.
    const HRESULT shown = SHOpenFolderAndSelectItems(item, 0, nullptr, 0);
    ILFree(item);
    if (FAILED(shown)) return fail("Failed to reveal the item: " + hresult_text(shown));
  }
  return {};
}

}  // namespace

// The framework's factory; init must succeed on the result before open_window is called.
std::unique_ptr<Backend> make_backend() { return std::make_unique<WebView2Backend>(); }

}  // namespace launcher::fw
