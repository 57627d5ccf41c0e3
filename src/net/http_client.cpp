#include "net/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "net/ascii_text.h"
#include "net/handle_pool.h"
#include "net/proxy_choice.h"

namespace launcher::embedded {
extern const unsigned char ca_bundle_pem[];
extern const std::size_t ca_bundle_pem_size;
}  // namespace launcher::embedded

namespace launcher {

namespace {

using net::iequals_prefix;
using net::to_lower;
using net::trim;

constexpr const char* BUILD_FAILED = "Failed to create HTTP client";

std::atomic<long> connect_timeout_seconds{30};
// A transfer that receives no byte for this long fails; a server that stalls must not hold a command forever.
std::atomic<long> stall_timeout_seconds{60};
std::atomic<int> forced_build_failures{0};
std::atomic<int> build_attempt_count{0};

// Owns the request's header list, so that no way out of get() leaks it.
struct HeaderListFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, HeaderListFree>;

// Appends a line; a list that cannot grow is kept whole and the failure told.
bool append_header(HeaderList& list, const std::string& line) {
  curl_slist* grown = curl_slist_append(list.get(), line.c_str());
  if (grown == nullptr) return false;
  (void)list.release();
  list.reset(grown);
  return true;
}

// State of one GET while libcurl runs it.
struct Transfer {
  Transfer(const std::function<Status(const HttpResponseHead&)>& head_callback,
           const std::function<Status(std::span<const char>)>& chunk_callback)
      : on_head(head_callback), on_chunk(chunk_callback) {}
  const std::function<Status(const HttpResponseHead&)>& on_head;
  const std::function<Status(std::span<const char>)>& on_chunk;
  bool head_delivered = false;
  std::optional<std::string> callback_error;
  std::optional<std::string> exception_text;  // what a callback threw
  // The head being read; a redirect or an interim (1xx) head is followed by another one.
  long status = 0;
  bool has_location = false;
  bool chunked = false;
  std::optional<std::uint64_t> content_length;

  bool deliver_head() {
    head_delivered = true;
    HttpResponseHead head{status, chunked ? std::nullopt : content_length};
    if (auto done = on_head(head); !done) {
      callback_error = done.error();
      return false;
    }
    return true;
  }
};

// libcurl calls the two functions below from C frames: nothing may unwind
// through them, so each catches at its edge and stops the transfer instead.
std::size_t read_header_line(Transfer& t, char* data, std::size_t size, std::size_t count) {
  const std::size_t length = size * count;
  std::string_view line(data, length);
  if (iequals_prefix(line, "HTTP/")) {
    t.status = 0;
    t.has_location = false;
    t.chunked = false;
    t.content_length.reset();
    auto space = line.find(' ');
    if (space != std::string_view::npos) {
      auto code = line.substr(space + 1, 3);
      std::from_chars(code.data(), code.data() + code.size(), t.status);
    }
  } else if (trim(line).empty()) {
    const bool interim = t.status / 100 == 1;
    // Only the redirect codes are followed; libcurl would also follow a 300,
    // 304, 305 or 306 that carries a Location, so the head is delivered (and
    // refused) before it can.
    const bool redirect = t.status == 301 || t.status == 302 || t.status == 303 || t.status == 307 || t.status == 308;
    const bool followed = redirect && t.has_location;
    if (!interim && !followed && !t.head_delivered && !t.deliver_head()) return 0;
  } else if (iequals_prefix(line, "content-length:")) {
    auto value = trim(line.substr(15));
    std::uint64_t n = 0;
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
    if (ec == std::errc() && end == value.data() + value.size() && !value.empty()) {
      t.content_length = n;
    } else {
      t.content_length.reset();
    }
  } else if (iequals_prefix(line, "location:")) {
    t.has_location = !trim(line.substr(9)).empty();
  } else if (iequals_prefix(line, "transfer-encoding:")) {
    t.chunked = to_lower(line).find("chunked") != std::string::npos;
  }
  return length;
}

std::size_t read_body_bytes(Transfer& t, char* data, std::size_t size, std::size_t count) {
  const std::size_t length = size * count;
  if (length == 0) return 0;
  if (!t.head_delivered && !t.deliver_head()) return 0;
  if (auto done = t.on_chunk(std::span<const char>(data, length)); !done) {
    t.callback_error = done.error();
    return 0;
  }
  return length;
}

template <std::size_t (*Read)(Transfer&, char*, std::size_t, std::size_t)>
std::size_t caught_at_the_edge(char* data, std::size_t size, std::size_t count, void* user) noexcept {
  auto& t = *static_cast<Transfer*>(user);
  try {
    return Read(t, data, size, count);
  } catch (const std::exception& e) {
    t.exception_text = e.what();
  } catch (...) {
    t.exception_text = "unknown exception";
  }
  return 0;  // stops the transfer
}

}  // namespace

// The pool keeps the connections, one in each idle handle; only the DNS cache and TLS sessions are shared
// between handles, through the share.
struct HttpClient::Impl {
  CURLSH* share = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> share_locks;
  net::IdleHandlePool pool{static_cast<std::size_t>(MAX_IDLE_PER_HOST)};

  Impl() = default;
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;
  ~Impl() {
    pool.clear();  // the handles go before the share they use
    if (share != nullptr) curl_share_cleanup(share);
  }

  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<Impl*>(self)->share_locks[static_cast<std::size_t>(data)].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* self) {
    static_cast<Impl*>(self)->share_locks[static_cast<std::size_t>(data)].unlock();
  }
};

namespace {

std::shared_ptr<HttpClient::Impl> build_client() {
  build_attempt_count.fetch_add(1);
  if (int left = forced_build_failures.load();
      left > 0 && forced_build_failures.compare_exchange_strong(left, left - 1)) {
    return nullptr;
  }
  if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return nullptr;
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  if (info == nullptr || (info->features & CURL_VERSION_SSL) == 0) return nullptr;
  auto impl = std::make_shared<HttpClient::Impl>();
  impl->share = curl_share_init();
  if (impl->share == nullptr) return nullptr;
  if (curl_share_setopt(impl->share, CURLSHOPT_LOCKFUNC, &HttpClient::Impl::lock) != CURLSHE_OK ||
      curl_share_setopt(impl->share, CURLSHOPT_UNLOCKFUNC, &HttpClient::Impl::unlock) != CURLSHE_OK ||
      curl_share_setopt(impl->share, CURLSHOPT_USERDATA, impl.get()) != CURLSHE_OK ||
      curl_share_setopt(impl->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) != CURLSHE_OK ||
      curl_share_setopt(impl->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) != CURLSHE_OK) {
    return nullptr;
  }
  return impl;
}

}  // namespace

Result<HttpClient> http_client() {
  static std::mutex build_mutex;
  // Never destroyed: requests may still run on other threads while the process ends.
  static auto* built = new std::shared_ptr<HttpClient::Impl>();
  std::lock_guard guard(build_mutex);
  if (!*built) *built = build_client();
  if (!*built) return fail(BUILD_FAILED);
  return HttpClient(*built);
}

std::expected<void, HttpClient::Failure> HttpClient::get(const std::string& url, const std::vector<HttpHeader>& headers,
                                                         const std::function<Status(const HttpResponseHead&)>& on_head,
                                                         const std::function<Status(std::span<const char>)>& on_chunk,
                                                         std::chrono::milliseconds deadline, Schemes schemes) const {
  net::EasyHandle owned = impl_->pool.take(net::pool_key(url.c_str()));
  if (!owned) return std::unexpected(Failure{Failure::request, url + ": out of memory"});
  CURL* handle = owned.get();
  curl_easy_reset(handle);

  HeaderList header_list;
  bool listed = true;
  for (const auto& header : headers) listed = listed && append_header(header_list, header.name + ": " + header.value);
  // A header without a value removes it: no user-agent is sent, whatever the defaults.
  listed = listed && append_header(header_list, "User-Agent:");
  if (!listed) return std::unexpected(Failure{Failure::request, url + ": out of memory"});

  Transfer transfer{on_head, on_chunk};
  char error_text[CURL_ERROR_SIZE] = {};
  const net::ProxyChoice proxy = net::choose_proxy(url, net::process_environment);
  curl_blob roots{const_cast<unsigned char*>(embedded::ca_bundle_pem), embedded::ca_bundle_pem_size, CURL_BLOB_NOCOPY};

  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_SHARE, impl_->share);
  curl_easy_setopt(handle, CURLOPT_MAXCONNECTS, 1L);
  const char* allowed = schemes == Schemes::https_only ? "https" : "http,https";
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, allowed);
  curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, allowed);
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 10L);
  // Only the compiled-in roots: no CA file or directory is read at run time.
  curl_easy_setopt(handle, CURLOPT_CAINFO, nullptr);
  curl_easy_setopt(handle, CURLOPT_CAPATH, nullptr);
  curl_easy_setopt(handle, CURLOPT_CAINFO_BLOB, &roots);
  curl_easy_setopt(handle, CURLOPT_PROXY_CAINFO, nullptr);
  curl_easy_setopt(handle, CURLOPT_PROXY_CAPATH, nullptr);
  curl_easy_setopt(handle, CURLOPT_PROXY_CAINFO_BLOB, &roots);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(handle, CURLOPT_PROXY, proxy.proxy.c_str());  // "" turns libcurl's own lookup off
  curl_easy_setopt(handle, CURLOPT_NOPROXY, proxy.no_proxy ? proxy.no_proxy->c_str() : nullptr);
  curl_easy_setopt(handle, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, connect_timeout_seconds.load());
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, stall_timeout_seconds.load());
  curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<std::int64_t>(deadline.count(), 0)));
  curl_easy_setopt(handle, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, header_list.get());
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &caught_at_the_edge<&read_header_line>);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &caught_at_the_edge<&read_body_bytes>);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);

  CURLcode code = curl_easy_perform(handle);
  // The handle must not point at this call's stack once it is back in the pool.
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, nullptr);
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, nullptr);
  std::string final_key;
  if (char* effective = nullptr;
      curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective) {
    final_key = net::pool_key(effective);
  }
  if (code == CURLE_OK && !transfer.head_delivered) {
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &transfer.status);
    impl_->pool.give_back(std::move(owned), final_key);
    transfer.deliver_head();
  } else {
    impl_->pool.give_back(std::move(owned), transfer.exception_text ? std::string() : final_key);
  }

  if (transfer.exception_text) {
    return std::unexpected(
        Failure{transfer.head_delivered ? Failure::stream : Failure::request, url + ": " + *transfer.exception_text});
  }
  if (transfer.callback_error) return std::unexpected(Failure{Failure::callback, *transfer.callback_error});
  if (code != CURLE_OK) {
    std::string reason = trim(error_text).empty() ? curl_easy_strerror(code) : std::string(trim(error_text));
    if (code == CURLE_UNSUPPORTED_PROTOCOL && schemes == Schemes::https_only) {
      reason = "a redirect leads away from https, which is refused";
    }
    return std::unexpected(Failure{transfer.head_delivered ? Failure::stream : Failure::request, url + ": " + reason});
  }
  return {};
}

namespace http_testing {

void set_timeouts(std::chrono::seconds connect, std::chrono::seconds stall) {
  connect_timeout_seconds = static_cast<long>(connect.count());
  stall_timeout_seconds = static_cast<long>(stall.count());
}

void fail_next_builds(int count) { forced_build_failures = count; }

int build_attempts() { return build_attempt_count.load(); }

}  // namespace http_testing

}  // namespace launcher
