/*
 * Keeps idle libcurl easy handles keyed by scheme, host and port, all under one mutex, and hands
 * them out for reuse. pool_key builds the key with libcurl's URL API. take returns the most
 * recently returned handle for a key, or a new one, and give_back keeps a handle only while its
 * key is below the limit.
 */
#include "net/handle_pool.h"

#include <optional>

#include "net/ascii_text.h"

namespace launcher::net {

namespace {

struct UrlCleanup {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

struct CurlFree {
  void operator()(char* text) const { curl_free(text); }
};
using CurlText = std::unique_ptr<char, CurlFree>;

}  // namespace

std::string pool_key(const char* url) {
  std::unique_ptr<CURLU, UrlCleanup> parsed(curl_url());
  // Any parse failure gives the empty key, which take and give_back treat as "do not pool".
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url, 0) != CURLUE_OK) return {};
  auto part = [&](CURLUPart which, unsigned flags) {
    char* text = nullptr;
    CURLUcode code = curl_url_get(parsed.get(), which, &text, flags);
    // The text is freed even when the call fails, and a null text counts as absent.
    CurlText owned(text);
    return code == CURLUE_OK && owned ? std::optional<std::string>(owned.get()) : std::nullopt;
  };
  auto scheme = part(CURLUPART_SCHEME, 0);
  auto host = part(CURLUPART_HOST, 0);
  auto port = part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!scheme || !host || !port) return {};
  return to_lower(*scheme) + "://" + to_lower(*host) + ":" + *port;
}

EasyHandle IdleHandlePool::take(const std::string& key) {
  if (!key.empty()) {
    std::lock_guard guard(mutex_);
    if (auto found = idle_.find(key); found != idle_.end() && !found->second.empty()) {
      // Handles come off the back, so the most recently returned one is reused first.
      EasyHandle handle = std::move(found->second.back());
      found->second.pop_back();
      return handle;
    }
  }
  // curl_easy_init can return null; the caller checks for it.
  return EasyHandle(curl_easy_init());
}

void IdleHandlePool::give_back(EasyHandle handle, const std::string& key) {
  if (key.empty()) return;
  std::lock_guard guard(mutex_);
  auto& handles = idle_[key];
  // A handle over the limit is destroyed, with its connection, when this function returns.
  if (handles.size() < max_idle_per_key_) handles.push_back(std::move(handle));
}

void IdleHandlePool::clear() {
  std::lock_guard guard(mutex_);
  idle_.clear();
}

}  // namespace launcher::net
