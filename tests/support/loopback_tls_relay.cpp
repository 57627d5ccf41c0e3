/*
 * Terminates TLS on a loopback port and forwards the decrypted bytes to a plain TCP backend on
 * 127.0.0.1. The constructor loads the certificate chain and key into one SSL_CTX, binds an
 * ephemeral listener and starts an acceptor thread. Each accepted client gets its own thread
 * running relay, which does the handshake, connects to the backend and copies data until one side
 * ends or stop is set. All threads hold State by reference; the destructor sets stop, joins the
 * acceptor and then the connection threads, and only after that frees the listener and the
 * context.
 */
#include "loopback_tls_relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace launcher::testing {

struct LoopbackTlsRelay::State {
  SSL_CTX* ssl = nullptr;
  int listener = -1;
  std::uint16_t port = 0;
  std::uint16_t backend_port = 0;
  std::atomic<bool> stop{false};
  std::thread acceptor;
  std::mutex mutex;
  std::vector<std::thread> connections;
};

namespace {

// Returns a connected fd, or -1 when the socket or the connect fails; in the second case it closes
// the socket first.
int connect_backend(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
  if (fd >= 0) ::close(fd);
  return -1;
}

// Copies bytes both ways until either side closes or the relay stops.
void relay(LoopbackTlsRelay::State& state, int client) {
  SSL* ssl = SSL_new(state.ssl);
  SSL_set_fd(ssl, client);
  // A failed handshake leaves backend at -1, so the loop is skipped and only the client is freed
  // and closed.
  const int backend = SSL_accept(ssl) == 1 ? connect_backend(state.backend_port) : -1;
  char buffer[16384];
  while (backend >= 0 && !state.stop) {
    // Bytes already decrypted inside the SSL object do not show on the socket, so poll is skipped
    // while any are pending.
    if (SSL_pending(ssl) == 0) {
      pollfd fds[2] = {{client, POLLIN, 0}, {backend, POLLIN, 0}};
      // The 50 ms time-out lets the loop see stop even when both sides are idle.
      if (::poll(fds, 2, 50) <= 0) continue;
      if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
        const ssize_t n = ::recv(backend, buffer, sizeof buffer, 0);
        if (n <= 0 || SSL_write(ssl, buffer, static_cast<int>(n)) <= 0) break;
      }
      if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    }
    // Reached when data is pending or the client socket is readable; WANT_READ means only part of
    // a record arrived, so the loop polls again.
    const int n = SSL_read(ssl, buffer, sizeof buffer);
    if (n <= 0) {
      if (SSL_get_error(ssl, n) == SSL_ERROR_WANT_READ) continue;
      break;
    }
    if (::send(backend, buffer, static_cast<std::size_t>(n), MSG_NOSIGNAL) != n) break;
  }
  if (backend >= 0) {
    SSL_shutdown(ssl);
    ::close(backend);
  }
  SSL_free(ssl);
  ::close(client);
  ERR_clear_error();
}

}  // namespace

LoopbackTlsRelay::LoopbackTlsRelay(std::uint16_t backend_port, const std::filesystem::path& certificate_pem,
                                   const std::filesystem::path& key_pem)
    : state_(std::make_shared<State>()) {
  // OpenSSL writes with write(): a client that hangs up mid-body must not end the test process.
  ::signal(SIGPIPE, SIG_IGN);
  auto& s = *state_;
  s.backend_port = backend_port;
  s.ssl = SSL_CTX_new(TLS_server_method());
  if (s.ssl == nullptr || SSL_CTX_use_certificate_chain_file(s.ssl, certificate_pem.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(s.ssl, key_pem.c_str(), SSL_FILETYPE_PEM) != 1) {
    if (s.ssl) SSL_CTX_free(s.ssl);
    throw std::runtime_error("the TLS relay cannot use " + certificate_pem.string());
  }
  s.listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (s.listener < 0 || ::bind(s.listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(s.listener, 16) != 0 || ::getsockname(s.listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    SSL_CTX_free(s.ssl);
    if (s.listener >= 0) ::close(s.listener);
    throw std::runtime_error("the TLS relay cannot listen");
  }
  s.port = ntohs(addr.sin_port);
  // The thread captures s by reference and polls with a 20 ms time-out, so it sees stop soon after
  // the destructor sets it.
  s.acceptor = std::thread([&s] {
    while (!s.stop) {
      pollfd p{s.listener, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      const int client = ::accept4(s.listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      std::lock_guard lock(s.mutex);
      s.connections.emplace_back([&s, client] { relay(s, client); });
    }
  });
}

LoopbackTlsRelay::~LoopbackTlsRelay() {
  auto& s = *state_;
  s.stop = true;
  // Joining the acceptor first means no thread is added to connections while they are joined
  // below.
  s.acceptor.join();
  for (auto& connection : s.connections) connection.join();
  ::close(s.listener);
  SSL_CTX_free(s.ssl);
}

std::uint16_t LoopbackTlsRelay::port() const { return state_->port; }

std::string LoopbackTlsRelay::url(std::string_view target) const {
  return "https://127.0.0.1:" + std::to_string(state_->port) + std::string(target);
}

}  // namespace launcher::testing
