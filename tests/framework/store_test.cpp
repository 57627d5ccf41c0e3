/*
 * Tests the JSON settings store: how a value set in memory reaches disk through a delayed
 * auto-save, how missing, malformed or unreadable files are handled, the atomic file replacement
 * beneath saves, the registry that shares one store per path, and the helpers that resolve store
 * paths and read a page's store options. Most tests drive the store through ManualScheduler, so an
 * auto-save runs only when the test calls advance. One test uses the real TimerThread and waits
 * for the file instead. TempDir gives each test its own folder, and read_text and write_text set
 * up and check file contents byte for byte.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <exception>
#include <functional>
#include <future>
#include <thread>
#include <vector>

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
  // Ids start at 1 and rise with each call. The job is due at the current manual time plus delay,
  // so even a zero delay waits for the next advance.
  Id after(std::chrono::milliseconds delay, Job job) override {
    jobs_.emplace(next_, Pending{now_ + delay, std::move(job)});
    return next_++;
  }
  // Erasing an id that is unknown or has already run does nothing.
  void cancel(Id id) override { jobs_.erase(id); }
  // Moves time forward, then runs every job due by the new time in id order, not due order. A job
  // due later than the new time stays pending.
  void advance(std::chrono::milliseconds by) {
    now_ += by;
    for (auto it = jobs_.begin(); it != jobs_.end();) {
      if (it->second.due <= now_) {
        // The job is moved out before its entry is erased, since the erase destroys the stored
        // job. The erase also returns the next iterator, so the walk goes on.
        auto job = std::move(it->second.job);
        it = jobs_.erase(it);
        job();
        ++ran;
      } else {
        ++it;
      }
    }
  }
  // Counts the jobs advance has run, so a test can tell how many saves fired.
  int ran = 0;

 private:
  struct Pending {
    std::chrono::milliseconds due;
    Job job;
  };
  // Starts at zero and moves only in advance.
  std::chrono::milliseconds now_{0};
  std::map<Id, Pending> jobs_;
  Id next_ = 1;
};

// store_file_text indents by two spaces and adds no trailing newline. An empty object stays on one
// line as "{}".
TEST(StoreFile, PrettyTwoSpaceJsonWithoutFinalNewline) {
  EXPECT_EQ(store_file_text(nlohmann::json::object()), "{}");
  EXPECT_EQ(store_file_text({{"autoPlay", true}, {"closeOnLaunch", false}}),
            "{\n  \"autoPlay\": true,\n  \"closeOnLaunch\": false\n}");
  EXPECT_EQ(store_file_text({{"list", {1, 2}}}), "{\n  \"list\": [\n    1,\n    2\n  ]\n}");
}

// Trace with the 100 ms delay: the first set is due at 100. The set at 99 ms cancels it and is due
// at 199, and the set at 198 ms moves it to 298. The last advance reaches 298 and runs one job.
// Had a set not cancelled the earlier job, that job would have run by 198 and ran would exceed 1.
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

// The 0 ms job must run and the cancelled one must not, so ran ends at 1; a run of the cancelled
// job would add 100.
TEST(TimerThread, AJobCancelledWhileTheThreadWaitsForItNeverRuns) {
  TimerThread timer;
  std::atomic<int> ran{0};
  const auto id = timer.after(10s, [&] { ran += 100; });
  std::this_thread::sleep_for(20ms);  // the thread now waits for that job's time
  timer.cancel(id);
  timer.after(0ms, [&] { ++ran; });  // wakes the thread
  // Polls for about two seconds, 200 steps of 10 ms, rather than sleeping a fixed time.
  for (int i = 0; i < 200 && ran.load() == 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(ran.load(), 1);
}

TEST(Store, AutoSaveOnARealTimer) {
  TempDir dir;
  TimerThread timer;
  const auto path = dir.path() / "nested" / "settings.json";  // the folder is created
  auto store = Store::open(path, StoreOptions{}, timer);
  for (int i = 0; i < 5; ++i) store->set("count", i);
  // Checked right after the sets: the save waits out the delay, so the file cannot exist yet.
  EXPECT_FALSE(std::filesystem::exists(path));
  // The save runs 100 ms after the last change on the store's timer thread, which a loaded machine (Wine under a
  // parallel build) may run late: the test waits for the file rather than for a fixed time. The rename puts the
  // file in place whole.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!std::filesystem::exists(path) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  // Five sets inside one delay leave one file holding only the last value, 4. If the deadline
  // passed, read_text gives an empty string and this check fails instead of hanging.
  EXPECT_EQ(read_text(path), "{\n  \"count\": 4\n}");
}

TEST(Store, WithoutAutoSaveOnlyAnExplicitSaveWrites) {
  TempDir dir;
  ManualScheduler clock;
  const auto path = dir.path() / "s.json";
  // The first option field, auto_save, is empty, so set schedules nothing and a full second of
  // manual time writes no file.
  auto store = Store::open(path, StoreOptions{std::nullopt, nlohmann::json::object()}, clock);
  store->set("a", 1);
  clock.advance(1s);
  EXPECT_FALSE(std::filesystem::exists(path));
  // save writes at once and returns a result that is true on success.
  ASSERT_TRUE(store->save());
  EXPECT_EQ(read_text(path), "{\n  \"a\": 1\n}");
}

TEST(Store, MissingOrMalformedFilesOpenEmptyAndAreReplacedOnSave) {
  // None of these contents is a JSON object: empty text, not JSON, an array, a string, a truncated
  // object and null. Each must open as an empty store rather than fail, and the first save
  // replaces the file with a proper object.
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

// A JSON object of exactly `bytes` bytes.
std::string object_text_of_size(std::size_t bytes) {
  // frame is the 11-byte object with an empty value, so padding with bytes minus 11 'x' characters
  // gives exactly bytes. For example, 20 bytes gives 9 x's, so bytes must be at least 11.
  const std::string frame = R"({"big": ""})";
  return R"({"big": ")" + std::string(bytes - frame.size(), 'x') + R"("})";
}

// Opens the store on another thread and gives it, or nothing when the open
// was still waiting after a few seconds; a reader stuck on a FIFO is then let
// go by a writer that opens and closes it.
std::shared_ptr<Store> open_within_seconds(const std::filesystem::path& path, Scheduler& clock) {
  // The lambda holds path and clock by reference, so the task must finish before this function
  // returns.
  auto opening = std::async(std::launch::async, [&] { return Store::open(path, StoreOptions{}, clock); });
  // Five seconds is the limit for an open to count as immediate. get rethrows any exception from
  // Store::open to the caller.
  if (opening.wait_for(5s) == std::future_status::ready) return opening.get();
#ifndef _WIN32
  // A non-blocking write-only open of a FIFO succeeds only while a reader has it open. Closing it
  // at once gives that reader end of file, so the stuck open can return.
  const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
  if (writer >= 0) ::close(writer);
#endif
  // Waits for the open to finish because the task still refers to path and clock. The store it
  // made is dropped, and nullptr reports that the open waited.
  opening.wait();
  return nullptr;
}

// Each case puts something at the store's path that can't be read as a file. The store must open
// quickly, empty and without throwing, and keep values in memory. Every save and reload must fail,
// and whatever sits at the path must stay as it was.
TEST(Store, AFileThatCannotBeReadOpensAtOnceEmptyAndIsNeverWrittenOver) {
  struct Case {
    const char* what;
    std::function<void(const std::filesystem::path&)> make;
    std::function<bool(const std::filesystem::path&)> untouched;
  };
  // One byte over the limit, so the store must refuse the file rather than parse it.
  const std::string too_big = object_text_of_size(MAX_STORE_FILE_BYTES + 1);
  std::vector<Case> cases = {
      {"a folder", [](const auto& p) { std::filesystem::create_directories(p / "inner"); },
       [](const auto& p) { return std::filesystem::is_directory(p / "inner"); }},
      {"a JSON object over 1 MiB", [&](const auto& p) { write_text(p, too_big); },
       [&](const auto& p) { return read_text(p) == too_big; }},
  };
#ifndef _WIN32
  // mkfifo makes a named pipe with no writer, where a blocking read would wait indefinitely.
  cases.push_back({"a FIFO without a writer", [](const auto& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
                   [](const auto& p) { return std::filesystem::is_fifo(p); }});
#endif
  for (const auto& c : cases) {
    TempDir dir;
    ManualScheduler clock;
    const auto path = dir.path() / "settings.json";
    c.make(path);
    std::shared_ptr<Store> store;
    // A throw fails only this case; continue lets the remaining cases still run.
    try {
      store = open_within_seconds(path, clock);
    } catch (const std::exception& error) {
      ADD_FAILURE() << c.what << ": " << error.what();
      continue;
    }
    if (!store) {
      ADD_FAILURE() << c.what << ": the open waited";
      continue;
    }
    EXPECT_EQ(store->length(), 0u) << c.what;

    store->set("autoPlay", true);
    clock.advance(100ms);  // the auto-save fails and is only logged
    auto saved = store->save();
    EXPECT_FALSE(saved) << c.what;
    if (!saved) {
      // The error text names the path, so a logged failure points at the file.
      EXPECT_NE(saved.error().find(path.string()), std::string::npos) << saved.error();
    }
    EXPECT_TRUE(c.untouched(path)) << c.what;
    EXPECT_EQ(store->get("autoPlay"), nlohmann::json(true)) << c.what;  // kept in memory
    // reload fails because the file still can't be read, and it must leave the in-memory value
    // alone.
    EXPECT_FALSE(store->reload()) << c.what;
    EXPECT_EQ(store->get("autoPlay"), nlohmann::json(true)) << c.what;
  }
}

// The limit itself is accepted: a file of exactly MAX_STORE_FILE_BYTES bytes loads.
TEST(Store, AFileOfExactly1MiBIsReadWhole) {
  TempDir dir;
  ManualScheduler clock;
  const auto path = dir.path() / "settings.json";
  const auto text = object_text_of_size(MAX_STORE_FILE_BYTES);
  write_text(path, text);
  auto store = Store::open(path, StoreOptions{}, clock);
  ASSERT_TRUE(store->get("big"));
  // The value's length is the total minus the 11 bytes of the surrounding object, which shows no
  // byte was cut off.
  EXPECT_EQ(store->get("big")->get<std::string>().size(), MAX_STORE_FILE_BYTES - 11);
  store->set("autoPlay", true);
  ASSERT_TRUE(store->save());
  // The file now holds "big" and "autoPlay", so it has two members.
  EXPECT_EQ(nlohmann::json::parse(read_text(path)).size(), 2u);
}

TEST(Store, AFileMadeReadableIsSavedAgainAfterAReload) {
  TempDir dir;
  ManualScheduler clock;
  const auto path = dir.path() / "settings.json";
  // A folder at the path makes the first save fail.
  std::filesystem::create_directory(path);
  auto store = Store::open(path, StoreOptions{}, clock);
  store->set("autoPlay", true);
  EXPECT_FALSE(store->save());
  std::filesystem::remove(path);
  write_text(path, R"({"closeOnLaunch": false})");
  // reload replaces the in-memory values with the file's, so the autoPlay set earlier is gone and
  // the save writes only closeOnLaunch.
  ASSERT_TRUE(store->reload());
  ASSERT_TRUE(store->save());
  EXPECT_EQ(read_text(path), "{\n  \"closeOnLaunch\": false\n}");
}

TEST(Store, MembersAddedByHandSurviveAndDefaultsComeFirst) {
  TempDir dir;
  ManualScheduler clock;
  const auto path = dir.path() / "settings.json";
  write_text(path, R"({"custom": {"x": 1}, "closeOnLaunch": false})");
  // Defaults give closeOnLaunch and theme. The file's closeOnLaunch false overrides the default
  // true, while theme comes only from the defaults.
  auto store = Store::open(path, StoreOptions{100ms, {{"closeOnLaunch", true}, {"theme", "dark"}}}, clock);
  EXPECT_EQ(store->get("closeOnLaunch"), nlohmann::json(false));  // the file wins over the default
  EXPECT_EQ(store->get("theme"), nlohmann::json("dark"));
  EXPECT_EQ(store->get("missing"), std::nullopt);
  store->set("autoPlay", true);
  clock.advance(100ms);
  // The file holds the set key, the file's own members including the hand-added "custom", and the
  // default theme. Parsed JSON is compared, so member order doesn't matter.
  EXPECT_EQ(nlohmann::json::parse(read_text(path)),
            nlohmann::json({{"autoPlay", true}, {"closeOnLaunch", false}, {"custom", {{"x", 1}}}, {"theme", "dark"}}));
  // reset goes back to the defaults alone and drops autoPlay and custom. entries then lists [key,
  // value] pairs, here in key order.
  store->reset();
  EXPECT_EQ(store->entries(), nlohmann::json::parse(R"([["closeOnLaunch", true], ["theme", "dark"]])"));
  // erase reports whether the key was present: true the first time, false once it is gone.
  EXPECT_TRUE(store->erase("theme"));
  EXPECT_FALSE(store->erase("theme"));
  // clear empties the store, defaults included.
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
  // reload picks up changes written on disk since the open.
  ASSERT_TRUE(store->reload());
  EXPECT_EQ(store->get("a"), nlohmann::json(2));
  write_text(path, "{broken");
  // A file that fails to parse makes reload return false and keeps a at 2.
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
  // Two entries, the new file and the hard link, mean no temporary file was left in the folder.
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
  // The error names the path it failed to replace.
  EXPECT_NE(saved.error().find(path.string()), std::string::npos);
  EXPECT_TRUE(std::filesystem::is_directory(path / "inner"));
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) ++files;
  // Only the folder remains, so no temporary file was left behind.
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
  // The value is still true, not the file's false, so the second load did not read the file.
  EXPECT_EQ(second->get("autoPlay"), nlohmann::json(true));
  // The member added to the file after the first load is not seen.
  EXPECT_FALSE(second->has("byHand"));
  // The second call's defaults are ignored.
  EXPECT_FALSE(second->has("other"));
  // A different path gives a different store.
  EXPECT_NE(registry.load(dir.path() / "other.json", StoreOptions{}), first);
}

TEST(StoreRegistry, SaveAllWritesEveryOpenedStoreEvenWithoutChanges) {
  TempDir dir;
  ManualScheduler clock;
  StoreRegistry registry(clock);
  registry.load(dir.path() / "settings.json", StoreOptions{});
  registry.load(dir.path() / "other.json", StoreOptions{})->set("k", "v");
  registry.save_all();
  // An untouched store is still written, as "{}".
  EXPECT_EQ(read_text(dir.path() / "settings.json"), "{}");
  EXPECT_EQ(read_text(dir.path() / "other.json"), "{\n  \"k\": \"v\"\n}");
  clock.advance(1s);  // the pending auto-save was taken over by the save
  // Zero, because save_all dropped the pending auto-save of other.json.
  EXPECT_EQ(clock.ran, 0);
}

TEST(StoreRegistry, AStoreWhoseFileCannotBeReadLeavesNoHoleAndTheOthersAreStillSaved) {
  TempDir dir;
  ManualScheduler clock;
  StoreRegistry registry(clock);
  const auto blocked = dir.path() / "settings.json";
  std::filesystem::create_directories(blocked / "inner");
  try {
    // Loading a path held by a folder must not throw. The registry keeps an empty store for it.
    registry.load(blocked, StoreOptions{});
  } catch (const std::exception& error) {
    ADD_FAILURE() << error.what();
  }
  // Saved in path order: the failing store comes first.
  registry.load(dir.path() / "t.json", StoreOptions{})->set("k", 1);
  registry.save_all();
  // The failing store saved first does not stop t.json being written.
  EXPECT_EQ(read_text(dir.path() / "t.json"), "{\n  \"k\": 1\n}");
  EXPECT_TRUE(std::filesystem::is_directory(blocked / "inner"));
  // find returns the store kept for the failed path. A later load returns the same store, and it
  // is empty.
  auto store = registry.find(blocked);
  ASSERT_TRUE(store);
  EXPECT_EQ(registry.load(blocked, StoreOptions{}), store);
  EXPECT_EQ(store->length(), 0u);
}

TEST(StorePath, RelativeNamesStayInsideTheFolder) {
  const std::filesystem::path folder = "/home/p/.local/share/com.brenvik.launcher";
  // A relative name is joined under the folder.
  EXPECT_EQ(resolve_store_path(folder, "settings.json").value(), folder / "settings.json");
  // "." segments drop out of the result.
  EXPECT_EQ(resolve_store_path(folder, "sub/./s.json").value(), folder / "sub" / "s.json");
  // Rejected: an empty name, an absolute path, and any name whose ".." climbs above the folder.
  // "sub/../../x.json" reduces to "../x.json", so it is refused.
  for (const char* bad : {"", "/etc/passwd", "../settings.json", "sub/../../x.json", ".."}) {
    EXPECT_FALSE(resolve_store_path(folder, bad)) << bad;
  }
}

TEST(StoreOptions, ReadsThePagesOptions) {
  // autoSave true means the default 100 ms delay.
  auto page = parse_store_options({{"autoSave", true}, {"defaults", nlohmann::json::object()}});
  ASSERT_TRUE(page);
  EXPECT_EQ(page->auto_save, 100ms);
  // false turns auto-save off.
  EXPECT_EQ(parse_store_options({{"autoSave", false}})->auto_save, std::nullopt);
  // A number is a delay in milliseconds.
  EXPECT_EQ(parse_store_options({{"autoSave", 250}})->auto_save, 250ms);
  // Null options give the defaults, including the 100 ms delay.
  EXPECT_EQ(parse_store_options(nullptr)->auto_save, 100ms);
  // An autoSave that is neither a bool nor a number is an error.
  EXPECT_FALSE(parse_store_options({{"autoSave", "soon"}}));
  // defaults that are not an object are an error.
  EXPECT_FALSE(parse_store_options({{"defaults", {1, 2}}}));
}

}  // namespace
}  // namespace launcher::fw
