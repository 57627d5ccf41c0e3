/*
 * Downloads the manifest over HTTP and decodes it, refusing non-2xx responses and bodies over
 * MAX_MANIFEST_BYTES. Each callback of client.get sets bad_status or too_large before stopping the
 * transfer, and these flags are checked ahead of the transfer's own result to choose the message.
 */
#include "downloader/manifest/fetch_manifest.h"

#include <deque>
#include <optional>

namespace launcher {

namespace {
constexpr const char* PARSE_FAILED = "Failed to parse manifest: error decoding response body";

std::string too_large_text() {
  return "Manifest too large: more than " + std::to_string(MAX_MANIFEST_BYTES) + " bytes";
}
}  // namespace

Result<Manifest> fetch_manifest(const HttpClient& client, const std::string& download_base,
                                std::chrono::milliseconds deadline) {
  const std::string url = download_base + "/manifest.json";  // plain joining: a trailing "/" gives "//"
  std::optional<long> bad_status;
  bool too_large = false;
  std::deque<char> body;  // in pieces: see deserialize_manifest
  auto done = client.get(
      url, {{"Cache-Control", "no-store"}},
      [&](const HttpResponseHead& head) -> Status {
        if (head.status < 200 || head.status > 299) {
          bad_status = head.status;
          return fail("status");  // stops the transfer: the body is not read
        }
        if (head.content_length && *head.content_length > MAX_MANIFEST_BYTES) {
          too_large = true;
          return fail("too large");
        }
        return {};
      },
      [&](std::span<const char> chunk) -> Status {
        // Written as a subtraction because body never exceeds the limit, so nothing wraps; with 10
        // bytes left, an 11-byte chunk is refused.
        if (chunk.size() > MAX_MANIFEST_BYTES - body.size()) {
          too_large = true;
          return fail("too large");
        }
        body.insert(body.end(), chunk.begin(), chunk.end());
        return {};
      },
      deadline);
  if (bad_status) return fail("Manifest fetch failed with status: " + status_text(*bad_status));
  if (too_large) return fail(too_large_text());
  // Only request failures keep the client's text; any other stop reports as a parse failure.
  if (!done) {
    if (done.error().kind == HttpClient::Failure::request)
      return fail("Failed to fetch manifest: " + done.error().text);
    return fail(PARSE_FAILED);
  }
  auto manifest = deserialize_manifest(body);
  if (!manifest) return fail(PARSE_FAILED);
  return std::move(*manifest);
}

}  // namespace launcher
