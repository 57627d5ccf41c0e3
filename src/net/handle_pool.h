#pragma once
// Idle easy handles, each keeping its one open connection, waiting per scheme, host and port for the next
// request there. libcurl cannot share one connection cache between transfers that run at the same time, so the
// connections are pooled through the handles that hold them.
#include <curl/curl.h>

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace launcher::net {

struct EasyCleanup {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using EasyHandle = std::unique_ptr<CURL, EasyCleanup>;

// scheme://host:port of a URL, in lower case and with the scheme's default port filled in: the key of its idle
// connections. Empty when libcurl cannot parse the URL.
std::string pool_key(const char* url);

class IdleHandlePool {
 public:
  explicit IdleHandlePool(std::size_t max_idle_per_key) : max_idle_per_key_(max_idle_per_key) {}

  // An idle handle of key (its connection reused), else a new one; null when none can be made.
  EasyHandle take(const std::string& key);

  // Keeps the handle for the next request to key while fewer than the limit wait there; otherwise, and for an
  // empty key, the handle is dropped with its connection.
  void give_back(EasyHandle handle, const std::string& key);

  // Drops every idle handle; the owner does so before it cleans up what the handles share.
  void clear();

 private:
  const std::size_t max_idle_per_key_;
  std::mutex mutex_;
  std::map<std::string, std::vector<EasyHandle>> idle_;
};

}  // namespace launcher::net
