// The window every backend opens, and the answers the framework gives the web
// view, settled without a toolkit.
#include <gtest/gtest.h>

#include <cstdlib>

#include "fake_backend.h"
#include "framework/app.h"
#include "framework/window_setup.h"
#include "temp_dir.h"
#include "user_folders.h"

namespace launcher::fw {
namespace {

// Fixture with per-test user folders from UserFolders and a fake backend, so the window is checked
// without a toolkit.
class Window : public ::testing::Test {
 protected:
  // Each call builds a new App and destroys the previous one, so a reference returned earlier goes
  // stale. The one cross-origin URL admitted here is what cross_origin_patterns reports.
  App& app(std::vector<AppWindowConfig> windows) {
    AppContext context;
    context.identity.identifier = folders.identifier();
    context.app_windows = std::move(windows);
    auto builder = Builder::with_defaults();
    builder.allow_cross_origin_reads("https://api.brenvik.net/news");
    app_ = std::make_unique<App>(std::move(builder), std::move(context), backend);
    return *app_;
  }

  testing::UserFolders folders;
  testing::FakeBackend backend;
  std::unique_ptr<App> app_;
};

TEST_F(Window, TheFrameworkFillsWhatTheConfigurationLeavesOut) {
  struct Case {
    const char* what;
    std::vector<AppWindowConfig> windows;
    const char* label;
    const char* start_url;
    bool devtools;
  };
  AppWindowConfig named;
  named.label = "side";
  named.url = "settings.html";
  named.devtools = true;
  const Case cases[] = {
      {"no window configured", {}, "main", "brenvik://localhost/index.html", false},
      {"a window with nothing set", {AppWindowConfig{}}, "main", "brenvik://localhost/index.html", false},
      {"a window with its own label, page and inspector", {named}, "side", "brenvik://localhost/settings.html", true},
  };
  for (const auto& c : cases) {
    // Each case replaces the App, so the checks below look at the App just built.
    auto setup = window_setup(app(c.windows));
    ASSERT_TRUE(setup) << c.what << ": " << setup.error();
    EXPECT_EQ(setup->label, c.label) << c.what;
    EXPECT_EQ(setup->start_url, c.start_url) << c.what;
    EXPECT_EQ(setup->devtools, c.devtools) << c.what;
    // config points at the App's main window, whether it was configured or filled in.
    EXPECT_EQ(setup->config, &app_->main_window()) << c.what;
  }
  const auto setup = window_setup(app({}));
  ASSERT_TRUE(setup);
  // The web view's data lives in the test's own local folder, and its cache in a cache folder
  // under it.
  EXPECT_EQ(setup->data_dir, folders.local());
  EXPECT_EQ(setup->cache_dir, folders.local() / "cache");
  EXPECT_EQ(setup->page_script, app_->page_script());
  EXPECT_EQ(setup->message_handler, "brenvik");
  EXPECT_EQ(setup->asset_scheme, "brenvik");
  // The admitted news URL reduces to a pattern for its scheme and host.
  EXPECT_EQ(setup->cross_origin_patterns, (std::vector<std::string>{"https://api.brenvik.net/*"}));
}

TEST_F(Window, NoWindowOpensForAnotherPageOrAWindowOfItsOwn) {
  auto& host = app({AppWindowConfig{}});
  // A second argument of true asks for a new window. Only the own page in the same window passes.
  EXPECT_TRUE(host.allow_navigation("brenvik://localhost/index.html#news", false));
  EXPECT_FALSE(host.allow_navigation("brenvik://localhost/index.html", true));
  EXPECT_FALSE(host.allow_navigation("https://brenvik.net/", false));
  EXPECT_FALSE(host.allow_navigation("https://brenvik.net/", true));
}

TEST_F(Window, WithoutAssetsThePageIsMissing) {
  const auto answer = app({AppWindowConfig{}}).answer_asset_request("brenvik://localhost/index.html");
  // No assets were added, so even the own page answers 404.
  EXPECT_EQ(answer.status, 404);
  EXPECT_EQ(answer.status_text, "Not Found");
}

}  // namespace
}  // namespace launcher::fw
