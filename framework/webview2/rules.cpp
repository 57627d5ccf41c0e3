/*
 * Implements the backend's decisions that need no window or Runtime. These cover window geometry
 * from the configuration and the monitor's scale, the asset scheme's filter and header text,
 * navigation policy, and the JSON texts exchanged over the DevTools protocol. Each function reads
 * only its arguments and the local-origin constants. JSON is parsed with nlohmann::json in
 * non-throwing mode, so malformed text becomes an empty answer or a failure rather than an
 * exception.
 */
#include "framework/webview2/rules.h"

#include <cmath>
#include <cstdint>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "framework/local_origin.h"

namespace launcher::fw::webview2 {
namespace {

// Rounds to the nearest pixel. For example, 800 logical at scale 1.25 gives 1000, and 801 gives
// 1001.25, which rounds to 1001.
int scaled(double logical, double scale) { return static_cast<int>(std::lround(logical * scale)); }

// Centred on [start, start + length), but never before start.
int centred(int start, int length, int size) { return size >= length ? start : start + (length - size) / 2; }

bool has_line_break(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

// Folds only ASCII A–Z, which is enough for header names; every other byte is compared as it is.
bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

Placement window_placement(const AppWindowConfig& config, const Rect& work_area, double scale) {
  // A zero, negative or NaN scale (NaN fails every comparison) falls back to 1.
  if (!(scale > 0)) scale = 1;
  Placement placement;
  placement.rect.width = scaled(config.width, scale);
  placement.rect.height = scaled(config.height, scale);
  // An explicit position needs both coordinates. With only one of them set, centring applies if
  // asked for, and otherwise the system places the window.
  if (config.x && config.y) {
    placement.rect.x = scaled(*config.x, scale);
    placement.rect.y = scaled(*config.y, scale);
    placement.positioned = true;
  } else if (config.center) {
    // For a work area at x 0 and 1920 wide, a window 1000 wide gets 0 + (1920 − 1000) / 2 = 460. A
    // window 2000 wide stays at 0.
    placement.rect.x = centred(work_area.x, work_area.width, placement.rect.width);
    placement.rect.y = centred(work_area.y, work_area.height, placement.rect.height);
    placement.positioned = true;
  }
  return placement;
}

// The local page prefix followed by a wildcard, so WebView2 reports every address under the page's
// own origin.
std::string asset_request_filter() { return std::string(LOCAL_PAGE_PREFIX) + "*"; }

bool answers_asset_request(std::string_view uri) { return asset_key_for_uri(uri).has_value(); }

std::string response_header_block(const AssetResponse& answer) {
  std::string block;
  const auto add = [&](std::string_view name, std::string_view value) {
    // A nameless header is skipped, and so is one whose name or value holds CR or LF, since that
    // text would split into extra header lines.
    if (name.empty() || has_line_break(name) || has_line_break(value)) return;
    // Lines are joined with CRLF and none follows the last one. An answer with no content type and
    // no headers gives an empty block.
    if (!block.empty()) block += "\r\n";
    block.append(name).append(": ").append(value);
  };
  if (!answer.content_type.empty()) add("Content-Type", answer.content_type);
  for (const auto& [name, value] : answer.headers) add(name, value);
  return block;
}

bool navigation_allowed(const PageHost& host, std::string_view url, NavigationKind kind) {
  // The host is told whether this is a new window, but whatever it answers, a new window yields
  // false.
  const bool allowed = host.allow_navigation(url, kind == NavigationKind::new_window);
  return allowed && kind != NavigationKind::new_window;
}

std::string post_message_script(std::string_view) {
  return "window.chrome.webview.postMessage.bind(window.chrome.webview)";
}

std::string top_frame_script(std::string_view page_script) {
  // The doubled braces are fmt's escape for literal braces; the page script goes between them
  // unchanged.
  return fmt::format("if (window === window.top) {{\n{}\n}}\n", page_script);
}

std::optional<std::string> fetch_enable_params(const std::vector<std::string>& cross_origin_patterns) {
  // With no patterns, Fetch is never enabled, so no request is ever paused.
  if (cross_origin_patterns.empty()) return std::nullopt;
  auto patterns = nlohmann::json::array();
  for (const auto& pattern : cross_origin_patterns) {
    patterns.push_back({{"urlPattern", pattern}, {"requestStage", "Response"}});
  }
  return nlohmann::json{{"patterns", patterns}}.dump();
}

std::optional<FetchCommand> answer_paused_request(std::string_view event_json) {
  // A failed parse gives a discarded value, which is not an object and so ends in nullopt.
  const auto event = nlohmann::json::parse(event_json, nullptr, false);
  if (!event.is_object()) return std::nullopt;
  const auto id = event.find("requestId");
  if (id == event.end() || !id->is_string()) return std::nullopt;
  // These continueRequest parameters are built first because they serve twice: as the command when
  // there is no response, and as the fallback otherwise.
  const auto go_on = nlohmann::json{{"requestId", *id}}.dump();
  const auto code = event.find("responseStatusCode");
  if (code == event.end() || !code->is_number_integer()) {
    // Paused before its answer, or the answer failed: nothing to add.
    return FetchCommand{"Fetch.continueRequest", go_on, go_on};
  }
  auto headers = nlohmann::json::array();
  if (const auto given = event.find("responseHeaders"); given != event.end() && given->is_array()) {
    for (const auto& header : *given) {
      // Entries that are not objects with a string name are dropped rather than passed on.
      if (!header.is_object() || !header.contains("name") || !header["name"].is_string()) continue;
      // Every existing Access-Control-Allow-Origin, in any letter case, is removed so that the one
      // appended below is the only one.
      if (equal_ignoring_case(header["name"].get<std::string>(), "Access-Control-Allow-Origin")) continue;
      headers.push_back(header);
    }
  }
  headers.push_back({{"name", "Access-Control-Allow-Origin"}, {"value", std::string(LOCAL_ORIGIN)}});
  nlohmann::json params{{"requestId", *id}, {"responseCode", *code}, {"responseHeaders", headers}};
  // The protocol takes the code, the phrase and the headers together or none of them.
  const auto phrase = event.find("responseStatusText");
  // A missing status text becomes an empty phrase, so the phrase is always sent together with the
  // code and headers.
  params["responsePhrase"] = phrase != event.end() && phrase->is_string() ? phrase->get<std::string>() : "";
  return FetchCommand{"Fetch.continueResponse", params.dump(), go_on};
}

std::string evaluate_params(std::string_view function_body) {
  // The body is wrapped in an async arrow function that is called at once. This lets the body use
  // await, and the returned promise is what awaitPromise waits for.
  return nlohmann::json{{"expression", fmt::format("(async () => {{\n{}\n}})()", function_body)},
                        {"awaitPromise", true},
                        {"returnByValue", true}}
      .dump();
}

Result<std::string> evaluation_result(std::string_view answer_json) {
  const auto answer = nlohmann::json::parse(answer_json, nullptr, false);
  if (!answer.is_object()) return fail("the web view answered no result");
  // A thrown error's description is preferred, then the exception details' text, then a fixed
  // message.
  if (const auto failed = answer.find("exceptionDetails"); failed != answer.end() && failed->is_object()) {
    const auto exception = failed->find("exception");
    if (exception != failed->end() && exception->is_object() && exception->contains("description") &&
        (*exception)["description"].is_string()) {
      return fail((*exception)["description"].get<std::string>());
    }
    const auto text = failed->find("text");
    return fail(text != failed->end() && text->is_string() ? text->get<std::string>() : "the script failed");
  }
  const auto result = answer.find("result");
  if (result == answer.end() || !result->is_object()) return fail("the web view answered no result");
  const auto value = result->find("value");
  // A result with no value (undefined) reads as "null". Any other value is serialised again as
  // JSON, so a string comes back quoted.
  return value == result->end() ? std::string("null") : value->dump();
}

std::string missing_runtime_text(long hresult) {
  // The HRESULT is cast to unsigned so that a negative code prints as eight hex digits, for
  // example E_FAIL as 0x80004005.
  return fmt::format(
      "The Microsoft Edge WebView2 Runtime is not installed: the WebView2 loader found no Runtime (HRESULT 0x{:08X}). "
      "Install the WebView2 Runtime from Microsoft and start the launcher again.",
      static_cast<std::uint32_t>(hresult));
}

}  // namespace launcher::fw::webview2
