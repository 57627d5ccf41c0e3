// The bridge script with the backend's post call: composed from its parts, and run in Node with a stand-in of
// each toolkit's message object, so the call the script makes is the one the backend offers.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include <nlohmann/json.hpp>

#include "framework/backend.h"
#include "framework/page_script.h"
#include "temp_dir.h"

namespace launcher::fw {
namespace {

using nlohmann::json;

TEST(BridgeScript, TakesTheKeyAndThePostCallInTheirPlaces) {
  // A post call that spells the key's placeholder keeps it: only the bridge's own placeholder gets the key.
  const std::string post = "(function () { return '__BRENVIK_BRIDGE_KEY__'; })";
  const auto script = bridge_script("0123abcd", post);
  EXPECT_NE(script.find("const post = " + post + ";"), std::string::npos) << script;
  EXPECT_NE(script.find("const key = '0123abcd';"), std::string::npos) << script;
  EXPECT_EQ(script.find(BRIDGE_POST_PLACEHOLDER), std::string::npos);
}

// Runs the bridge script of this build's backend in Node under a window that offers both toolkits' message
// objects (or neither), then one invoke; the output is what reached the toolkit and whether the bridge exists.
json run_in_node(bool toolkit_present) {
#ifndef LAUNCHER_NODE
  (void)toolkit_present;
  return nullptr;
#else
  const auto backend = make_backend();
  const auto script = bridge_script("feedc0de", backend->post_message_script(MESSAGE_HANDLER_NAME));
  const std::string stage = toolkit_present ? R"JS(
const posted = [];
const sink = { postMessage(text) { if (this !== sink) throw new Error('unbound'); posted.push(text); } };
globalThis.window = { webkit: { messageHandlers: { brenvik: sink } }, chrome: { webview: sink } };
)JS"
                                            : "const posted = []; globalThis.window = {};\n";
  const std::string finish = R"JS(
const ipc = window.__BRENVIK_IPC__;
const report = JSON.stringify;
if (ipc) {
  // A page that replaces the globals later cannot reach the post call or see the key.
  window.webkit = undefined; window.chrome = undefined; JSON.stringify = () => 'replaced';
  ipc.invoke('get_config', { key: 'API_URL' });
}
process.stdout.write(report({ bridge: !!ipc, posted: posted }));
)JS";
  testing::TempDir dir;
  const auto file = dir.path() / "bridge.js";
  const auto out = dir.path() / "out.json";
  testing::write_text(file, stage + script + finish);
  const std::string command = std::string(LAUNCHER_NODE) + " '" + file.string() + "' > '" + out.string() + "'";
  if (std::system(command.c_str()) != 0) return "node failed";
  return json::parse(testing::read_text(out), nullptr, false);
#endif
}

TEST(BridgeScript, PostsEachCallThroughTheBackendsPostCall) {
#ifndef LAUNCHER_NODE
  GTEST_SKIP() << "Node runs on the build host only: the bridge script is run in the Linux build";
#endif
  const auto result = run_in_node(true);
  ASSERT_TRUE(result.is_object()) << result;
  EXPECT_EQ(result["bridge"], true);
  ASSERT_EQ(result["posted"].size(), 1u) << result;
  const auto message = json::parse(result["posted"][0].get<std::string>());
  EXPECT_EQ(message, (json{{"id", 1}, {"cmd", "get_config"}, {"args", {{"key", "API_URL"}}}, {"key", "feedc0de"}}));
}

TEST(BridgeScript, DefinesNoBridgeWithoutTheToolkitsMessageObject) {
#ifndef LAUNCHER_NODE
  GTEST_SKIP() << "Node runs on the build host only: the bridge script is run in the Linux build";
#endif
  EXPECT_EQ(run_in_node(false), (json{{"bridge", false}, {"posted", json::array()}}));
}

}  // namespace
}  // namespace launcher::fw
