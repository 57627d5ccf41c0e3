// The client trusts only the roots compiled into it: a server that a run-time CA file or OpenSSL's
// environment would vouch for is still refused.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <dlfcn.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "net/http_client.h"

namespace launcher::embedded {
// Read through BIO_new_mem_buf with the explicit size below, so the bundle needs no terminating
// zero.
extern const unsigned char ca_bundle_pem[];
extern const std::size_t ca_bundle_pem_size;
}  // namespace launcher::embedded

// Records the files opened through stdio while a request runs: OpenSSL reads CA files and directories
// through fopen, so a run-time root store shows up here.
namespace {
// Atomic so that whichever thread calls fopen can read it while the test thread sets and clears
// it; opened_paths itself is guarded by opened_mutex.
std::atomic<bool> recording_opens{false};
std::mutex opened_mutex;
std::vector<std::string> opened_paths;

// Opens outside the recording window and null paths are dropped, so only files opened during the
// client's request are checked.
void note_open(const char* path) {
  if (!recording_opens || path == nullptr) return;
  std::lock_guard lock(opened_mutex);
  opened_paths.emplace_back(path);
}
}  // namespace

// Replaces the C library's fopen for the whole test binary: each call is noted, then forwarded to
// the next definition that dlsym(RTLD_NEXT) finds. A function-local static looks the pointer up
// once, on first use.
extern "C" FILE* fopen(const char* path, const char* mode) {
  note_open(path);
  static auto real = reinterpret_cast<FILE* (*)(const char*, const char*)>(dlsym(RTLD_NEXT, "fopen"));
  return real(path, mode);
}

// The same for fopen64, which large-file builds call instead of fopen; without it, opens made
// through that name would not be seen.
extern "C" FILE* fopen64(const char* path, const char* mode) {
  note_open(path);
  static auto real = reinterpret_cast<FILE* (*)(const char*, const char*)>(dlsym(RTLD_NEXT, "fopen64"));
  return real(path, mode);
}

namespace launcher {
namespace {

// A TLS server on 127.0.0.1 with a fresh self-signed certificate for that address; it answers "ok".
class SelfSignedTlsServer {
 public:
  SelfSignedTlsServer() {
    key_ = EVP_EC_gen("P-256");
    cert_ = X509_new();
    if (key_ == nullptr || cert_ == nullptr) throw std::runtime_error("key generation failed");
    X509_set_version(cert_, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert_), 1);
    // Validity runs from 3600 seconds before now to 86400 seconds after.
    X509_gmtime_adj(X509_getm_notBefore(cert_), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert_), 86400);
    X509_set_pubkey(cert_, key_);
    X509_NAME* name = X509_get_subject_name(cert_);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1,
                               0);
    X509_set_issuer_name(cert_, name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // Both issuer and subject context are the certificate itself, because it signs itself.
    X509V3_set_ctx(&ctx, cert_, cert_, nullptr, nullptr, 0);
    for (auto [nid, value] :
         {std::pair{NID_subject_alt_name, "IP:127.0.0.1"}, std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
      X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
      X509_add_ext(cert_, ext, -1);
      X509_EXTENSION_free(ext);
    }
    X509_sign(cert_, key_, EVP_sha256());

    ssl_ = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate(ssl_, cert_);
    SSL_CTX_use_PrivateKey(ssl_, key_);

    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // sin_port is left at zero, so the system picks a free port; getsockname reads the chosen port
    // back into addr.
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 8) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      throw std::runtime_error("cannot listen");
    }
    port_ = ntohs(addr.sin_port);
    // The thread starts last, after every member serve uses is set. The destructor must stop and
    // join it before freeing the context, certificate and key.
    thread_ = std::thread([this] { serve(); });
  }

  // serve polls stop_ every 20 ms, so the join waits at most about one poll period plus any
  // connection still being served.
  ~SelfSignedTlsServer() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
    SSL_CTX_free(ssl_);
    X509_free(cert_);
    EVP_PKEY_free(key_);
  }

  std::string url() const { return "https://127.0.0.1:" + std::to_string(port_) + "/"; }

  // Writes the certificate as PEM for the control request and the run-time store variables. This
  // fopen goes through the wrapper above, but recording is still off at this point.
  void write_certificate(const std::filesystem::path& path) const {
    FILE* f = std::fopen(path.c_str(), "w");
    PEM_write_X509(f, cert_);
    std::fclose(f);
  }

 private:
  // Serves one connection at a time: accept, TLS handshake, read up to the blank line that ends
  // the headers, send a fixed 200 reply with body "ok", then close. A failed handshake, such as
  // the client refusing the certificate, goes straight to freeing the SSL and closing the socket.
  void serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      int client = ::accept(fd_, nullptr, nullptr);
      if (client < 0) continue;
      timeval timeout{2, 0};
      ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
      SSL* ssl = SSL_new(ssl_);
      SSL_set_fd(ssl, client);
      if (SSL_accept(ssl) == 1) {
        std::string request;
        char buffer[4096];
        // A read result of zero or less also ends the loop, so a client that closes early, or the
        // 2-second receive timeout, cannot hang the server.
        while (request.find("\r\n\r\n") == std::string::npos) {
          int n = SSL_read(ssl, buffer, sizeof buffer);
          if (n <= 0) break;
          request.append(buffer, static_cast<std::size_t>(n));
        }
        const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
        SSL_write(ssl, answer.data(), static_cast<int>(answer.size()));
        SSL_shutdown(ssl);
      }
      SSL_free(ssl);
      ::close(client);
    }
  }

  EVP_PKEY* key_ = nullptr;
  X509* cert_ = nullptr;
  SSL_CTX* ssl_ = nullptr;
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// libcurl write callback: appends size*count bytes to the std::string given as CURLOPT_WRITEDATA
// and reports all of them taken, because libcurl aborts the transfer on any other count.
std::size_t write_to_string(char* data, std::size_t size, std::size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

TEST(HttpClientTls, TrustsOnlyTheCompiledInRoots) {
  SelfSignedTlsServer server;
  // The process id in the folder name keeps concurrent runs apart.
  const auto dir = std::filesystem::temp_directory_path() / ("tls_roots_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto cert_file = dir / "self-signed.pem";
  server.write_certificate(cert_file);

  // Control: a plain libcurl handle told to trust the certificate talks to the server fine.
  {
    CURL* plain = curl_easy_init();
    std::string body;
    curl_easy_setopt(plain, CURLOPT_URL, server.url().c_str());
    curl_easy_setopt(plain, CURLOPT_CAINFO, cert_file.c_str());
    curl_easy_setopt(plain, CURLOPT_WRITEFUNCTION, &write_to_string);
    curl_easy_setopt(plain, CURLOPT_WRITEDATA, &body);
    ASSERT_EQ(curl_easy_perform(plain), CURLE_OK);
    EXPECT_EQ(body, "ok");
    curl_easy_cleanup(plain);
  }

  // The run-time stores that OpenSSL and curl tools consult all vouch for the server.
  ::setenv("SSL_CERT_FILE", cert_file.c_str(), 1);
  ::setenv("SSL_CERT_DIR", dir.c_str(), 1);
  ::setenv("CURL_CA_BUNDLE", cert_file.c_str(), 1);
  auto client = http_client();
  ASSERT_TRUE(client) << client.error();
  bool saw_head = false;
  // Recording covers only the get call, so files opened by http_client() or by the control handle
  // are not checked.
  recording_opens = true;
  auto result = client->get(
      server.url(), {},
      [&](const HttpResponseHead&) -> Status {
        saw_head = true;
        return {};
      },
      [](std::span<const char>) -> Status { return {}; });
  recording_opens = false;
  // Any path opened during the request that contains "cert" or ends in .pem or .crt counts as a
  // run-time root store.
  for (const auto& path : opened_paths) {
    EXPECT_EQ(path.find("cert"), std::string::npos) << "read a root store at run time: " << path;
    EXPECT_FALSE(path.ends_with(".pem") || path.ends_with(".crt")) << path;
  }
  // The failure must be of kind request and its text must mention the certificate; saw_head
  // staying false shows no response head got through.
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, HttpClient::Failure::request);
  EXPECT_NE(result.error().text.find("certificate"), std::string::npos) << result.error().text;
  EXPECT_FALSE(saw_head);
  // Cleared so that later tests in the same process do not inherit them.
  for (const char* name : {"SSL_CERT_FILE", "SSL_CERT_DIR", "CURL_CA_BUNDLE"}) ::unsetenv(name);
  std::filesystem::remove_all(dir);
}

TEST(HttpClientTls, CompiledInRootsAreAFullPublicSet) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(
      BIO_new_mem_buf(embedded::ca_bundle_pem, static_cast<int>(embedded::ca_bundle_pem_size)), &BIO_free);
  int count = 0;
  // Reads PEM blocks until PEM_read_bio_X509 returns null. Reaching the end of the buffer leaves
  // an entry on OpenSSL's error queue, which ERR_clear_error removes so it cannot show up in a
  // later call.
  while (X509* cert = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) {
    ++count;
    X509_free(cert);
  }
  ERR_clear_error();
  // More than 100 roots tells a broad public set from a bundle of only a few.
  EXPECT_GT(count, 100);
}

}  // namespace
}  // namespace launcher
