#include <fmt/ranges.h>

#include <functional>
#include <mutex>
#include <string>
#include <type_traits>
#include <variant>

#include "commands/download/staged_update.h"
#include "commands/download/update_commands.h"
#include "commands/game/game_running.h"
#include "config/launcher_config.h"
#include "config/locations.h"
#include "downloader/engine/download_engine.h"
#include "downloader/engine/phase_log.h"
#include "downloader/inventory/file_inventory.h"
#include "downloader/manifest/fetch_manifest.h"
#include "net/http_client.h"

namespace launcher {

namespace {

std::string joined(const std::vector<std::string>& texts) {
  if (texts.empty()) return "Download failed";
  return fmt::format("{}", fmt::join(texts, "; "));
}

}  // namespace

Status update_client_locked(const std::shared_ptr<AppHandle>& app) {
  auto base = get_cdn_url();
  if (!base) return fail(base.error());
  auto client = http_client();
  if (!client) return fail(client.error());
  auto client_dir = game_dir();
  if (!client_dir) return fail(client_dir.error());
  PhaseTimer fetch_timer("manifest");
  auto manifest = fetch_manifest(*client, *base);
  fetch_timer.stop();
  if (!manifest) return fail(manifest.error());

  PhaseTimer scan_timer("scan");
  FileMap local = scan_files(*client_dir);
  scan_timer.stop();
  // Asked by the engine once it has found the client out of date.
  const auto stage_only = [] { return is_game_running(); };
  // Run by the engine once it has checked everything that can refuse the manifest.
  const auto remove_unlisted = [&](const Manifest& m) { remove_unlisted_files(*client_dir, m.files); };

  DownloadOutcome result = download_and_extract(app, *client, *base, *client_dir, std::move(*manifest),
                                                std::move(local), stage_only, remove_unlisted);
  return std::visit(
      [&](auto& value) -> Status {
        using V = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<V, outcome::Staged>) {
          store_staged_update(*app, std::move(value.update));
        } else if constexpr (std::is_same_v<V, outcome::Completed> || std::is_same_v<V, outcome::UpToDate>) {
          // The client is current: an update staged earlier is withdrawn or
          // superseded, and an install removed its archive besides.
          discard_staged_update();
        } else if constexpr (std::is_same_v<V, outcome::Failed>) {
          // A failed install may have replaced and removed the staged archive.
          discard_staged_update_without_archive();
          return fail(joined(value.errors));
        }
        return {};
      },
      result);
}

Status start_download(const std::shared_ptr<AppHandle>& app) {
  std::lock_guard run(update_run_lock());
  return update_client_locked(app);
}

}  // namespace launcher
