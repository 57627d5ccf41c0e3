#pragma once
// The per-user folders of one test, empty and its own. On Linux XDG_DATA_HOME names a scratch folder. Windows'
// known folders cannot be moved for one process, so there the test takes an identifier of its own under them and
// removes its folders at the end: parallel tests and earlier runs in the same Wine prefix never meet.
#include <atomic>
#include <filesystem>
#include <string>
#include <system_error>

#include "framework/platform/os.h"
#include "temp_dir.h"
#include "test_env.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace launcher::fw::testing {

class UserFolders {
 public:
  UserFolders() {
#if defined(_WIN32)
    static std::atomic<int> count{0};
    identifier_ += ".test-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++count);
    roaming_ = os::roaming_app_data_dir().value();
    local_ = os::local_app_data_dir().value();
    remove();
#else
    test_support::set_env("XDG_DATA_HOME", scratch_.path().string().c_str());
    roaming_ = local_ = scratch_.path();
#endif
  }
  ~UserFolders() { remove(); }
  UserFolders(const UserFolders&) = delete;
  UserFolders& operator=(const UserFolders&) = delete;

  const std::string& identifier() const { return identifier_; }
  // The identifier's own folders: the settings store's and the web view's.
  std::filesystem::path roaming() const { return roaming_ / identifier_; }
  std::filesystem::path local() const { return local_ / identifier_; }

 private:
  void remove() const {
#if defined(_WIN32)
    std::error_code ignored;
    std::filesystem::remove_all(roaming(), ignored);
    std::filesystem::remove_all(local(), ignored);
#endif
  }

  std::string identifier_ = "com.brenvik.launcher";
  TempDir scratch_;
  std::filesystem::path roaming_, local_;
};

}  // namespace launcher::fw::testing
