#pragma once
// A TLS front on 127.0.0.1 for the scripted loopback HTTP server: it accepts
// TLS connections with a given certificate and key (PEM files) and relays the
// plain bytes both ways to the server, so the server's routes and faults work
// unchanged over https.
//
//   launcher::testing::LoopbackHttpServer server;
//   launcher::testing::LoopbackTlsRelay tls(server.port(), cert_pem, key_pem);
//   tls.url("/feed.json")   // "https://127.0.0.1:<tls port>/feed.json"
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace launcher::testing {

class LoopbackTlsRelay {
 public:
  // Throws std::runtime_error when the certificate or key cannot be used or it cannot listen.
  LoopbackTlsRelay(std::uint16_t backend_port, const std::filesystem::path& certificate_pem,
                   const std::filesystem::path& key_pem);
  ~LoopbackTlsRelay();
  LoopbackTlsRelay(const LoopbackTlsRelay&) = delete;
  LoopbackTlsRelay& operator=(const LoopbackTlsRelay&) = delete;

  std::uint16_t port() const;
  std::string url(std::string_view target) const;  // "https://127.0.0.1:<port>" + target

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace launcher::testing
