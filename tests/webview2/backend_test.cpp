// The backend under Wine: the start without a WebView2 Runtime, and the main loop.
#include <gtest/gtest.h>

#include <thread>

#include "framework/backend.h"
#include "framework/webview2/com.h"

namespace launcher::fw {
namespace {

// Whether this machine has a WebView2 Runtime, asked of the loader beside the tests.
bool runtime_installed() {
  HMODULE loader = LoadLibraryW(L"WebView2Loader.dll");
  if (!loader) return false;
  using Version = decltype(&GetAvailableCoreWebView2BrowserVersionString);
  const auto version = reinterpret_cast<Version>(
      reinterpret_cast<void*>(GetProcAddress(loader, "GetAvailableCoreWebView2BrowserVersionString")));
  webview2::CoString found;
  return version && SUCCEEDED(version(nullptr, found.out())) && !found.utf8().empty();
}

TEST(WebView2Start, WithoutTheRuntimeInitFailsNamingIt) {
  if (runtime_installed()) GTEST_SKIP() << "a WebView2 Runtime is installed here; this checks a start without one";
  auto backend = make_backend();
  const auto started = backend->init();
  ASSERT_FALSE(started);
  EXPECT_NE(started.error().find("WebView2 Runtime is not installed"), std::string::npos) << started.error();
  EXPECT_NE(started.error().find("HRESULT 0x"), std::string::npos) << started.error();
}

TEST(WebView2MainLoop, JobsRunInOrderAndQuitEndsTheLoopWithItsStatus) {
  auto backend = make_backend();
  (void)backend->init();  // the loop runs also when the web view cannot start
  std::vector<int> order;
  backend->run_on_main([&] {
    order.push_back(1);
    // Posted by a job: runs after the jobs already queued, not inside this one.
    backend->run_on_main([&] { order.push_back(4); });
    order.push_back(2);
  });
  backend->run_on_main([&] { order.push_back(3); });
  std::thread worker([&] { backend->run_on_main([&] { backend->run_on_main([&] { backend->quit(7); }); }); });
  worker.join();
  backend->run_on_main([] { throw std::runtime_error("a failing job is logged and the loop goes on"); });
  EXPECT_EQ(backend->run_main_loop(), 7);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
}

TEST(WebView2MainLoop, AWindowlessBackendAnswersItsQuestionsPlainly) {
  auto backend = make_backend();
  (void)backend->init();
  EXPECT_EQ(backend->page_url(), "");
  EXPECT_FALSE(backend->start_dragging());
  EXPECT_EQ(backend->window_state().title, "");
  EXPECT_FALSE(backend->current_monitor());
  EXPECT_TRUE(backend->reveal_items({}));
}

}  // namespace
}  // namespace launcher::fw
