// Whole runs of the engine against a scripted loopback server: events in order,
// the outcome, the requests and what is left on disk.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "downloader/engine/download_engine.h"
#include "engine_test_support.h"
#include "loopback_http_server.h"
#include "net/http_client.h"

namespace launcher {
namespace {

namespace fs = std::filesystem;
using testing::LoopbackHttpServer;
using testing::RecordingApp;
using testing::ScriptedResponse;

// Deterministic filler: byte i is seed plus (i * 7919) mod 251, so the values repeat every 251
// bytes.
std::string repeated(std::size_t size, char seed) {
  std::string out(size, '\0');
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>(seed + (i * 7919) % 251);
  return out;
}

// Runs job on a thread of its own; a job still running after the limit is a
// hang, which ends the whole test program rather than holding it forever.
template <class F>
auto bounded(F job, std::chrono::seconds limit = std::chrono::seconds(60)) {
  // The job runs as a packaged_task on a detached thread so the wait below can time out; joining
  // the thread would block for as long as the job hangs.
  std::packaged_task<std::invoke_result_t<F>()> task(std::move(job));
  auto done = task.get_future();
  std::thread(std::move(task)).detach();
  if (done.wait_for(limit) != std::future_status::ready) {
    std::fprintf(stderr, "the run hung for more than %lld s\n", static_cast<long long>(limit.count()));
    // std::_Exit ends the process at once without running destructors, so the detached thread and
    // anything it references are never cleaned up while still in use.
    std::_Exit(3);
  }
  return done.get();
}

// Fixture for whole runs: three client files (one of 150,000 bytes, one empty), their zip, a
// manifest for it named "client.zip", a loopback server and one HTTP client; a failure to build
// the client aborts the test in SetUp.
class EngineRun : public ::testing::Test {
 protected:
  void SetUp() override {
    client_dir_ = temp_.path() / "brenv";
    files_ = {{"brenv", "#!/bin/sh\n"}, {"data/things.otpkg", repeated(150'000, 'a')}, {"data/empty.txt", ""}};
    archive_ = testing::zip_of(files_).bytes();
    manifest_ = testing::manifest_for(files_, "client.zip", archive_);
    auto client = http_client();
    ASSERT_TRUE(client) << client.error();
    client_.emplace(*client);
  }

  // The hash comes from the current manifest, so tests that replace the archive or its digest get
  // a matching target; the name is fixed to "client.zip", so tests that rename the archive build
  // their own target.
  std::string archive_target() const { return "/client.zip?hash=" + manifest_.archive.hash; }

  DownloadOutcome run(bool stage_only = false, FileMap local = {}) {
    // The last argument is the stage-only question; it always answers with stage_only.
    return download_and_extract(app_, *client_, server_.base_url(), client_dir_, manifest_, std::move(local),
                                [stage_only] { return stage_only; });
  }

  fs::path staging() const { return temp_.path() / "temp"; }

  // The one "download-complete", which must be the last event.
  nlohmann::json final_complete() const {
    // A null JSON is returned when no completion was sent, so the caller's comparison fails
    // instead of reading an empty vector.
    auto completes = app_->events_named(DOWNLOAD_COMPLETE_EVENT);
    EXPECT_EQ(completes.size(), 1u);
    EXPECT_EQ(app_->events().back().name, DOWNLOAD_COMPLETE_EVENT);
    return completes.empty() ? nlohmann::json() : completes.back().json();
  }

  std::vector<nlohmann::json> progress() const {
    std::vector<nlohmann::json> out;
    for (auto& e : app_->events_named(DOWNLOAD_PROGRESS_EVENT)) out.push_back(e.json());
    return out;
  }

  // Gives the single error text of a Failed outcome; any other outcome, or a failure with more or
  // fewer than one error, gives a placeholder that no expected text matches.
  static std::string failure_text(const DownloadOutcome& outcome) {
    auto failed = std::get_if<outcome::Failed>(&outcome);
    if (!failed || failed->errors.size() != 1) return "<not one failure>";
    return failed->errors.front();
  }

  testing::TempDir temp_;
  fs::path client_dir_;
  testing::ClientFiles files_;
  std::string archive_;
  Manifest manifest_;
  LoopbackHttpServer server_;
  std::optional<HttpClient> client_;
  // Tests that loop over cases replace this with a new recorder, so each case sees only its own
  // events.
  std::shared_ptr<RecordingApp> app_ = std::make_shared<RecordingApp>();
};

// One good response: one request, the three files installed, the staging folder removed, and the
// last progress event at the full archive size for both received and total.
TEST_F(EngineRun, DownloadsExtractsVerifiesAndCleansUp) {
  server_.route(archive_target(), ScriptedResponse{.body = archive_});

  auto outcome = run();

  EXPECT_TRUE(std::holds_alternative<outcome::Completed>(outcome));
  EXPECT_EQ(final_complete(), nlohmann::json::parse(R"({"success":true,"errors":[],"files_downloaded":3})"));
  EXPECT_EQ(testing::files_under(client_dir_),
            (std::vector<std::string>{"brenv", "data/empty.txt", "data/things.otpkg"}));
  EXPECT_EQ(testing::read_file(client_dir_ / "data/things.otpkg"), files_[1].second);
  EXPECT_FALSE(fs::exists(staging())) << "the run made the temporary folder, and removes it";
  ASSERT_EQ(server_.request_count(), 1u);
  EXPECT_EQ(server_.requests()[0].target, archive_target());
  auto events = progress();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back()["received"], archive_.size());
  EXPECT_EQ(events.back()["total"], archive_.size());
}

TEST_F(EngineRun, UpToDateSendsZerosAndTouchesNothing) {
  // The local inventory matches every manifest digest and adds an unlisted file, so the run is up
  // to date and must not touch the disk or the network.
  FileMap local = manifest_.files;
  local["unlisted.txt"] = {1, "whatever"};
  auto outcome = run(false, local);

  EXPECT_TRUE(std::holds_alternative<outcome::UpToDate>(outcome));
  ASSERT_EQ(app_->names(), (std::vector<std::string>{"download-progress", "download-complete"}));
  EXPECT_EQ(app_->events()[0].payload, R"({"received":0,"total":0,"speed":0})");
  EXPECT_EQ(app_->events()[1].payload, R"({"success":true,"errors":[],"files_downloaded":0})");
  EXPECT_EQ(server_.request_count(), 0u);
  EXPECT_FALSE(fs::exists(staging()));
  EXPECT_FALSE(fs::exists(client_dir_));
}

TEST_F(EngineRun, NotFoundOnEveryAttempt) {
  // The first four attempts each get a 404, only the fourth is named in the error, and no progress
  // event is sent because no body arrived.
  auto outcome = run();  // nothing routed: 404

  EXPECT_EQ(failure_text(outcome), "Attempt 4: HTTP 404 Not Found");
  EXPECT_EQ(server_.request_count(), 4u);
  EXPECT_EQ(app_->names(), std::vector<std::string>{"download-complete"});
  EXPECT_EQ(
      final_complete(),
      nlohmann::json::parse(R"({"success":false,"errors":["Attempt 4: HTTP 404 Not Found"],"files_downloaded":0})"));
  EXPECT_FALSE(fs::exists(staging()));
  EXPECT_FALSE(fs::exists(client_dir_));
}

TEST_F(EngineRun, TransferFaultsEndInTheFourthAttemptsText) {
  struct Case {
    const char* what;
    ScriptedResponse response;
    // Also 0 for the cases that keep the real size.
    std::uint64_t manifest_size;  // 0: the archive's real size
    std::string expected_prefix;
  };
  const std::uint64_t real = archive_.size();
  const std::vector<Case> cases = {
      {"a body cut short", ScriptedResponse{.body = archive_, .cut_after = 1000}, 0, "Attempt 4: Stream error: "},
      {"a manifest size the archive does not have", ScriptedResponse{.body = archive_}, real + 10,
       "Attempt 4: Archive size mismatch: expected " + std::to_string(real + 10) + " bytes, got " +
           std::to_string(real) + " bytes"},
      {"a different archive", ScriptedResponse{.body = std::string(real, 'x')}, 0,
       "Attempt 4: Archive hash mismatch: expected " + manifest_.archive.hash + ", got " +
           testing::md5_hex(std::string(real, 'x'))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    app_ = std::make_shared<RecordingApp>();
    // manifest_ is shared by the cases, so its size is set again each time instead of carrying
    // over from the previous case.
    manifest_.archive.size = c.manifest_size ? c.manifest_size : real;
    server_.route(archive_target(), c.response);

    auto outcome = run();

    // Every case fails at transfer or check time on all four attempts, and nothing is extracted.
    EXPECT_TRUE(failure_text(outcome).starts_with(c.expected_prefix)) << failure_text(outcome);
    EXPECT_EQ(server_.request_count(archive_target()), 4u);
    EXPECT_EQ(final_complete()["errors"][0], failure_text(outcome));
    EXPECT_FALSE(fs::exists(staging()));
    EXPECT_FALSE(fs::exists(client_dir_)) << "nothing was extracted";
  }
}

// The archive's digest is taken as the body is written: what it reports is the
// digest of the bytes that reached the disk, and the size and digest checks fail with their texts.
TEST_F(EngineRun, DigestTakenWhileWritingIsThatOfTheFileOnDisk) {
  // One byte flipped in the middle keeps the size, so only the digest check can fail; the cut body
  // is 100 bytes short and sent without a declared length, so only the size check can catch it.
  std::string changed = archive_;
  changed[changed.size() / 2] = static_cast<char>(changed[changed.size() / 2] ^ 0x20);
  const std::string cut = archive_.substr(0, archive_.size() - 100);
  struct Case {
    const char* what;
    ScriptedResponse response;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"one byte changed", ScriptedResponse{.body = changed},
       "Attempt 4: Archive hash mismatch: expected " + manifest_.archive.hash + ", got " + testing::md5_hex(changed)},
      {"a body that ends early without a declared length",
       ScriptedResponse{.body = cut, .framing = testing::Framing::close_delimited},
       "Attempt 4: Archive size mismatch: expected " + std::to_string(archive_.size()) + " bytes, got " +
           std::to_string(cut.size()) + " bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    app_ = std::make_shared<RecordingApp>();
    server_.route(archive_target(), c.response);
    EXPECT_EQ(failure_text(run()), c.text);
    EXPECT_FALSE(fs::exists(client_dir_)) << "nothing was extracted";
  }
  // The good body passes the same checks, and the staged archive holds exactly what was digested.
  app_ = std::make_shared<RecordingApp>();
  // The good body arrives in 1,000-byte pieces; staging only keeps the file, so its digest can be
  // compared with the manifest's.
  server_.route(archive_target(), ScriptedResponse{.body = archive_, .piece_size = 1000});
  DownloadOutcome staged_run = run(/*stage_only=*/true);
  auto staged = std::get_if<outcome::Staged>(&staged_run);
  ASSERT_NE(staged, nullptr) << failure_text(staged_run);
  EXPECT_EQ(testing::md5_hex(testing::read_file(staged->update.archive_path)), manifest_.archive.hash);
}

// The server declares the real length while the manifest claims 10 bytes more: progress totals
// follow the declared length, each of the four attempts ends with one event at that total, and
// each attempt then fails the size check against the manifest.
TEST_F(EngineRun, DeclaredLengthDrivesTotalButTheManifestSizeIsChecked) {
  // The server declares the real length; the manifest claims 10 bytes more.
  manifest_.archive.size = archive_.size() + 10;
  server_.route(archive_target(), ScriptedResponse{.body = archive_});

  auto outcome = run();

  EXPECT_TRUE(failure_text(outcome).starts_with("Attempt 4: Archive size mismatch")) << failure_text(outcome);
  auto events = progress();
  ASSERT_FALSE(events.empty());
  std::size_t finals = 0;
  for (auto& e : events) {
    EXPECT_EQ(e["total"], archive_.size());
    if (e["received"] == archive_.size()) ++finals;
  }
  EXPECT_EQ(finals, 4u) << "each attempt ends with its event at the declared total";
}

// With no declared length, the manifest's size is the only total there is, and the run still
// completes.
TEST_F(EngineRun, WithoutDeclaredLengthTotalIsTheManifestSize) {
  server_.route(archive_target(), ScriptedResponse{.body = archive_, .framing = testing::Framing::close_delimited});

  auto outcome = run();

  EXPECT_TRUE(std::holds_alternative<outcome::Completed>(outcome)) << failure_text(outcome);
  auto events = progress();
  ASSERT_FALSE(events.empty());
  for (auto& e : events) EXPECT_EQ(e["total"], archive_.size());
  EXPECT_EQ(events.back()["received"], archive_.size());
}

// The manifest size is 100 bytes below the real one and arrives in the middle of a 16,000-byte
// piece, so received never lands exactly on total; by the throttle's rule no event is at total,
// and the size check fails.
TEST_F(EngineRun, ChunkCrossingTotalSendsNoFinalEvent) {
  // No declared length and a manifest size inside a piece: received jumps over total.
  manifest_.archive.size = archive_.size() - 100;
  server_.route(archive_target(), ScriptedResponse{.body = archive_,
                                                   .framing = testing::Framing::close_delimited,
                                                   .piece_size = 16'000,
                                                   .piece_delay = std::chrono::milliseconds(1)});

  auto outcome = run();

  EXPECT_TRUE(failure_text(outcome).starts_with("Attempt 4: Archive size mismatch")) << failure_text(outcome);
  for (auto& e : progress()) {
    EXPECT_EQ(e["total"], manifest_.archive.size);
    EXPECT_NE(e["received"], manifest_.archive.size);
  }
}

// With the 65,535-byte interval of the rule, every event before the last must come after more than
// 65,535 new bytes and at most 65,535 + 16,384 = 81,919 bytes, because one read can carry the
// count past the threshold by at most one chunk.
TEST_F(EngineRun, ProgressFollowsTheByteRuleExactly) {
  // 400,000 bytes in 10,000-byte pieces; whatever chunks the client reads, every
  // event must come as soon as more than 65,535 bytes piled up, plus one at total.
  files_ = {{"big.bin", repeated(400'000, 'q')}};
  archive_ = testing::zip_of(files_).bytes();
  manifest_ = testing::manifest_for(files_, "client.zip", archive_);
  server_.route(archive_target(),
                ScriptedResponse{.body = archive_, .piece_size = 10'000, .piece_delay = std::chrono::milliseconds(1)});

  auto outcome = run();

  ASSERT_TRUE(std::holds_alternative<outcome::Completed>(outcome)) << failure_text(outcome);
  auto events = progress();
  ASSERT_GE(events.size(), 2u);
  constexpr std::uint64_t max_chunk = 16 * 1024;  // the most one read of the client delivers here
  std::uint64_t last = 0;
  for (std::size_t i = 0; i < events.size(); ++i) {
    const auto received = events[i]["received"].get<std::uint64_t>();
    EXPECT_EQ(events[i]["total"], archive_.size());
    EXPECT_TRUE(events[i]["speed"].is_number());
    EXPECT_GE(events[i]["speed"].get<double>(), 0.0);
    // The last event is exempt from the gap check because it comes at total however few bytes
    // preceded it.
    if (i + 1 < events.size()) {
      EXPECT_GT(received - last, PROGRESS_INTERVAL_BYTES) << "event " << i;
      EXPECT_LE(received - last, PROGRESS_INTERVAL_BYTES + max_chunk) << "event " << i << " came late";
    } else {
      EXPECT_EQ(received, archive_.size());
    }
    last = received;
  }
  EXPECT_EQ(app_->names().back(), "download-complete");
}

// The first response carries four extra bytes and fails the size check; the second is good and is
// the only outcome reported.
TEST_F(EngineRun, SizeMismatchThenGoodAttemptReportsOnlySuccess) {
  server_.route(archive_target(), std::vector<ScriptedResponse>{ScriptedResponse{.body = archive_ + "junk"},
                                                                ScriptedResponse{.body = archive_}});

  auto outcome = run();

  EXPECT_TRUE(std::holds_alternative<outcome::Completed>(outcome)) << failure_text(outcome);
  EXPECT_EQ(server_.request_count(archive_target()), 2u);
  EXPECT_EQ(final_complete(), nlohmann::json::parse(R"({"success":true,"errors":[],"files_downloaded":3})"));
  // The second attempt starts again from zero. Within one attempt the counts only grow, so a count that does
  // not grow is a new attempt, even when both attempts report their first event at the same count.
  auto events = progress();
  std::size_t restarts = 0;
  for (std::size_t i = 1; i < events.size(); ++i) {
    // Counts only grow within one attempt, so a count that does not grow marks the start of the
    // next attempt; exactly one such point means exactly two attempts.
    if (events[i]["received"] <= events[i - 1]["received"]) ++restarts;
  }
  EXPECT_EQ(restarts, 1u);
  for (auto& e : app_->events()) EXPECT_EQ(e.payload.find("mismatch"), std::string::npos);
}

TEST_F(EngineRun, FileMissingFromArchiveFailsAfterFourExtractions) {
  // The manifest lists a file the archive lacks, so every attempt downloads and extracts, then
  // fails verification; the text has no attempt number, and the extracted files stay.
  manifest_.files["data/never-shipped.dat"] = {4, testing::md5_hex("lost")};
  server_.route(archive_target(), ScriptedResponse{.body = archive_});

  auto outcome = run();

  EXPECT_EQ(failure_text(outcome),
            "Post-extraction verification failed (1 files): data/never-shipped.dat: missing after extraction");
  EXPECT_EQ(server_.request_count(archive_target()), 4u);
  EXPECT_EQ(final_complete()["errors"][0], failure_text(outcome));
  EXPECT_EQ(testing::files_under(client_dir_),
            (std::vector<std::string>{"brenv", "data/empty.txt", "data/things.otpkg"}))
      << "what the extractions wrote stays";
  EXPECT_FALSE(fs::exists(staging()));
}

TEST_F(EngineRun, ArchiveThatDoesNotExtractFailsWithoutAttemptNumber) {
  const std::string not_a_zip = repeated(5'000, 'z');
  // The manifest's size and digest match this body, so the transfer checks pass and extraction is
  // what fails, still on all four attempts.
  manifest_.archive = {"client.zip", not_a_zip.size(), testing::md5_hex(not_a_zip)};
  server_.route(archive_target(), ScriptedResponse{.body = not_a_zip});

  auto outcome = run();

  EXPECT_TRUE(failure_text(outcome).starts_with("Extraction failed: ")) << failure_text(outcome);
  EXPECT_EQ(server_.request_count(archive_target()), 4u);
  EXPECT_FALSE(fs::exists(staging()));
}

TEST_F(EngineRun, ArchiveNameThatIsNotPlainIsRefusedBeforeAnything) {
  // Each name is refused before any request or folder: the error quotes the name, the completion
  // is the only event, and the temporary folder holds no files.
  for (const char* name : {"../client.zip", "sub/client.zip", "sub\\client.zip", "..", "/tmp/client.zip"}) {
    SCOPED_TRACE(name);
    app_ = std::make_shared<RecordingApp>();
    manifest_.archive.name = name;

    auto outcome = run();

    EXPECT_NE(failure_text(outcome).find(name), std::string::npos) << failure_text(outcome);
    EXPECT_EQ(app_->names(), std::vector<std::string>{"download-complete"});
    EXPECT_EQ(final_complete()["errors"][0], failure_text(outcome));
    EXPECT_EQ(server_.request_count(), 0u);
    EXPECT_FALSE(fs::exists(staging()));
    EXPECT_TRUE(testing::files_under(temp_.path()).empty());
  }
}

// Staging only returns the checked archive, its folder and the manifest, sends progress but no
// completion, and extracts nothing.
TEST_F(EngineRun, StageOnlyKeepsTheCheckedArchiveAndSendsNoCompletion) {
  server_.route(archive_target(), ScriptedResponse{.body = archive_});

  auto outcome = run(/*stage_only=*/true);

  auto staged = std::get_if<outcome::Staged>(&outcome);
  ASSERT_NE(staged, nullptr) << failure_text(outcome);
  EXPECT_EQ(staged->update.archive_path, staging() / "client.zip");
  EXPECT_EQ(staged->update.staging_dir, staging());
  EXPECT_EQ(staged->update.manifest, manifest_);
  EXPECT_EQ(testing::read_file(staged->update.archive_path), archive_);
  EXPECT_TRUE(app_->events_named(DOWNLOAD_COMPLETE_EVENT).empty());
  EXPECT_FALSE(app_->events_named(DOWNLOAD_PROGRESS_EVENT).empty());
  EXPECT_FALSE(fs::exists(client_dir_)) << "nothing extracted";
}

// The run finds the client out of date once, and only then asks whether to
// stage only; the caller's removal of unlisted files runs in a run that installs.
TEST_F(EngineRun, StageOnlyIsAskedOnceAndOnlyWhenOutOfDate) {
  server_.route(archive_target(), ScriptedResponse{.body = archive_});
  struct Case {
    bool up_to_date;
    bool stage_only;
    int asked;
    int removals;
  };
  // Matching local files make the run up to date and an empty inventory makes it out of date; the
  // removal callback runs only when the run goes on to install.
  for (const Case c : {Case{true, false, 0, 0}, Case{false, true, 1, 0}, Case{false, false, 1, 1}}) {
    SCOPED_TRACE(::testing::Message() << "up to date " << c.up_to_date << ", stage only " << c.stage_only);
    int asked = 0;
    int removals = 0;
    auto outcome = download_and_extract(
        app_, *client_, server_.base_url(), client_dir_, manifest_, c.up_to_date ? manifest_.files : FileMap{},
        [&] {
          ++asked;
          return c.stage_only;
        },
        [&](const Manifest&) { ++removals; });
    EXPECT_EQ(asked, c.asked);
    EXPECT_EQ(removals, c.removals);
    EXPECT_FALSE(std::holds_alternative<outcome::Failed>(outcome)) << failure_text(outcome);
  }
}

TEST_F(EngineRun, BaseEndingInSlashIsRequestedAsIs) {
  // The base URL is joined to "/" and the name without collapsing slashes, so the server is routed
  // the double-slash target.
  server_.route("//client.zip?hash=" + manifest_.archive.hash, ScriptedResponse{.body = archive_});

  auto outcome =
      download_and_extract(app_, *client_, server_.base_url() + "/", client_dir_, manifest_, {}, [] { return false; });

  EXPECT_TRUE(std::holds_alternative<outcome::Completed>(outcome)) << failure_text(outcome);
  ASSERT_EQ(server_.request_count(), 1u);
  EXPECT_EQ(server_.requests()[0].target, "//client.zip?hash=" + manifest_.archive.hash);
}

// The staging folder holds the launcher's archive and nothing else of its
// making: what a user keeps there survives every way a run ends, and a link
// there is never followed.
TEST_F(EngineRun, StagingFolderKeepsWhatTheLauncherDidNotWrite) {
  // A file the user keeps in the staging folder must survive an install, repeated 404s and a cut
  // body, and afterwards it must be the only file there.
  struct Case {
    const char* what;
    ScriptedResponse response;
    bool completes;
  };
  const std::vector<Case> cases = {
      {"an install", ScriptedResponse{.body = archive_}, true},
      {"four failed transfers", ScriptedResponse{.status = 404}, false},
      {"a body cut short", ScriptedResponse{.body = archive_, .cut_after = 1000}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    app_ = std::make_shared<RecordingApp>();
    // The client folder is cleared each time so that every case runs a full download.
    fs::remove_all(client_dir_);
    testing::write_file(staging() / "holiday.jpg", "the user's own");
    server_.route(archive_target(), c.response);

    auto outcome = run();

    EXPECT_EQ(std::holds_alternative<outcome::Completed>(outcome), c.completes) << failure_text(outcome);
    EXPECT_EQ(testing::read_file(staging() / "holiday.jpg"), "the user's own");
    EXPECT_EQ(testing::files_under(staging()), std::vector<std::string>{"holiday.jpg"})
        << "the archive and its partial file went";
  }

  // A "temp" that is a link to a folder elsewhere is refused as a folder that cannot be made.
  fs::remove_all(staging());
  const fs::path elsewhere = temp_.path() / "elsewhere";
  testing::write_file(elsewhere / "client.zip", "not the launcher's");
  try {
    // The staging folder becomes a link to another folder that already holds a "client.zip"; the
    // run must refuse the link before any request and leave both the link and that file alone.
    fs::create_directory_symlink(elsewhere, staging());
  } catch (const fs::filesystem_error& e) {
    // GTEST_SKIP returns from the test body, so nothing below runs when the link cannot be made.
    GTEST_SKIP() << "links cannot be made here (Windows without the right to make them): " << e.what();
  }
  app_ = std::make_shared<RecordingApp>();
  server_.route(archive_target(), ScriptedResponse{.body = archive_});

  auto outcome = run();

  EXPECT_TRUE(failure_text(outcome).starts_with("Failed to create temp directory: ")) << failure_text(outcome);
  EXPECT_EQ(final_complete()["errors"][0], failure_text(outcome));
  EXPECT_EQ(server_.request_count(archive_target()), 0u);
  EXPECT_TRUE(fs::is_symlink(staging()));
  EXPECT_EQ(testing::files_under(elsewhere), std::vector<std::string>{"client.zip"});
  EXPECT_EQ(testing::read_file(elsewhere / "client.zip"), "not the launcher's");
}

// Links and hard links in the client folder are replaced by the new file,
// never written through; a folder that is a link is never entered.
TEST_F(EngineRun, LinksInTheClientFolderAreNeverWrittenThrough) {
  // Each case plants a link to a file outside the client folder where an archive entry goes; a
  // link or hard link to a file is replaced, while a linked folder makes extraction fail.
  struct Case {
    const char* what;
    void (*plant)(const fs::path& client, const fs::path& outside);
    bool completes;
  };
  const std::vector<Case> cases = {
      {"a file that is a link",
       [](const fs::path& client, const fs::path& outside) {
         fs::create_symlink(outside / "things.otpkg", client / "data/things.otpkg");
       },
       true},
      {"a file that is a hard link",
       [](const fs::path& client, const fs::path& outside) {
         fs::create_hard_link(outside / "things.otpkg", client / "data/things.otpkg");
       },
       true},
      {"a folder that is a link",
       [](const fs::path& client, const fs::path& outside) {
         fs::remove(client / "data");
         fs::create_directory_symlink(outside, client / "data");
       },
       false},
  };
  server_.route(archive_target(), ScriptedResponse{.body = archive_});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    app_ = std::make_shared<RecordingApp>();
    const fs::path outside = temp_.path() / "outside";
    fs::remove_all(outside);
    fs::remove_all(client_dir_);
    testing::write_file(outside / "things.otpkg", "precious");
    // data is created first so the planters have a parent, and the folder case removes it again to
    // put a link in its place.
    fs::create_directories(client_dir_ / "data");
    try {
      c.plant(client_dir_, outside);
    } catch (const fs::filesystem_error& e) {
      GTEST_SKIP() << "links cannot be made here (Windows without the right to make them): " << e.what();
    }

    auto outcome = run();

    // Comparing with == inside EXPECT_TRUE keeps a failure message from printing the 150,000-byte
    // contents.
    EXPECT_TRUE(testing::read_file(outside / "things.otpkg") == "precious") << "the file outside was written";
    EXPECT_EQ(testing::files_under(outside), std::vector<std::string>{"things.otpkg"});
    if (c.completes) {
      EXPECT_TRUE(std::holds_alternative<outcome::Completed>(outcome)) << failure_text(outcome);
      // symlink_status inspects the entry itself rather than what a link points at, so a link left
      // in place would fail this check.
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(client_dir_ / "data/things.otpkg")));
      EXPECT_TRUE(testing::read_file(client_dir_ / "data/things.otpkg") == files_[1].second);
    } else {
      // rfind with position 0 only matches at the start, so this is a starts-with check.
      EXPECT_EQ(failure_text(outcome).rfind("Extraction failed: Failed to create parent dir: ", 0), 0u)
          << failure_text(outcome);
      EXPECT_NE(failure_text(outcome).find("link"), std::string::npos) << failure_text(outcome);
      EXPECT_TRUE(fs::is_symlink(client_dir_ / "data"));
    }
  }
}

// A body that runs past the manifest's size is stopped there, not written whole.
TEST_F(EngineRun, OversizedBodyStopsNearTheExpectedSize) {
  // 16u << 20 is 16,777,216 bytes of junk after the real archive, sent without a declared length,
  // so only the manifest's size can stop the transfer.
  constexpr std::uint64_t junk = 16u << 20;
  server_.route(archive_target(), ScriptedResponse{.body = archive_ + std::string(junk, 'j'),
                                                   .framing = testing::Framing::close_delimited});

  auto outcome = run();

  const std::string prefix =
      "Attempt 4: Archive size mismatch: expected " + std::to_string(archive_.size()) + " bytes, got ";
  const std::string text = failure_text(outcome);
  ASSERT_TRUE(text.starts_with(prefix)) << text;
  const std::uint64_t got = std::stoull(text.substr(prefix.size()));
  EXPECT_GT(got, archive_.size());
  // The reported size must be above the expected size, showing the overflow was seen, but below
  // expected + 1,048,576, showing the transfer stopped early.
  EXPECT_LT(got, archive_.size() + (1u << 20)) << "the transfer went on past the expected size";
  std::uint64_t most = 0;
  for (auto& e : progress()) most = std::max(most, e["received"].get<std::uint64_t>());
  EXPECT_LE(most, archive_.size()) << "progress went past the expected size";
  EXPECT_FALSE(fs::exists(client_dir_));
}

// The archive name is one path segment of the address, percent-encoded where
// it must be; a name that needs nothing is sent as it is.
TEST_F(EngineRun, ArchiveNameIsSentAsOneEncodedPathSegment) {
  // The name becomes one percent-encoded path segment: a space, "#", "?" and "%" are encoded, the
  // UTF-8 bytes of a non-ASCII letter are encoded with upper-case hex, and letters, digits, "-",
  // "_", ".", "~", "(", ")", "+" and "=" are sent as they are.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"client v2.zip", "/client%20v2.zip"},
      {"client#frag.zip", "/client%23frag.zip"},
#ifndef _WIN32
      {"why?.zip", "/why%3F.zip"},  // "?" cannot stand in a Windows file name
#endif
      {"100%.zip", "/100%25.zip"},
      {"caf\xc3\xa9.zip", "/caf%C3%A9.zip"},
      {"plain-name_1.0~(x)+y=z.zip", "/plain-name_1.0~(x)+y=z.zip"},
  };
  for (const auto& [name, path] : cases) {
    SCOPED_TRACE(name);
    app_ = std::make_shared<RecordingApp>();
    fs::remove_all(client_dir_);
    manifest_.archive.name = name;
    const std::string target = path + "?hash=" + manifest_.archive.hash;
    server_.route(target, ScriptedResponse{.body = archive_});

    auto outcome = run();

    EXPECT_TRUE(std::holds_alternative<outcome::Completed>(outcome)) << failure_text(outcome);
    ASSERT_FALSE(server_.requests().empty());
    EXPECT_EQ(server_.requests().back().target, target);
  }
}

#ifndef _WIN32
// Things that are not files where the archive or a listed file goes are
// replaced by the new file; nothing waits on a FIFO.
TEST_F(EngineRun, FifosWhereFilesGoAreReplacedWithoutWaiting) {
  const std::vector<std::pair<const char*, fs::path>> cases = {
      {"the archive", staging() / "client.zip"},
      {"a listed file", client_dir_ / "data/things.otpkg"},
  };
  server_.route(archive_target(), ScriptedResponse{.body = archive_});
  for (const auto& [what, fifo] : cases) {
    SCOPED_TRACE(what);
    app_ = std::make_shared<RecordingApp>();
    fs::remove_all(client_dir_);
    fs::remove_all(staging());
    fs::create_directories(fifo.parent_path());
    // mkfifo returns 0 on success; the test stops if the FIFO cannot be made.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);

    auto outcome = bounded([&] { return run(); });

    EXPECT_TRUE(std::holds_alternative<outcome::Completed>(outcome)) << failure_text(outcome);
    EXPECT_TRUE(testing::read_file(client_dir_ / "data/things.otpkg") == files_[1].second);
  }
}
#endif

}  // namespace
}  // namespace launcher
