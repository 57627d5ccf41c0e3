// The application's construction and lifetime, the same on every backend.
#include <memory>

#include "framework/app.h"
#include "framework/backend.h"
#include "framework/window_setup.h"

namespace launcher::fw {

Result<int> run_application(Builder builder, AppContext context) {
  // Both kept to the end of the process: command tasks that still run when the
  // loop ends may hold the application's events, and the process ends next.
  static Backend* const backend = make_backend().release();
  if (auto ready = backend->init(); !ready) return fail(ready.error());
  auto* app = new App(std::move(builder), std::move(context), *backend);
  auto setup = window_setup(*app);
  if (!setup) return fail(setup.error());
  if (auto opened = backend->open_window(*setup, *app); !opened) return fail(opened.error());
  app->start();
  const int status = backend->run_main_loop();
  app->shutdown();
  return status;
}

}  // namespace launcher::fw
