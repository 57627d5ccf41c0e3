#pragma once
// The self-updater's network access, on the core's shared HTTP client (its
// compiled-in roots, certificate and host checks, proxies), over https only.
#include <memory>

#include "framework/updater/transport.h"

namespace launcher {

std::shared_ptr<fw::updater::Transport> shared_client_update_transport();

}  // namespace launcher
