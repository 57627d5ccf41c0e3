// The engine's pure rules: event payloads, progress throttling, the name check,
// the staging folder, the up-to-date test and the verification summary.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "downloader/engine/download_engine.h"
#include "downloader/inventory/file_inventory.h"
#include "test_files.h"

namespace launcher {
namespace {

// Integers are printed in full up to the largest uint64, the speed in its shortest round-trip form
// (1.5e300 becomes 1.5e+300), and an infinite or NaN speed becomes null, since JSON has no such
// numbers.
TEST(EventPayloads, ProgressIsCompactWithShortestRoundTripSpeed) {
  struct Case {
    DownloadProgress progress;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {{0, 0, 0.0}, R"({"received":0,"total":0,"speed":0})"},
      {{65536, 200000, 0.1}, R"({"received":65536,"total":200000,"speed":0.1})"},
      {{18446744073709551615ull, 1, 1.5e300}, R"({"received":18446744073709551615,"total":1,"speed":1.5e+300})"},
      {{1, 2, std::numeric_limits<double>::infinity()}, R"({"received":1,"total":2,"speed":null})"},
      {{1, 2, std::nan("")}, R"({"received":1,"total":2,"speed":null})"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_json(c.progress), c.expected);

  // Shortest form that still reads back to the very same double.
  const double awkward = 1.0 / 3.0 * 1234567.0;
  // Parsing the payload back and comparing exactly shows that no digits were lost when the speed
  // was shortened.
  const auto parsed = nlohmann::json::parse(to_json(DownloadProgress{1, 1, awkward}));
  EXPECT_EQ(parsed["speed"].get<double>(), awkward);
}

// Keys come in the order success, errors, files_downloaded; texts with quotes, a newline, a
// backslash or an invalid byte must still yield a payload the JSON parser accepts.
TEST(EventPayloads, CompleteKeepsDeclaredOrderAndEscapesTexts) {
  EXPECT_EQ(to_json(DownloadComplete{true, {}, 12}), R"({"success":true,"errors":[],"files_downloaded":12})");
  EXPECT_EQ(to_json(DownloadComplete{false, {"Attempt 4: HTTP 404 Not Found"}, 0}),
            R"({"success":false,"errors":["Attempt 4: HTTP 404 Not Found"],"files_downloaded":0})");
  const auto tricky = to_json(DownloadComplete{false, {"a \"quoted\"\nline\\", std::string("bad \xff byte")}, 0});
  const auto parsed = nlohmann::json::parse(tricky);
  EXPECT_EQ(parsed["errors"][0], "a \"quoted\"\nline\\");
  EXPECT_EQ(parsed["errors"][1], "bad \xEF\xBF\xBD byte");  // invalid bytes replaced, nothing thrown
}

// Each chunk size in order, and whether an event is due right after it.
struct ThrottleCase {
  // Label printed when the case fails.
  const char* what;
  // Total handed to the throttle; 0 stands for a body whose size is not known.
  std::uint64_t total;
  // Chunk sizes fed to add(), in order.
  std::vector<std::uint64_t> chunks;
  // Expected return of add() after each chunk, one entry per chunk.
  std::vector<bool> due;
};

// The rule: add() reports an event when the bytes since the last event exceed 65,535, or when the
// running count lands exactly on total. Trace of "counted since the last event": 40,000 gives no
// event, 70,000 gives one and resets the count, 65,535 gives none, and 1 more makes 65,536, which
// gives one. In "past total" the count goes 50, 110, 120 and never equals 100, so no event is due.
TEST(ProgressRule, EventWhenMoreThanIntervalOrAtTotal) {
  const std::vector<ThrottleCase> cases = {
      {"exactly 65,535 bytes is not enough", 1'000'000, {65'535}, {false}},
      {"65,536 bytes is", 1'000'000, {65'536}, {true}},
      {"counted since the last event", 1'000'000, {40'000, 30'000, 65'535, 1}, {false, true, false, true}},
      {"a small chunk reaching total", 1'000, {999, 1}, {false, true}},
      {"one chunk that is the whole body", 10, {10}, {true}},
      {"a large chunk gives one event only", 300'000, {300'000}, {true}},
      {"crossing total is no final event", 100'000, {60'000, 60'000}, {false, true}},
      {"past total nothing but the interval", 100, {50, 60, 10}, {false, false, false}},
      {"total 0 never has a final event", 0, {10, 70'000, 5}, {false, true, false}},
      {"an empty chunk at total 0", 0, {0}, {true}},
  };
  for (const auto& c : cases) {
    // A new throttle for each case, so no count carries over between cases.
    ProgressThrottle throttle(c.total);
    std::vector<bool> due;
    for (auto chunk : c.chunks) due.push_back(throttle.add(chunk));
    EXPECT_EQ(due, c.due) << c.what;
  }
}

// With no elapsed time the speed is 0 rather than a division by zero; otherwise it is bytes over
// seconds: 1,000 bytes in 0.5 s give 2,000.
TEST(ProgressRule, SpeedIsZeroBeforeMeasurableTime) {
  EXPECT_EQ(transfer_speed(65'536, 0.0), 0.0);
  EXPECT_EQ(transfer_speed(1'000, 0.5), 2'000.0);
}

TEST(ArchiveName, OnlyOnePlainComponentUnderEitherSyntax) {
  // Only the exact names "." and ".." are refused, so "..zip" and a name with a space pass.
  for (const char* good : {"client.zip", "brenv-1.2.zip", "..zip", "a b.zip"}) {
    EXPECT_TRUE(is_plain_file_name(good)) << good;
  }
  // Refused: empty names, "." and "..", any slash or backslash, a trailing slash, and any colon,
  // which covers drive letters and stream suffixes.
  for (const char* bad : {"", ".", "..", "a/b.zip", "../client.zip", "/client.zip", "a\\b.zip", "\\client.zip",
                          "C:client.zip", "c:", "//server/share", "client.zip/",
                          // a stream of a file on Windows
                          "client.zip:stream", "client.zip::$DATA", ":"}) {
    EXPECT_FALSE(is_plain_file_name(bad)) << bad;
  }
  // The string is built with an explicit length of 3 so the embedded NUL stays in it instead of
  // ending the literal.
  EXPECT_FALSE(is_plain_file_name(std::string("a\0b", 3)));
}

// The staging folder is "temp" beside the client folder; a trailing slash on the client path does
// not change the parent, a bare relative name gives a bare "temp", and the root gives "/temp".
TEST(StagingDir, FolderTempBesideTheClientDirectory) {
  namespace fs = std::filesystem;
  EXPECT_EQ(staging_dir("/games/launcher/brenv"), fs::path("/games/launcher/temp"));
  EXPECT_EQ(staging_dir("/games/launcher/brenv/"), fs::path("/games/launcher/temp"));
  EXPECT_EQ(staging_dir("brenv"), fs::path("temp"));
  EXPECT_EQ(staging_dir("/"), fs::path("/temp"));
}

// needs_update is true when any manifest path is missing from the local inventory or its digest
// text differs; the comparison is exact on paths and digests, ignores sizes and unlisted local
// files, and an empty manifest is never out of date.
TEST(UpToDateTest, DigestsDecideByteForByte) {
  const FileMap manifest = {{"a.txt", {3, "aaaa"}}, {"d/b.txt", {5, "bbbb"}}};
  EXPECT_FALSE(needs_update(manifest, {{"a.txt", {99, "aaaa"}}, {"d/b.txt", {5, "bbbb"}}, {"extra", {1, "x"}}}))
      << "sizes and unlisted files do not count";
  EXPECT_TRUE(needs_update(manifest, {{"a.txt", {3, "aaaa"}}})) << "a file missing";
  EXPECT_TRUE(needs_update(manifest, {{"a.txt", {3, "AAAA"}}, {"d/b.txt", {5, "bbbb"}}})) << "letter case";
  EXPECT_TRUE(needs_update(manifest, {{"A.txt", {3, "aaaa"}}, {"d/b.txt", {5, "bbbb"}}})) << "path case";
  EXPECT_FALSE(needs_update({}, {{"anything", {1, "x"}}})) << "an empty manifest needs nothing";
}

// Success needs only matching digests, so a differing size and an extra file still pass; a failure
// is counted in full, and at most five problems are quoted.
TEST(Verification, SummaryCountsAllAndQuotesFive) {
  EXPECT_TRUE(verify_against({{"a", {1, "h1"}}}, {{"a", {7, "h1"}}, {"other", {1, "z"}}}).has_value());

  auto one = verify_against({{"a/b.dat", {1, "h1"}}}, {{"a/b.dat", {1, "h2"}}});
  ASSERT_FALSE(one);
  // The count is printed as "(1 files)", without any singular form.
  EXPECT_EQ(one.error(), "Post-extraction verification failed (1 files): a/b.dat: expected h1, got h2");

  auto missing = verify_against({{"gone.txt", {1, "h1"}}}, {});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Post-extraction verification failed (1 files): gone.txt: missing after extraction");

  FileMap manifest;
  for (int i = 0; i < 7; ++i) manifest["f" + std::to_string(i)] = {1, "right"};
  auto seven = verify_against(manifest, {});
  ASSERT_FALSE(seven);
  const std::string prefix = "Post-extraction verification failed (7 files): ";
  ASSERT_TRUE(seven.error().starts_with(prefix)) << seven.error();
  const std::string quoted = seven.error().substr(prefix.size());
  std::vector<std::string> parts;
  // When no separator is left, at is npos and substr takes the rest of the text, so the last
  // problem is collected before the loop stops.
  for (std::size_t start = 0;;) {
    auto at = quoted.find("; ", start);
    parts.push_back(quoted.substr(start, at - start));
    if (at == std::string::npos) break;
    start = at + 2;
  }
  ASSERT_EQ(parts.size(), 5u);
  for (const auto& part : parts) EXPECT_TRUE(part.ends_with(": missing after extraction")) << part;
}

// The split of a summary's quoted part into its problems.
std::vector<std::string> quoted_problems(const std::string& summary) {
  std::vector<std::string> parts;
  const std::size_t colon = summary.find("): ");
  if (colon == std::string::npos) return parts;
  const std::string quoted = summary.substr(colon + 3);
  for (std::size_t start = 0;;) {
    auto at = quoted.find("; ", start);
    parts.push_back(quoted.substr(start, at - start));
    if (at == std::string::npos) break;
    start = at + 2;
  }
  return parts;
}

// The same, in byte order: the rule over an inventory quotes them in no order of its own.
std::vector<std::string> sorted_problems(const std::string& summary) {
  auto parts = quoted_problems(summary);
  std::sort(parts.begin(), parts.end());
  return parts;
}

// The check of a folder matches the scan to the manifest without an inventory
// map of its own: it must say exactly what the rule says over the inventory.
TEST(Verification, OfAFolderSaysWhatTheRuleSaysOverItsInventory) {
  // Five files all hold "abc", and abc is the digest the scan reports for them, as ok.txt passing
  // shows; the manifest then fails four ways: a different digest, the same digest in upper case, a
  // name whose case differs from the file on disk, and a file that is absent, while the unlisted
  // extra.txt is ignored.
  test_support::TempDir temp;
  const auto dir = temp.path() / "client";
  const std::string abc = "900150983cd24fb0d6963f7d28e17f72";
  for (const char* name : {"ok.txt", "d/wrong.txt", "upper.txt", "Lost.txt", "extra.txt"}) {
    test_support::write_file(dir / name, "abc");
  }
  FileMap manifest = {
      {"ok.txt", {3, abc}},
      {"d/wrong.txt", {3, "0123456789abcdef0123456789abcdef"}},
      {"upper.txt", {3, "900150983CD24FB0D6963F7D28E17F72"}},  // digests compare as plain text
      {"lost.txt", {3, abc}},                                  // only "Lost.txt" is there
      {"gone.txt", {3, abc}},
  };
#if !defined(_WIN32)
  // Two names that convert to one text: the inventory keeps one of them, and so must the check.
  test_support::write_file(dir / "\xff.bin", "first");
  test_support::write_file(dir / "\xfe.bin", "second");
  // The manifest entry uses the key and digest that the scan itself reports, so this pair adds no
  // failure and the count stays at four on both sides.
  manifest["\xEF\xBF\xBD.bin"] = {5, scan_files(dir).at("\xEF\xBF\xBD.bin").hash};
#endif
  // Both the folder check and the rule over a fresh scan must fail, with the same problems once
  // sorted.
  auto checked = verify_extraction(dir, ManifestIndex(manifest));
  auto by_rule = verify_against(manifest, scan_files(dir));
  ASSERT_FALSE(checked);
  ASSERT_FALSE(by_rule);
  EXPECT_EQ(sorted_problems(checked.error()), sorted_problems(by_rule.error()));
  EXPECT_TRUE(checked.error().starts_with("Post-extraction verification failed (4 files): ")) << checked.error();

  // With the four failing entries removed the check passes, and a folder that does not exist
  // passes against an empty manifest but reports every listed file as missing otherwise.
  for (const char* name : {"d/wrong.txt", "upper.txt", "lost.txt", "gone.txt"}) manifest.erase(name);
  EXPECT_TRUE(verify_extraction(dir, ManifestIndex(manifest)).has_value());
  EXPECT_TRUE(verify_extraction(temp.path() / "missing", ManifestIndex({})).has_value());
  auto nothing_there = verify_extraction(temp.path() / "missing", ManifestIndex({{"ok.txt", {3, abc}}}));
  ASSERT_FALSE(nothing_there);
  EXPECT_EQ(nothing_there.error(), "Post-extraction verification failed (1 files): ok.txt: missing after extraction");
}

// A run holds the manifest in its compact form: the check over it finds the
// same problems with the same texts, quoted in path order.
TEST(Verification, OverTheCompactFormFindsWhatTheRuleFinds) {
  test_support::TempDir temp;
  const auto dir = temp.path() / "client";
  const std::string abc = "900150983cd24fb0d6963f7d28e17f72";
  for (const char* name : {"ok.txt", "d/wrong.txt", "upper.txt", "odd.txt", "Lost.txt"}) {
    test_support::write_file(dir / name, "abc");
  }
  FileMap manifest = {
      {"ok.txt", {3, abc}},
      {"d/wrong.txt", {3, "0123456789abcdef0123456789abcdef"}},
      {"upper.txt", {3, "900150983CD24FB0D6963F7D28E17F72"}},  // never matches: not the form digests take
      {"odd.txt", {3, "not a digest"}},
      {"lost.txt", {3, abc}},
  };
  const ManifestIndex listed(manifest);
  auto compact = verify_extraction(dir, listed);
  auto by_rule = verify_against(manifest, scan_files(dir));
  ASSERT_FALSE(compact);
  ASSERT_FALSE(by_rule);
  EXPECT_TRUE(compact.error().starts_with("Post-extraction verification failed (4 files): ")) << compact.error();
  const std::vector<std::string> in_path_order = {
      "d/wrong.txt: expected 0123456789abcdef0123456789abcdef, got " + abc,
      "lost.txt: missing after extraction",
      "odd.txt: expected not a digest, got " + abc,
      "upper.txt: expected 900150983CD24FB0D6963F7D28E17F72, got " + abc,
  };
  EXPECT_EQ(quoted_problems(compact.error()), in_path_order);
  auto rule_problems = quoted_problems(by_rule.error());
  std::sort(rule_problems.begin(), rule_problems.end());
  EXPECT_EQ(rule_problems, in_path_order);

  // Both files hold "abc", so both listed entries with digest abc pass.
  EXPECT_TRUE(verify_extraction(dir, ManifestIndex({{"ok.txt", {3, abc}}, {"d/wrong.txt", {3, abc}}})).has_value());
  EXPECT_TRUE(verify_extraction(temp.path() / "missing", ManifestIndex({})).has_value());
}

// 300 paths spread over seven folders, plus the empty path, must all be found with their path and
// digest text read back from the index; prefixes, folder names and near-miss names must not be
// found, so lookup matches whole paths only.
TEST(ManifestIndexTest, FindsEveryListedPathAndNothingElse) {
  FileMap files;
  for (int i = 0; i < 300; ++i) files["dir" + std::to_string(i % 7) + "/file" + std::to_string(i)] = {1, "h"};
  files[""] = {0, "empty name"};
  const ManifestIndex listed(files);
  ASSERT_EQ(listed.size(), files.size());
  for (const auto& [path, entry] : files) {
    auto at = listed.find(path);
    ASSERT_TRUE(at) << path;
    EXPECT_EQ(listed.path(*at), path);
    EXPECT_EQ(listed.hash_text(*at), entry.hash);
  }
  for (const char* absent : {"dir0", "dir0/", "dir0/file", "dir0/file00", "zzz", "dir6/file299x"}) {
    EXPECT_FALSE(listed.find(absent)) << absent;
  }
}

}  // namespace
}  // namespace launcher
