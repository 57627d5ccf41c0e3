#pragma once
// The commands that bring the client directory up to date.
#include <memory>

#include "base/app_handle.h"
#include "base/result.h"

namespace launcher {

Status start_download(const std::shared_ptr<AppHandle>& app);
Status repair_client(const std::shared_ptr<AppHandle>& app);
Status apply_update(const std::shared_ptr<AppHandle>& app);

// The road of start_download from the download base to the outcome; the
// caller holds update_run_lock().
Status update_client_locked(const std::shared_ptr<AppHandle>& app);

}  // namespace launcher
