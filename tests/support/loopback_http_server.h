#pragma once
// A scripted HTTP/1.1 server on 127.0.0.1 for tests, with fault injection.
//
// Usage:
//   launcher::testing::LoopbackHttpServer server;             // binds an ephemeral port, serves at once
//   server.route("/manifest.json", {.status = 200, .body = R"({...})"});
//   server.route("/client.zip", {.body_file = zip_path, .cut_after = 1000});
//   std::string base = server.base_url();                      // "http://127.0.0.1:<port>"
//   ... run the code under test ...
//   auto requests = server.requests();                         // every request, in arrival order
//   EXPECT_EQ(server.connections_accepted(), 1u);
//
// Routing: a request's target (path and query, as sent) is matched first in full, then by its path alone
// (the part before "?"). Unmatched requests get 404 with an empty body. A route may hold a sequence of
// responses: the n-th request to it gets the n-th response, and the last one repeats.
//
// Connections are kept alive (HTTP/1.1) until the client closes them, unless a response closes them
// (`close_after`, `cut_after`, `Framing::close_delimited`). The destructor stops every stall at once,
// closes all connections and joins the server's threads.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace launcher::testing {

struct RecordedRequest {
  std::string method;
  std::string target;                                        // as sent: path and query
  std::string version;                                       // "HTTP/1.1"
  std::vector<std::pair<std::string, std::string>> headers;  // in order, names as sent
  std::size_t connection = 0;                                // 1-based index of the accepted connection that carried it
  std::size_t sequence = 0;                                  // 1-based index of the request on the whole server

  // Value of the first header of that name (case-insensitive), if any.
  std::optional<std::string> header(std::string_view name) const;
  bool has_header(std::string_view name) const { return header(name).has_value(); }
  // Path without the query.
  std::string path() const;
};

// How the body is delimited on the wire.
enum class Framing {
  content_length,   // "Content-Length: <declared_length or body size>"
  close_delimited,  // no Content-Length; the connection closes after the body
  chunked,          // "Transfer-Encoding: chunked"
};

struct ScriptedResponse {
  int status = 200;
  std::string reason{};  // empty: the standard phrase ("OK", "Not Found", ...), "Unknown" otherwise
  std::vector<std::pair<std::string, std::string>> headers{};  // extra headers, sent as given

  // The body: `body`, or the bytes of `body_file` streamed from disk when that is set (for large bodies).
  std::string body{};
  std::filesystem::path body_file{};

  Framing framing = Framing::content_length;
  // Content-Length to announce instead of the real size (with Framing::content_length). The server still
  // sends the real body; when it is shorter than announced the connection is closed after it.
  std::optional<std::uint64_t> declared_length{};

  // Close the connection after this many body bytes (a transfer cut short).
  std::optional<std::uint64_t> cut_after{};
  // Accept and read the request, then send nothing for this long before the head.
  std::chrono::milliseconds stall_before_head{0};
  // Send the head, then nothing for this long before the body.
  std::chrono::milliseconds stall_after_head{0};
  // Send the body in pieces of this size, pausing `piece_delay` after each piece.
  std::size_t piece_size = 64 * 1024;
  std::chrono::milliseconds piece_delay{0};
  // Send "Connection: close" and close after the response.
  bool close_after = false;

  // A redirect: status 302 (unless `status` is already a 3xx) and "Location: <to>".
  static ScriptedResponse redirect(std::string to, int status = 302);
};

class LoopbackHttpServer {
 public:
  LoopbackHttpServer();  // throws std::runtime_error when it cannot listen
  ~LoopbackHttpServer();
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  std::uint16_t port() const;
  std::string base_url() const;                    // "http://127.0.0.1:<port>"
  std::string url(std::string_view target) const;  // base_url() + target ("/x" expected)

  // Sets (or replaces) the responses of a route; its request counter starts again from 0.
  // Designated initializers work here: server.route("/x", {.status = 404});
  void route(std::string target, ScriptedResponse response);
  void route_sequence(std::string target, std::vector<ScriptedResponse> sequence);
  // Same as route_sequence; a template so that a single braced response picks the overload above.
  template <class = void>
  void route(std::string target, std::vector<ScriptedResponse> sequence) {
    route_sequence(std::move(target), std::move(sequence));
  }
  // Answers every request that matches no route (instead of 404).
  void fallback(std::function<ScriptedResponse(const RecordedRequest&)> handler);

  std::vector<RecordedRequest> requests() const;  // every request so far, in arrival order
  std::size_t request_count() const;
  std::size_t request_count(std::string_view target) const;  // requests that were answered by that route
  std::size_t connections_accepted() const;

  // Blocks until at least `n` requests arrived or the time-out passed; true when they did.
  bool wait_for_requests(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// A port on 127.0.0.1 on which nothing listens (bound once, then released).
std::uint16_t unused_loopback_port();

}  // namespace launcher::testing
