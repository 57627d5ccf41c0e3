#include <gtest/gtest.h>

#include <sys/stat.h>

#include <thread>

#include "framework/platform/os.h"
#include "framework/store.h"
#include "temp_dir.h"

namespace launcher::fw {
namespace {

using namespace std::chrono_literals;
using testing::read_text;
using testing::TempDir;
using testing::write_text;

// Time moves only when the test says so.
class ManualScheduler final : public Scheduler {
 public:
  Id after(std::chrono::milliseconds delay, Job job) override {
    jobs_.emplace(next_, Pending{now_ + delay, std::move(job)});
    return next_++;
  }
  void cancel(Id id) override { jobs_.erase(id); }
  void advance(std::chrono::milliseconds by) {
    now_ += by;
    for (auto it = jobs_.begin(); it != jobs_.end();) {
      if (it->second.due <= now_) {
        auto job = std::move(it->second.job);
        it = jobs_.erase(it);
        job();
        ++ran;
      } else {
        ++it;
      }
    }
  }
  int ran = 0;

 private:
  struct Pending {
    std::chrono::milliseconds due;
    Job job;
  };
  std::chrono::milliseconds now_{0};
  std::map<Id, Pending> jobs_;
  Id next_ = 1;
};

TEST(StoreFile, PrettyTwoSpaceJsonWithoutFinalNewline) {
  EXPECT_EQ(store_file_text(nlohmann::json::object()), "{}");
  EXPECT_EQ(store_file_text({{"autoPlay", true}, {"closeOnLaunch", false}}),
            "{\n  \"autoPlay\": true,\n  \"closeOnLaunch\": false\n}");
  EXPECT_EQ(store_file_text({{"list", {1, 2}}}), "{\n  \"list\": [\n    1,\n    2\n  ]\n}");
}

TEST(Store, AutoSaveWaitsFor100msAfterTheLastChange) {
  TempDir dir;
  ManualScheduler clock;
  const auto path = dir.path() / "settings.json";
  auto store = Store::open(path, StoreOptions{}, clock);

  store->set("autoPlay", true);
  clock.advance(99ms);
  EXPECT_FALSE(std::filesystem::exists(path));
  store->set("autoPlay", false);  // restarts the delay
  clock.advance(99ms);
  EXPECT_FALSE(std::filesystem::exists(path));
  store->set("autoPlay", true);
  clock.advance(100ms);
  EXPECT_EQ(clock.ran, 1);  // one write for the burst
  EXPECT_EQ(read_text(path), "{\n  \"autoPlay\": true\n}");
  // Only the key that was set is in the file.
  EXPECT_EQ(read_text(path).find("closeOnLaunch"), std::string::npos);
}

TEST(Store, AutoSaveOnARealTimer) {
  TempDir dir;
  TimerThread timer;
  const auto path = dir.path() / "nested" / "settings.json";  // the folder is created
  auto store = Store::open(path, StoreOptions{}, timer);
  for (int i = 0; i < 5; ++i) store->set("count", i);
  EXPECT_FALSE(std::filesystem::exists(path));
  // The save runs 100 ms after the last change on the store's timer thread, which a loaded machine (Wine under a
  // parallel build) may run late: the test waits for the file rather than for a fixed time. The rename puts the
  // file in place whole.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!std::filesystem::exists(path) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(read_text(path), "{\n  \"count\": 4\n}");
}

TEST(Store, WithoutAutoSaveOnlyAnExplicitSaveWrites) {
  TempDir dir;
  ManualScheduler clock;
  const auto path = dir.path() / "s.json";
  auto store = Store::open(path, StoreOptions{std::nullopt, nlohmann::json::object()}, clock);
  store->set("a", 1);
  clock.advance(1s);
  EXPECT_FALSE(std::filesystem::exists(path));
  ASSERT_TRUE(store->save());
  EXPECT_EQ(read_text(path), "{\n  \"a\": 1\n}");
}

TEST(Store, MissingOrMalformedFilesOpenEmptyAndAreReplacedOnSave) {
  for (const char* content : {"", "not json", "[1, 2]", "\"text\"", "{\"a\": 1", "null"}) {
    TempDir dir;
    ManualScheduler clock;
    const auto path = dir.path() / "settings.json";
    write_text(path, content);
    auto store = Store::open(path, StoreOptions{}, clock);
    EXPECT_EQ(store->length(), 0u) << content;
    store->set("autoPlay", true);
    clock.advance(100ms);
    EXPECT_EQ(read_text(path), "{\n  \"autoPlay\": true\n}") << content;
  }
}

TEST(Store, MembersAddedByHandSurviveAndDefaultsComeFirst) {
  TempDir dir;
  ManualScheduler clock;
  const auto path = dir.path() / "settings.json";
  write_text(path, R"({"custom": {"x": 1}, "closeOnLaunch": false})");
  auto store = Store::open(path, StoreOptions{100ms, {{"closeOnLaunch", true}, {"theme", "dark"}}}, clock);
  EXPECT_EQ(store->get("closeOnLaunch"), nlohmann::json(false));  // the file wins over the default
  EXPECT_EQ(store->get("theme"), nlohmann::json("dark"));
  EXPECT_EQ(store->get("missing"), std::nullopt);
  store->set("autoPlay", true);
  clock.advance(100ms);
  EXPECT_EQ(nlohmann::json::parse(read_text(path)),
            nlohmann::json({{"autoPlay", true}, {"closeOnLaunch", false}, {"custom", {{"x", 1}}}, {"theme", "dark"}}));
  store->reset();
  EXPECT_EQ(store->entries(), nlohmann::json::parse(R"([["closeOnLaunch", true], ["theme", "dark"]])"));
  EXPECT_TRUE(store->erase("theme"));
  EXPECT_FALSE(store->erase("theme"));
  store->clear();
  EXPECT_EQ(store->length(), 0u);
}

TEST(Store, ReloadKeepsValuesWhenTheFileIsBroken) {
  TempDir dir;
  ManualScheduler clock;
  const auto path = dir.path() / "settings.json";
  write_text(path, R"({"a": 1})");
  auto store = Store::open(path, StoreOptions{}, clock);
  write_text(path, R"({"a": 2})");
  ASSERT_TRUE(store->reload());
  EXPECT_EQ(store->get("a"), nlohmann::json(2));
  write_text(path, "{broken");
  EXPECT_FALSE(store->reload());
  EXPECT_EQ(store->get("a"), nlohmann::json(2));
}

TEST(AtomicSave, ReplacesTheFileWholeAndLeavesNoTemporaryFile) {
  TempDir dir;
  const auto path = dir.path() / "settings.json";
  write_text(path, "{\n  \"old\": true\n}");
  // A second name for the old file: a save that wrote into the old file in
  // place would change what this name shows.
  std::filesystem::create_hard_link(path, dir.path() / "old-copy");
  ASSERT_TRUE(os::write_file_atomically(path, "{\n  \"new\": true\n}"));
  EXPECT_EQ(read_text(path), "{\n  \"new\": true\n}");
  EXPECT_EQ(read_text(dir.path() / "old-copy"), "{\n  \"old\": true\n}");
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) ++files;
  EXPECT_EQ(files, 2u);
}

TEST(AtomicSave, AFailedSaveLeavesTheOldFileAndNoTemporaryFile) {
  TempDir dir;
  const auto path = dir.path() / "settings.json";
  // A folder in the file's place cannot be replaced by a rename.
  std::filesystem::create_directories(path / "inner");
  auto saved = os::write_file_atomically(path, "{}");
  ASSERT_FALSE(saved);
  EXPECT_NE(saved.error().find(path.string()), std::string::npos);
  EXPECT_TRUE(std::filesystem::is_directory(path / "inner"));
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) ++files;
  EXPECT_EQ(files, 1u);
}

TEST(StoreRegistry, ASecondLoadAnswersTheOpenStoreWithoutReadingTheFile) {
  TempDir dir;
  ManualScheduler clock;
  StoreRegistry registry(clock);
  const auto path = dir.path() / "settings.json";
  write_text(path, R"({"autoPlay": true})");
  auto first = registry.load(path, StoreOptions{});
  write_text(path, R"({"autoPlay": false, "byHand": 1})");
  auto second = registry.load(path, StoreOptions{std::nullopt, {{"other", 1}}});  // later options have no effect
  EXPECT_EQ(first, second);
  EXPECT_EQ(second->get("autoPlay"), nlohmann::json(true));
  EXPECT_FALSE(second->has("byHand"));
  EXPECT_FALSE(second->has("other"));
  EXPECT_NE(registry.load(dir.path() / "other.json", StoreOptions{}), first);
}

TEST(StoreRegistry, SaveAllWritesEveryOpenedStoreEvenWithoutChanges) {
  TempDir dir;
  ManualScheduler clock;
  StoreRegistry registry(clock);
  registry.load(dir.path() / "settings.json", StoreOptions{});
  registry.load(dir.path() / "other.json", StoreOptions{})->set("k", "v");
  registry.save_all();
  EXPECT_EQ(read_text(dir.path() / "settings.json"), "{}");
  EXPECT_EQ(read_text(dir.path() / "other.json"), "{\n  \"k\": \"v\"\n}");
  clock.advance(1s);  // the pending auto-save was taken over by the save
  EXPECT_EQ(clock.ran, 0);
}

TEST(StorePath, RelativeNamesStayInsideTheFolder) {
  const std::filesystem::path folder = "/home/p/.local/share/com.brenvik.launcher";
  EXPECT_EQ(resolve_store_path(folder, "settings.json").value(), folder / "settings.json");
  EXPECT_EQ(resolve_store_path(folder, "sub/./s.json").value(), folder / "sub" / "s.json");
  for (const char* bad : {"", "/etc/passwd", "../settings.json", "sub/../../x.json", ".."}) {
    EXPECT_FALSE(resolve_store_path(folder, bad)) << bad;
  }
}

TEST(StoreOptions, ReadsThePagesOptions) {
  auto page = parse_store_options({{"autoSave", true}, {"defaults", nlohmann::json::object()}});
  ASSERT_TRUE(page);
  EXPECT_EQ(page->auto_save, 100ms);
  EXPECT_EQ(parse_store_options({{"autoSave", false}})->auto_save, std::nullopt);
  EXPECT_EQ(parse_store_options({{"autoSave", 250}})->auto_save, 250ms);
  EXPECT_EQ(parse_store_options(nullptr)->auto_save, 100ms);
  EXPECT_FALSE(parse_store_options({{"autoSave", "soon"}}));
  EXPECT_FALSE(parse_store_options({{"defaults", {1, 2}}}));
}

}  // namespace
}  // namespace launcher::fw
