/*
 * A scripted HTTP/1.1 server for tests, listening on a loopback port the system chooses. One
 * acceptor thread polls the listening socket and starts a worker thread for each connection. Each
 * worker reads request heads, skips any body, records the request under the shared mutex and picks
 * a response: first by exact target, then by path without the query, then through the fallback,
 * else 404. The response is then written with the chosen framing, stalls, cuts and piece delays.
 * The server object and its threads share one State, and the destructor stops the threads before
 * releasing it.
 */
#include "loopback_http_server.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include "loopback_socket.h"

namespace launcher::testing {

namespace {

// Compares ASCII case-insensitively, as HTTP header names need. Texts of different lengths never
// match.
bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Leading spaces and tabs are removed, and trailing spaces, tabs and a stray carriage return as
// well.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Gives the reason phrase for the status line when a response brings none; any code not listed
// here gets "Unknown".
const char* standard_reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Unknown";
  }
}

}  // namespace

// With repeated headers the first one wins.
std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (iequals(key, name)) return value;
  }
  return std::nullopt;
}

// For "/a?b=1" this gives "/a". With no '?' the find gives npos and the whole target is kept.
std::string RecordedRequest::path() const { return target.substr(0, target.find('?')); }

ScriptedResponse ScriptedResponse::redirect(std::string to, int status) {
  ScriptedResponse response;
  // A status that is not 3xx becomes 302, so redirect(to, 200) still redirects.
  response.status = status / 100 == 3 ? status : 302;
  response.headers.emplace_back("Location", std::move(to));
  return response;
}

// All threads share this State. The mutex guards stopping, the routes, the fallback, the requests,
// the connection count, the open sockets and the workers.
struct LoopbackHttpServer::State {
  SocketHandle listen_fd = NO_SOCKET;
  std::uint16_t port = 0;
  std::thread acceptor;

  mutable std::mutex mutex;
  mutable std::condition_variable changed;  // new request, or stop
  bool stopping = false;
  // A route answers its responses in order and repeats the last one once the sequence is used up.
  struct Route {
    std::vector<ScriptedResponse> sequence;
    std::size_t served = 0;
  };
  std::map<std::string, Route, std::less<>> routes;
  std::function<ScriptedResponse(const RecordedRequest&)> fallback;
  std::vector<RecordedRequest> requests;
  std::size_t connections = 0;
  // Sockets still being served, so the destructor can shut each one down.
  std::set<SocketHandle> open_fds;
  std::vector<std::thread> workers;

  // Sleeps for `d` unless the server stops first; false when it stops.
  bool pause(std::chrono::milliseconds d) {
    std::unique_lock lock(mutex);
    // wait_for with a predicate returns true as soon as stopping is set, so the negation means the
    // full time passed.
    return !changed.wait_for(lock, d, [&] { return stopping; });
  }
  bool stopped() {
    std::lock_guard lock(mutex);
    return stopping;
  }

  void accept_loop();
  void serve(SocketHandle fd, std::size_t connection);
  // Records a request and picks its response.
  ScriptedResponse answer(RecordedRequest& request);
};

namespace {

// Loops over partial sends and retries an interrupted one. An error or a zero-byte send gives
// false.
bool send_all(SocketHandle fd, const char* data, std::size_t size) {
  while (size > 0) {
    long n = send_bytes(fd, data, size);
    if (n < 0 && interrupted()) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool send_all(SocketHandle fd, std::string_view s) { return send_all(fd, s.data(), s.size()); }

// Reads one request head (up to the blank line) from fd, keeping surplus bytes in `buffer`.
// Waits until fd has bytes; false once the server stops. Stopping cannot rely on shutdown() waking a
// blocked recv: Winsock under Wine leaves it blocked.
bool wait_for_bytes(SocketHandle fd, const std::function<bool()>& stopped) {
  // Waits in steps of 20 ms, so a stop is noticed within about that time even when no bytes ever
  // come.
  while (!wait_readable(fd, 20)) {
    if (stopped()) return false;
  }
  return true;
}

// Buffers data until the blank line. Bytes after it, such as a body or a following request, stay
// in `buffer`. If no head ends within 1 MiB, nullopt is returned.
std::optional<std::string> read_head(SocketHandle fd, std::string& buffer, const std::function<bool()>& stopped) {
  for (;;) {
    auto end = buffer.find("\r\n\r\n");
    if (end != std::string::npos) {
      // The head keeps the last header's CRLF, so every line parse_head splits off ends in one.
      std::string head = buffer.substr(0, end + 2);
      buffer.erase(0, end + 4);
      return head;
    }
    char chunk[8192];
    if (!wait_for_bytes(fd, stopped)) return std::nullopt;
    long n = receive_bytes(fd, chunk, sizeof chunk);
    if (n < 0 && interrupted()) continue;
    if (n <= 0) return std::nullopt;
    buffer.append(chunk, static_cast<std::size_t>(n));
    if (buffer.size() > (1u << 20)) return std::nullopt;
  }
}

// The request line is split at its first and last spaces, so "GET /a HTTP/1.1" gives GET, /a and
// HTTP/1.1. Header lines without a colon are skipped. Values are trimmed, names are not.
std::optional<RecordedRequest> parse_head(const std::string& head) {
  RecordedRequest request;
  std::size_t pos = head.find("\r\n");
  std::string_view line(head.data(), pos);
  auto sp1 = line.find(' ');
  auto sp2 = line.rfind(' ');
  // When both spaces are the same one, the line has only two parts.
  if (sp1 == std::string_view::npos || sp2 == sp1) return std::nullopt;
  request.method = line.substr(0, sp1);
  request.target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  request.version = line.substr(sp2 + 1);
  pos += 2;
  while (pos < head.size()) {
    auto next = head.find("\r\n", pos);
    std::string_view header(head.data() + pos, next - pos);
    pos = next + 2;
    auto colon = header.find(':');
    if (colon == std::string_view::npos) continue;
    request.headers.emplace_back(std::string(header.substr(0, colon)), std::string(trim(header.substr(colon + 1))));
  }
  return request;
}

}  // namespace

ScriptedResponse LoopbackHttpServer::State::answer(RecordedRequest& request) {
  std::lock_guard lock(mutex);
  // Sequence numbers start at 1. The notification wakes wait_for_requests.
  request.sequence = requests.size() + 1;
  requests.push_back(request);
  changed.notify_all();
  auto found = routes.find(request.target);
  if (found == routes.end()) found = routes.find(request.path());
  if (found != routes.end()) {
    Route& r = found->second;
    // The sequence is never empty, because route_sequence refuses empty ones. With two responses
    // the third request gets index 1 again.
    std::size_t index = std::min(r.served, r.sequence.size() - 1);
    ++r.served;
    return r.sequence[index];
  }
  // The fallback runs with the mutex held, so it must not call the server's locking methods.
  if (fallback) return fallback(request);
  ScriptedResponse not_found;
  not_found.status = 404;
  return not_found;
}

void LoopbackHttpServer::State::accept_loop() {
  for (;;) {
    const bool ready = wait_readable(listen_fd, 20);
    // A stop is checked after every wait, so the loop ends within one poll of the destructor
    // setting it.
    if (stopped()) return;
    if (!ready) continue;
    SocketHandle fd = ::accept(listen_fd, nullptr, nullptr);
    if (fd == NO_SOCKET) continue;
    // Turning off Nagle's delay sends small pieces at once, which keeps their timing as scripted.
    set_int_option(fd, IPPROTO_TCP, TCP_NODELAY, 1);
    std::lock_guard lock(mutex);
    // The flag is checked again under the lock, so no worker is added after the destructor has set
    // stopping.
    if (stopping) {
      close_socket(fd);
      return;
    }
    open_fds.insert(fd);
    // Connection numbers start at 1.
    std::size_t index = ++connections;
    workers.emplace_back([this, fd, index] { serve(fd, index); });
  }
}

void LoopbackHttpServer::State::serve(SocketHandle fd, std::size_t connection) {
  std::string buffer;
  bool keep_open = true;
  // Serves requests one after another on one connection until a response closes it, the peer goes
  // away or the server stops.
  while (keep_open && !stopped()) {
    auto head = read_head(fd, buffer, [this] { return stopped(); });
    if (!head) break;
    auto request = parse_head(*head);
    if (!request) break;
    request->connection = connection;
    // Discard a request body, if any.
    if (auto length = request->header("Content-Length")) {
      // A Content-Length that is not a number ends the connection. Otherwise bytes are read until
      // the buffer holds the body, and then the body is dropped.
      std::size_t remaining = 0;
      try {
        remaining = std::stoull(*length);
      } catch (const std::exception&) {
        break;
      }
      while (buffer.size() < remaining) {
        char chunk[8192];
        if (!wait_for_bytes(fd, [this] { return stopped(); })) break;
        long n = receive_bytes(fd, chunk, sizeof chunk);
        if (n <= 0) break;
        buffer.append(chunk, static_cast<std::size_t>(n));
      }
      buffer.erase(0, std::min(remaining, buffer.size()));
    }
    ScriptedResponse response = answer(*request);

    // A stall that the stop cuts short ends the connection without a response.
    if (response.stall_before_head.count() > 0 && !pause(response.stall_before_head)) break;

    // Large bodies are streamed from their file piece by piece, never held whole.
    std::ifstream file;
    std::uint64_t body_size = response.body.size();
    if (!response.body_file.empty()) {
      file.open(response.body_file, std::ios::binary);
      std::error_code ec;
      // A file that cannot be opened or measured counts as an empty body.
      body_size = file ? std::filesystem::file_size(response.body_file, ec) : 0;
      if (ec) body_size = 0;
    }
    const bool is_head = request->method == "HEAD";
    // 1xx, 204 and 304 responses carry no body and no Content-Length.
    const bool bodiless = response.status / 100 == 1 || response.status == 204 || response.status == 304;

    std::string out = "HTTP/1.1 " + std::to_string(response.status) + " " +
                      (response.reason.empty() ? standard_reason(response.status) : response.reason) + "\r\n";
    for (const auto& [name, value] : response.headers) out += name + ": " + value + "\r\n";
    // declared_length can differ from the bytes sent, for example announcing 100 while sending 40.
    std::uint64_t declared = response.declared_length.value_or(body_size);
    switch (response.framing) {
      case Framing::content_length:
        if (!bodiless) out += "Content-Length: " + std::to_string(declared) + "\r\n";
        break;
      // Here the body ends when the connection closes, so the connection cannot be reused.
      case Framing::close_delimited: keep_open = false; break;
      case Framing::chunked: out += "Transfer-Encoding: chunked\r\n"; break;
    }
    if (response.close_after) {
      out += "Connection: close\r\n";
      keep_open = false;
    }
    out += "\r\n";
    if (!send_all(fd, out)) break;

    if (response.stall_after_head.count() > 0 && !pause(response.stall_after_head)) break;
    // HEAD and bodiless responses send only the head, and the loop goes on to the next request.
    if (is_head || bodiless) continue;

    // With a body of 1000 bytes and cut_after 300, only 300 bytes are sent and the connection then
    // closes.
    std::uint64_t limit = std::min<std::uint64_t>(body_size, response.cut_after.value_or(body_size));
    if (response.cut_after) keep_open = false;
    // When the announced length differs from the body, the connection is closed after the body,
    // since the client could not find the next response.
    if (response.framing == Framing::content_length && declared != body_size) keep_open = false;
    // A piece size of 0 is taken as 1.
    std::size_t piece = std::max<std::size_t>(response.piece_size, 1);
    std::vector<char> piece_buffer;
    bool ok = true;
    for (std::uint64_t sent = 0; sent < limit && ok;) {
      std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(piece, limit - sent));
      const char* data = nullptr;
      if (file.is_open()) {
        piece_buffer.resize(n);
        file.read(piece_buffer.data(), static_cast<std::streamsize>(n));
        if (static_cast<std::size_t>(file.gcount()) != n) break;
        data = piece_buffer.data();
      } else {
        data = response.body.data() + sent;
      }
      if (response.framing == Framing::chunked) {
        char size_line[32];
        // Chunk sizes are written in hex, so 4096 bytes give "1000\r\n".
        std::snprintf(size_line, sizeof size_line, "%zx\r\n", n);
        ok = send_all(fd, size_line) && send_all(fd, data, n) && send_all(fd, "\r\n");
      } else {
        ok = send_all(fd, data, n);
      }
      sent += n;
      // Pauses come only between pieces, not after the last one. A stop during a pause ends the
      // body.
      if (ok && response.piece_delay.count() > 0 && sent < limit) ok = pause(response.piece_delay);
    }
    if (!ok) break;
    // A cut chunked body gets no closing zero chunk, so the client sees it unfinished.
    if (response.framing == Framing::chunked && !response.cut_after && !send_all(fd, "0\r\n\r\n")) break;
  }
  {
    // The socket leaves open_fds under the lock before it is closed, so the destructor never shuts
    // down a handle after it has been closed.
    std::lock_guard lock(mutex);
    open_fds.erase(fd);
  }
  ::shutdown(fd, SHUT_BOTH);
  close_socket(fd);
}

LoopbackHttpServer::LoopbackHttpServer() : state_(std::make_shared<State>()) {
  SocketHandle fd = ::socket(AF_INET, STREAM_SOCKET, 0);
  if (fd == NO_SOCKET) throw std::runtime_error("socket failed");
#if !defined(_WIN32)
  // On Windows the option would let another program take the port too.
  set_int_option(fd, SOL_SOCKET, SO_REUSEADDR, 1);
#endif
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 64) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    close_socket(fd);
    throw std::runtime_error(std::string("cannot listen on 127.0.0.1: ") + std::strerror(errno));
  }
  state_->listen_fd = fd;
  state_->port = ntohs(addr.sin_port);
  // The acceptor gets a plain pointer to State. The destructor joins it before State can go away.
  state_->acceptor = std::thread([s = state_.get()] { s->accept_loop(); });
}

// Sets stopping and shuts down the open connections under the lock, then wakes any pauses. It
// joins the acceptor, then the workers, and closes the listening socket last.
LoopbackHttpServer::~LoopbackHttpServer() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
    for (SocketHandle fd : state_->open_fds) ::shutdown(fd, SHUT_BOTH);
  }
  state_->changed.notify_all();
  state_->acceptor.join();
  // No new workers start once stopping is set and the acceptor has ended.
  for (auto& worker : state_->workers) worker.join();
  close_socket(state_->listen_fd);
}

std::uint16_t LoopbackHttpServer::port() const { return state_->port; }

std::string LoopbackHttpServer::base_url() const { return "http://127.0.0.1:" + std::to_string(state_->port); }

std::string LoopbackHttpServer::url(std::string_view target) const { return base_url() + std::string(target); }

void LoopbackHttpServer::route(std::string target, ScriptedResponse response) {
  // A single response is sent for every request to the target.
  route_sequence(std::move(target), std::vector<ScriptedResponse>{std::move(response)});
}

void LoopbackHttpServer::route_sequence(std::string target, std::vector<ScriptedResponse> sequence) {
  if (sequence.empty()) throw std::invalid_argument("a route needs at least one response");
  std::lock_guard lock(state_->mutex);
  // Setting a target again replaces its responses and resets its served count.
  state_->routes[std::move(target)] = State::Route{std::move(sequence), 0};
}

void LoopbackHttpServer::fallback(std::function<ScriptedResponse(const RecordedRequest&)> handler) {
  std::lock_guard lock(state_->mutex);
  state_->fallback = std::move(handler);
}

std::vector<RecordedRequest> LoopbackHttpServer::requests() const {
  std::lock_guard lock(state_->mutex);
  return state_->requests;
}

std::size_t LoopbackHttpServer::request_count() const {
  std::lock_guard lock(state_->mutex);
  return state_->requests.size();
}

// Counts the responses a route has served, including requests that matched it by path alone. A
// target with no route gives 0.
std::size_t LoopbackHttpServer::request_count(std::string_view target) const {
  std::lock_guard lock(state_->mutex);
  auto found = state_->routes.find(target);
  return found == state_->routes.end() ? 0 : found->second.served;
}

std::size_t LoopbackHttpServer::connections_accepted() const {
  std::lock_guard lock(state_->mutex);
  return state_->connections;
}

bool LoopbackHttpServer::wait_for_requests(std::size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(state_->mutex);
  // Returns false when the timeout passes before n requests are recorded.
  return state_->changed.wait_for(lock, timeout, [&] { return state_->requests.size() >= n; });
}

// Binds a socket to port 0 so the system picks a loopback port, reads the number back and closes
// the socket, which leaves the port unbound.
std::uint16_t unused_loopback_port() {
  SocketHandle fd = ::socket(AF_INET, STREAM_SOCKET, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close_socket(fd);
  return ntohs(addr.sin_port);
}

}  // namespace launcher::testing
