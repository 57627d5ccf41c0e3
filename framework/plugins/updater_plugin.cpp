// The updater plugin: check, download, install and download_and_install over
// the self-updater, each running on a thread of its own so that the main loop
// never waits for the network.
#include <atomic>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>

#include "framework/args.h"
#include "framework/plugins/command_plugin.h"
#include "framework/updater/updater.h"
#include "platform/system.h"

namespace launcher::fw {
namespace {

using nlohmann::json;

// Every updater command fails with this text when no transport was supplied.
constexpr const char* NOT_AVAILABLE = "Self-update is not available in this build of the launcher";

// The update a check found; the page names it by its resource id.
class PendingUpdate final : public Resource {
 public:
  explicit PendingUpdate(updater::FeedOffer found) : offer(std::move(found)) {}
  // Destroying the resource also deletes any downloaded package still on disk.
  ~PendingUpdate() override { close(); }
  // Deletion errors are ignored, and resetting the package makes a second close do nothing.
  void close() override {
    std::lock_guard lock(mutex);
    if (package) {
      std::error_code ec;
      std::filesystem::remove(package->path, ec);
      package.reset();
    }
  }

  // The offer stays as the check found it for the life of the resource.
  const updater::FeedOffer offer;
  std::mutex mutex;
  bool busy = false;                        // a download or install runs
  std::optional<updater::Package> package;  // downloaded and verified, not yet installed
};

// Fixed at compile time; the target option, when given, overrides it.
const char* build_target() {
#if defined(_WIN32)
  return "windows";
#elif defined(__APPLE__)
  return "macos";
#else
  return "linux";
#endif
}

const char* build_arch() {
#if defined(__x86_64__) || defined(_M_X64)
  return "x86_64";
#elif defined(__aarch64__) || defined(_M_ARM64)
  return "aarch64";
#elif defined(__i386__) || defined(_M_IX86)
  return "i686";
#else
  return "unknown";
#endif
}

// The channel the page named: {"__channel__": <callback id>}.
Result<std::uint64_t> channel_arg(const json& args, std::string_view command) {
  // For example, {"__channel__": 7} gives 7; a missing key, a non-object or an id that is not an
  // unsigned number fails with the "not a channel" message.
  auto channel = required_arg<json>(args, "onEvent", command);
  if (!channel) return fail(channel.error());
  auto id = channel->find("__channel__");
  if (!channel->is_object() || id == channel->end() || !id->is_number_unsigned()) {
    return fail(fmt::format("invalid args `onEvent` for command `{}`: not a channel", command));
  }
  return id->get<std::uint64_t>();
}

// An empty date or empty notes become null rather than empty text.
json handle_json(std::uint32_t rid, const updater::FeedOffer& offer, const std::string& current_version) {
  return json{{"rid", rid},
              {"currentVersion", current_version},
              {"version", offer.version},
              {"date", offer.date.empty() ? json(nullptr) : json(offer.date)},
              {"body", offer.notes.empty() ? json(nullptr) : json(offer.notes)},
              {"rawJson", offer.raw}};
}

class UpdaterPlugin final : public CommandPlugin {
 public:
  explicit UpdaterPlugin(UpdaterOptions options) : CommandPlugin("updater"), options_(std::move(options)) {
    // Resolved at start-up: once an update has replaced the file, the running process's own link names the old one.
    if (!options_.executable) {
      if (auto running = sys::current_executable_path()) {
        options_.executable = *running;
      } else {
        // Kept for environment_of, so every check and download fails with this text instead of
        // starting.
        executable_unknown_ = "Failed to find the launcher's executable: " + running.error();
      }
    }
    command("check", [this](App& app, PluginCall& call) -> Result<json> {
      if (!options_.transport) return fail(NOT_AVAILABLE);
      auto settings = settings_of(app);
      if (!settings) return fail(settings.error());
      auto environment = environment_of(app);
      if (!environment) return fail(environment.error());
      // exchange returns the old value, so only the process's first check sees first as true; the
      // second check, for example, gets false.
      const bool first = !checked_before_.exchange(true);
      // Everything the job needs is copied into it except the app, which is held by reference.
      auto started = in_background([&app, reply = call.reply, transport = options_.transport, settings = *settings,
                                    environment = *environment, first] {
        // Before this run's first check no download of its own can exist yet.
        if (first) updater::remove_leftover_packages(environment.download_dir);
        auto found = updater::check(*transport, settings, environment);
        if (!found) return reply->reject(found.error());
        // When no newer update exists, the page receives null.
        if (!*found) return reply->resolve("null");
        const auto offer = **found;
        // Each check that finds an update registers a new PendingUpdate under a new id.
        const auto rid = app.resources().add(std::make_shared<PendingUpdate>(offer));
        reply->resolve(handle_json(rid, offer, settings.current_version).dump());
      });
      if (!started) return fail(started.error());
      return answered_later();
    });
    // download fetches and verifies only, install needs an earlier download, and
    // download_and_install does both in one run.
    command("download", [this](App& app, PluginCall& call) { return start(app, call, true, false); });
    command("install", [this](App& app, PluginCall& call) { return start(app, call, false, true); });
    command("download_and_install", [this](App& app, PluginCall& call) { return start(app, call, true, true); });
  }

 private:
  static Result<updater::Settings> settings_of(App& app) {
    const auto& plugins = app.context().plugins;
    auto it = plugins.find("updater");
    // Needs an "updater" object in the plugin settings; missing "endpoints" or "pubkey" become
    // empty values.
    if (it == plugins.end() || !it->second.is_object()) return fail("No update feed is configured");
    updater::Settings settings;
    settings.endpoints = it->second.value("endpoints", std::vector<std::string>{});
    settings.pubkey = it->second.value("pubkey", std::string());
    settings.current_version = app.context().identity.version;
    return settings;
  }

  Result<updater::Environment> environment_of(App& app) const {
    updater::Environment environment;
    environment.target = options_.target.value_or(build_target());
    environment.arch = build_arch();
    // Without a known executable the environment cannot be built, so no check or download starts.
    if (!options_.executable) return fail(executable_unknown_);
    environment.executable = *options_.executable;
    // The download folder is the option when given, otherwise "updates" under the local data
    // folder; the call fails when neither is available.
    if (options_.download_dir) {
      environment.download_dir = *options_.download_dir;
    } else if (auto local = app.local_data_dir()) {
      environment.download_dir = *local / "updates";
    } else {
      return fail(local.error());
    }
    // Each limit falls back to the updater's default when its option is unset.
    environment.max_package_bytes = options_.max_package_bytes.value_or(updater::MAX_PACKAGE_BYTES);
    environment.feed_deadline = options_.feed_deadline.value_or(updater::FEED_DEADLINE);
    environment.package_deadline_base = options_.package_deadline_base.value_or(updater::PACKAGE_DEADLINE_BASE);
    environment.package_min_bytes_per_second =
        options_.package_min_bytes_per_second.value_or(updater::PACKAGE_MIN_BYTES_PER_SECOND);
    return environment;
  }

  // A thread that cannot be started is reported as a failed status instead of an exception.
  static Status in_background(std::function<void()> job) {
    try {
      std::thread(std::move(job)).detach();
      return {};
    } catch (const std::system_error& error) {
      return fail(std::string("Failed to start the updater's thread: ") + error.what());
    }
  }

  // Arguments, resource, settings and environment are all checked before the update is claimed, so
  // a call that fails there leaves the update untouched.
  Result<json> start(App& app, PluginCall& call, bool fetch, bool put_in_place) {
    if (!options_.transport) return fail(NOT_AVAILABLE);
    auto rid = required_arg<std::uint32_t>(call.args, "rid", call.command);
    if (!rid) return fail(rid.error());
    std::optional<std::uint64_t> channel;
    // A channel is required only when something is downloaded, because progress events go there.
    if (fetch) {
      auto id = channel_arg(call.args, call.command);
      if (!id) return fail(id.error());
      channel = *id;
    }
    auto update = app.resources().get_as<PendingUpdate>(*rid);
    if (!update) return fail(fmt::format("No update with resource id {}", *rid));
    auto settings = settings_of(app);
    if (!settings) return fail(settings.error());
    auto environment = environment_of(app);
    if (!environment) return fail(environment.error());
    {
      // The busy flag lets only one run use an update at a time: a second download started while
      // the first runs fails at once.
      std::lock_guard lock(update->mutex);
      if (update->busy) return fail("This update is already being downloaded or installed");
      if (!fetch && !update->package) return fail("The update has not been downloaded yet");
      update->busy = true;
    }
    auto started = in_background([&app, reply = call.reply, transport = options_.transport, update,
                                  settings = *settings, environment = *environment, channel, fetch, put_in_place] {
      auto outcome = run(app, *transport, *update, settings, environment, channel, fetch, put_in_place);
      {
        // Cleared before the answer, so the page may start another run as soon as it hears back.
        std::lock_guard lock(update->mutex);
        update->busy = false;
      }
      if (!outcome) return reply->reject(outcome.error());
      if (put_in_place && environment.target == "windows") {
        // The installer runs now: the launcher ends, and the call is never answered.
        app.backend().run_on_main([&app] { app.exit(0); });
        return;
      }
      reply->resolve("null");
    });
    // The claim is released when no thread could be started.
    if (!started) {
      std::lock_guard lock(update->mutex);
      update->busy = false;
      return fail(started.error());
    }
    return answered_later();
  }

  static Status run(App& app, updater::Transport& transport, PendingUpdate& update, const updater::Settings& settings,
                    const updater::Environment& environment, std::optional<std::uint64_t> channel, bool fetch,
                    bool put_in_place) {
    updater::Package package;
    if (fetch) {
      // Progress events are sent to the page's channel callback as JSON text.
      const auto send = [&app, id = *channel](const json& message) { app.outbox().callback(id, message.dump()); };
      const updater::DownloadEvents events{
          [&](std::optional<std::uint64_t> length) {
            // Started carries the content length, or null when it is unknown.
            send({{"event", "Started"}, {"data", {{"contentLength", length ? json(*length) : json(nullptr)}}}});
          },
          [&](std::size_t chunk) {
            send({{"event", "Progress"}, {"data", {{"chunkLength", chunk}}}});
          },
          [&] {
            send({{"event", "Finished"}});
          }};
      auto downloaded = updater::download(transport, update.offer, environment, events);
      if (!downloaded) return fail(downloaded.error());
      // Nothing is kept or installed before the signature holds.
      if (auto verified = updater::verify(downloaded->path, update.offer, settings, environment); !verified) {
        return fail(verified.error());
      }
      package = *downloaded;
      std::lock_guard lock(update.mutex);
      // An older package at a different path is deleted, so only the newest download stays on
      // disk.
      if (update.package && update.package->path != package.path) {
        std::error_code ec;
        std::filesystem::remove(update.package->path, ec);
      }
      update.package = package;
    } else {
      // start has already checked that a package exists before this branch runs.
      std::lock_guard lock(update.mutex);
      package = *update.package;
    }
    // A download alone stops here and keeps the verified package for a later install.
    if (!put_in_place) return {};
    auto installed = updater::install(package.path, environment);
    if (environment.target != "windows" || !installed) {
      std::lock_guard lock(update.mutex);
      update.package.reset();  // install has used or removed it; only a started installer still reads it
    }
    return installed;
  }

  UpdaterOptions options_;
  // Empty unless finding the executable failed at start-up.
  std::string executable_unknown_;
  // Set by the first check, so later checks skip removing leftover packages.
  std::atomic<bool> checked_before_{false};
};

}  // namespace

std::unique_ptr<Plugin> updater_plugin(UpdaterOptions options) {
  return std::make_unique<UpdaterPlugin>(std::move(options));
}

}  // namespace launcher::fw
