#include "net/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <mutex>
#include <string_view>

namespace launcher::embedded {
extern const unsigned char ca_bundle_pem[];
extern const std::size_t ca_bundle_pem_size;
}  // namespace launcher::embedded

namespace launcher {

namespace {

constexpr const char* BUILD_FAILED = "Failed to create HTTP client";

std::atomic<long> connect_timeout_seconds{30};
// A transfer that receives no byte for this long fails; a server that stalls must not hold a command forever.
std::atomic<long> stall_timeout_seconds{60};
std::atomic<int> forced_build_failures{0};
std::atomic<int> build_attempt_count{0};

// Owners of libcurl's objects, so that no way out of a function leaks one.
struct EasyCleanup {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using EasyHandle = std::unique_ptr<CURL, EasyCleanup>;

struct HeaderListFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, HeaderListFree>;

struct UrlCleanup {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

struct CurlFree {
  void operator()(char* text) const { curl_free(text); }
};
using CurlText = std::unique_ptr<char, CurlFree>;

// Appends a line; a list that cannot grow is kept whole and the failure told.
bool append_header(HeaderList& list, const std::string& line) {
  curl_slist* grown = curl_slist_append(list.get(), line.c_str());
  if (grown == nullptr) return false;
  (void)list.release();
  list.reset(grown);
  return true;
}

bool iequals_prefix(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
         });
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

std::string to_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// First non-empty variable of the two spellings; lower case wins, as with other HTTP tools.
std::optional<std::string> env_either(const char* lower, const char* upper) {
  for (const char* name : {lower, upper}) {
    if (const char* value = std::getenv(name); value != nullptr && *value != '\0') return std::string(value);
  }
  return std::nullopt;
}

// libcurl reads only some of these variables itself, so the proxy is chosen here for every request.
struct ProxyChoice {
  std::string proxy;  // empty: no proxy
  std::optional<std::string> no_proxy;
};

ProxyChoice proxy_for(std::string_view url) {
  ProxyChoice choice;
  std::optional<std::string> found;
  if (iequals_prefix(url, "https://")) {
    found = env_either("https_proxy", "HTTPS_PROXY");
  } else if (iequals_prefix(url, "http://")) {
    found = env_either("http_proxy", "HTTP_PROXY");
  }
  if (!found) found = env_either("all_proxy", "ALL_PROXY");
  if (found) choice.proxy = *found;
  choice.no_proxy = env_either("no_proxy", "NO_PROXY");
  return choice;
}

// scheme://host:port of a URL, the key of its idle connections; empty when libcurl cannot parse it.
std::string pool_key(const char* url) {
  std::unique_ptr<CURLU, UrlCleanup> parsed(curl_url());
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url, 0) != CURLUE_OK) return {};
  auto part = [&](CURLUPart which, unsigned flags) {
    char* text = nullptr;
    CURLUcode code = curl_url_get(parsed.get(), which, &text, flags);
    CurlText owned(text);
    return code == CURLUE_OK && owned ? std::optional<std::string>(owned.get()) : std::nullopt;
  };
  auto scheme = part(CURLUPART_SCHEME, 0);
  auto host = part(CURLUPART_HOST, 0);
  auto port = part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!scheme || !host || !port) return {};
  return to_lower(*scheme) + "://" + to_lower(*host) + ":" + *port;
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

const char* reason_phrase(long status) {
  // The standard phrases of the IANA HTTP status code registry.
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 103: return "Early Hints";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non-Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Content Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Content";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 425: return "Too Early";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return nullptr;
  }
}

}  // namespace

// Connections live in the easy handles: each idle handle keeps at most one open connection, and idle
// handles wait in a pool per scheme, host and port. A request takes an idle handle of its host (reusing
// its connection) or a new one, and gives it back afterwards. libcurl does not support one connection
// cache shared by concurrent threads, so only the DNS cache and TLS sessions are shared between handles.
struct HttpClient::Impl {
  CURLSH* share = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> share_locks;
  std::mutex pool_mutex;
  std::map<std::string, std::vector<EasyHandle>> idle;

  Impl() = default;
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;
  ~Impl() {
    idle.clear();  // the handles go before the share they use
    if (share != nullptr) curl_share_cleanup(share);
  }

  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<Impl*>(self)->share_locks[static_cast<std::size_t>(data)].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* self) {
    static_cast<Impl*>(self)->share_locks[static_cast<std::size_t>(data)].unlock();
  }

  EasyHandle take(const std::string& key) {
    if (!key.empty()) {
      std::lock_guard guard(pool_mutex);
      if (auto found = idle.find(key); found != idle.end() && !found->second.empty()) {
        EasyHandle handle = std::move(found->second.back());
        found->second.pop_back();
        return handle;
      }
    }
    return EasyHandle(curl_easy_init());
  }

  void give_back(EasyHandle handle, const std::string& key) {
    if (key.empty()) return;  // closes its connection
    std::lock_guard guard(pool_mutex);
    auto& handles = idle[key];
    if (handles.size() < static_cast<std::size_t>(MAX_IDLE_PER_HOST)) handles.push_back(std::move(handle));
  }
};

namespace {

std::shared_ptr<HttpClient::Impl> build_client() {
  build_attempt_count.fetch_add(1);
  if (int left = forced_build_failures.load(); left > 0 && forced_build_failures.compare_exchange_strong(left, left - 1)) {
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

std::expected<void, HttpClient::Failure> HttpClient::get(
    const std::string& url, const std::vector<HttpHeader>& headers,
    const std::function<Status(const HttpResponseHead&)>& on_head,
    const std::function<Status(std::span<const char>)>& on_chunk, std::chrono::milliseconds deadline) const {
  EasyHandle owned = impl_->take(pool_key(url.c_str()));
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
  const ProxyChoice proxy = proxy_for(url);
  curl_blob roots{const_cast<unsigned char*>(embedded::ca_bundle_pem), embedded::ca_bundle_pem_size,
                  CURL_BLOB_NOCOPY};

  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_SHARE, impl_->share);
  curl_easy_setopt(handle, CURLOPT_MAXCONNECTS, 1L);
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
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
  if (char* effective = nullptr; curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective) {
    final_key = pool_key(effective);
  }
  if (code == CURLE_OK && !transfer.head_delivered) {
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &transfer.status);
    impl_->give_back(std::move(owned), final_key);
    transfer.deliver_head();
  } else {
    impl_->give_back(std::move(owned), transfer.exception_text ? std::string() : final_key);
  }

  if (transfer.exception_text) {
    return std::unexpected(Failure{transfer.head_delivered ? Failure::stream : Failure::request,
                                   url + ": " + *transfer.exception_text});
  }
  if (transfer.callback_error) return std::unexpected(Failure{Failure::callback, *transfer.callback_error});
  if (code != CURLE_OK) {
    std::string reason = trim(error_text).empty() ? curl_easy_strerror(code) : std::string(trim(error_text));
    return std::unexpected(Failure{transfer.head_delivered ? Failure::stream : Failure::request, url + ": " + reason});
  }
  return {};
}

std::string status_text(long status) {
  const char* phrase = reason_phrase(status);
  std::string code = std::to_string(status);
  return code + " " + (phrase != nullptr ? phrase : "<unknown status code>");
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
