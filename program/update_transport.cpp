/*
 * Gives the self-updater its HTTP access through the core's shared client. Each get obtains the
 * client and passes the response head (status and content length) and then the body chunks to the
 * updater's callbacks. Client errors are turned into failure texts. Only https URLs are requested.
 */
#include "program/update_transport.h"

#include "net/http_client.h"

namespace launcher {
namespace {

class SharedClientTransport final : public fw::updater::Transport {
 public:
  fw::updater::Step get(const std::string& url, std::chrono::milliseconds deadline,
                        const std::function<fw::updater::Step(const fw::updater::ResponseHead&)>& on_head,
                        const std::function<fw::updater::Step(std::span<const char>)>& on_chunk) override {
    auto client = http_client();
    // When no client can be had, the step fails before any request is made.
    if (!client) return fail(client.error());
    auto done = client->get(
        url, {},
        [&](const HttpResponseHead& head) {
          // Only status and content length are carried over into the updater's head type.
          return on_head({head.status, head.content_length});
        },
        on_chunk, deadline, HttpClient::Schemes::https_only);
    if (!done) return fail(done.error().text);
    return {};
  }
};

}  // namespace

std::shared_ptr<fw::updater::Transport> shared_client_update_transport() {
  return std::make_shared<SharedClientTransport>();
}

}  // namespace launcher
