/*
 * Starts the launcher. It loads the embedded configuration first, then registers the plugins and
 * the core command handler on a builder. It builds the application context on a thread with a
 * large stack, then runs the application and exits with the status the run returns. A context that
 * cannot be built, or a run that fails, ends the process through fatal.
 */
#include "program/run.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>

#include "app_context/app_context.h"
#include "base/fatal.h"
#include "config/launcher_config.h"
#include "framework/app.h"
#include "platform/system.h"
#include "program/core_commands.h"
#include "program/update_transport.h"
#if LAUNCHER_TEST_HOOK
#include "framework/test_hook.h"
#endif

namespace launcher {
namespace {

// 8 MiB; the fatal message in create_context names this size in its text, so change both together.
inline constexpr std::size_t CONTEXT_THREAD_STACK_SIZE = 8 * 1024 * 1024;

// Builds the application context on a thread with a large stack: the context
// is one big compiled-in record.
ctx::AppContext create_context(ctx::AssetTable assets) {
  std::optional<ctx::AppContext> context;
  std::string failure;
  // Exceptions are caught inside the thread and kept as text in failure, so the calling thread can
  // report them through fatal.
  auto started = sys::run_on_thread_with_stack(CONTEXT_THREAD_STACK_SIZE, "gen-app-context", [&] {
    try {
      context.emplace(ctx::generated_context(std::move(assets)));
    } catch (const std::exception& error) {
      failure = error.what();
    } catch (...) {
      failure = "unknown error";
    }
  });
  if (!started) fatal("unable to create thread with 8MiB stack: " + started.error());
  // context stays empty only when generation threw; failure then holds what it threw.
  if (!context) fatal("the generated application context failed during its creation: " + failure);
  return std::move(*context);
}

}  // namespace

void run() {
  // The configuration must be loaded before get_config_value reads API_URL below.
  init_config(embedded_launcher_config());

  auto builder = fw::Builder::with_defaults();
  builder.plugin(fw::opener_plugin());
  builder.plugin(fw::updater_plugin({.transport = shared_client_update_transport()}));
  builder.plugin(fw::store_plugin());
  builder.plugin(fw::process_plugin());
  builder.plugin(fw::dialog_plugin());
  builder.invoke_handler(core_command_handler());
  // The page reads the news list from API_URL's origin.
  if (auto api = get_config_value("API_URL"); api && api->is_string()) {
    builder.allow_cross_origin_reads(api->get<std::string>());
  }
#if LAUNCHER_TEST_HOOK
  builder.plugin(fw::test_hook_plugin());
#endif

  ctx::AppContext context = create_context(ctx::embedded_asset_table());

  auto status = fw::run_application(std::move(builder), std::move(context));
  if (!status) fatal("error while running the application: " + status.error());
  // Command tasks still running are not awaited.
  std::fflush(nullptr);
  std::_Exit(*status);
}

}  // namespace launcher
