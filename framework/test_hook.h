#pragma once
// Test builds only: lets a test harness run scripts in the page and read
// their results, to find the page's elements as the page itself lays them out.
#include <memory>

#include "framework/app.h"

namespace launcher::fw {

// With BRENVIK_TEST_HOOK_DIR set, every "<name>.js" that appears in that folder
// is run in the page as the body of an async function, and its awaited value
// is written to "<name>.json" as {"ok": true, "value": ...} or
// {"ok": false, "error": "..."}. Write the script under another name and
// rename it, so that it is never read half written.
std::unique_ptr<Plugin> test_hook_plugin();

}  // namespace launcher::fw
