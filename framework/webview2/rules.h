#pragma once
// The WebView2 backend's decisions that need no window and no Runtime: where the
// window opens, which requests the asset scheme answers and with which headers,
// which navigations pass, and the scripts and DevTools messages it hands to the
// web view. Pure, so they are tested without the Runtime.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "framework/asset_server.h"
#include "framework/backend.h"
#include "framework/window_config.h"

namespace launcher::fw::webview2 {

// The window's outer rectangle in physical pixels. positioned is false when the
// configuration neither centres nor places the window: the system then picks the
// position, and only the size is used.
struct Placement {
  Rect rect;
  bool positioned = false;
};

// The configuration's logical size and position at the monitor's scale (dots per
// inch / 96); centred on the monitor's work area (physical pixels). A window larger
// than the work area keeps its top left corner inside it.
Placement window_placement(const AppWindowConfig& config, const Rect& work_area, double scale);

// The filter the web view reports asset requests through: every address of the
// page's own origin, and nothing else of the scheme.
std::string asset_request_filter();
// Whether uri is answered from the assets: only addresses of the page's own origin
// (the same test the asset server keys its table with).
bool answers_asset_request(std::string_view uri);
// The answer's headers as WebView2 takes them: "Name: value" lines, the content
// type first, then the answer's own headers in order. A header whose name or value
// holds a line break cannot be written in this form and is left out.
std::string response_header_block(const AssetResponse& answer);

enum class NavigationKind { frame, new_window };
// Whether a navigation of a frame (top or inner) may go ahead: the host's rule. A
// new window is never opened: the host is asked (it logs its refusal) and the
// answer is always no.
bool navigation_allowed(const PageHost& host, std::string_view url, NavigationKind kind);

// The bridge's post call: WebView2 has one message channel per page, so the
// handler's name selects nothing. Bound when the bridge script runs, so a page
// that later replaces postMessage never sees the bridge's texts.
std::string post_message_script(std::string_view message_handler);
// WebView2 runs a document-created script in every frame; this one runs only in
// the top frame (top is unforgeable, and the frame's own script has not run yet).
std::string top_frame_script(std::string_view page_script);

// Reads of admitted origins (the news list): WebView2 has no CORS allow list, so
// the answers of those origins get the page's origin added as the one allowed
// reader, through the DevTools protocol's Fetch domain while they are in flight.
// The parameters of "Fetch.enable" for cross_origin_patterns ("https://host/*"),
// paused at the response stage; none when there are no patterns.
std::optional<std::string> fetch_enable_params(const std::vector<std::string>& cross_origin_patterns);
// For one "Fetch.requestPaused" event (its parameters as JSON): the parameters of
// "Fetch.continueResponse" with Access-Control-Allow-Origin set to the page's
// origin (any such header of the answer replaced), or of "Fetch.continueRequest"
// when the event carries no response; none for a text that is not such an event.
// A paused request is never left paused: should the Runtime refuse the command,
// "Fetch.continueRequest" with fallback_params lets the answer through unchanged.
struct FetchCommand {
  std::string method;
  std::string params;
  std::string fallback_params;
};
std::optional<FetchCommand> answer_paused_request(std::string_view event_json);

// Running an async function body for its awaited value (test builds): the
// parameters of the DevTools protocol's "Runtime.evaluate", which awaits the
// body's promise and answers its value by value; and that answer read back as
// the value's JSON text ("null" for undefined), or the script's failure.
std::string evaluate_params(std::string_view function_body);
Result<std::string> evaluation_result(std::string_view answer_json);

// The failure of a start without the WebView2 Runtime, for the loader's HRESULT.
std::string missing_runtime_text(long hresult);

}  // namespace launcher::fw::webview2
