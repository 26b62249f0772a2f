/*
 * Exercises token usage recording and price overrides, which live as two JSON files in one data
 * directory under the home directory. The fixture removes that directory before and after each
 * test, so a test starts with no state and the first successful write has to create it. Results
 * are compared as exact text where layout matters and as parsed JSON where only the values do. The
 * tests also pin how the operations differ when the directory is missing, the file is damaged or
 * another holder has the lock.
 */
#include "core/ai/token_usage.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/atomic_file.hpp"
#include "core/base/home.hpp"
#include "tests/support/files.hpp"

namespace korvane::operations {
namespace {
namespace token_usage_test {

namespace fs = std::filesystem;
using korvane::testing::ScopedEnv;
using korvane::testing::read_text;
using korvane::testing::write_text;
using nlohmann::json;

// Files in the data directory whose names start with `prefix`.
std::vector<fs::path> files_starting(const fs::path& dir, const std::string& prefix) {
  std::vector<fs::path> found;
  // directory_iterator throws on a missing directory, so an absent one counts as holding no
  // matches.
  if (!fs::exists(dir)) return found;
  for (const auto& entry : fs::directory_iterator(dir)) {
    // With start position 0, rfind can match only at the front, making this a prefix test:
    // ".token-usage.json.tmp" does not match "token-usage.json".
    if (entry.path().filename().string().rfind(prefix, 0) == 0) found.push_back(entry.path());
  }
  return found;
}

class TokenUsage : public ::testing::Test {
 protected:
  // This deletes the whole directory under whatever home_dir() reports, so the tests must run with
  // a home whose .korvane holds nothing worth keeping.
  void SetUp() override { fs::remove_all(dir()); }
  void TearDown() override { fs::remove_all(dir()); }

  static fs::path dir() { return *home_dir() / ".korvane"; }
  static fs::path usage() { return dir() / "token-usage.json"; }
  static fs::path pricing() { return dir() / "pricing.json"; }
};

TEST_F(TokenUsage, RecordsPerModelAndFeatureIntoAPrettyPrintedSortedFile) {
  record_token_usage("claude-haiku-4-5", "commit", 100, 20, 0, 0);
  EXPECT_EQ(read_text(usage()),
            "{\n"
            "  \"claude-haiku-4-5\": {\n"
            "    \"commit\": {\n"
            "      \"cacheCreationTokens\": 0,\n"
            "      \"cacheReadTokens\": 0,\n"
            "      \"inputTokens\": 100,\n"
            "      \"outputTokens\": 20,\n"
            "      \"requests\": 1\n"
            "    }\n"
            "  }\n"
            "}");

  // Distinct numbers reveal the argument order: input, output, cache creation, cache read. Added
  // to the first call, input becomes 100 + 1 = 101 and output 20 + 2 = 22.
  record_token_usage("claude-haiku-4-5", "commit", 1, 2, 3, 4);
  record_token_usage("claude-haiku-4-5", "pr", 5, 6, 7, 8);
  EXPECT_EQ(json::parse(get_token_usage()), json::parse(R"({"claude-haiku-4-5": {
    "commit": {"cacheCreationTokens": 3, "cacheReadTokens": 4, "inputTokens": 101,
               "outputTokens": 22, "requests": 2},
    "pr": {"cacheCreationTokens": 7, "cacheReadTokens": 8, "inputTokens": 5,
           "outputTokens": 6, "requests": 1}}})"));

  // A counter that is not a whole non-negative number restarts from the new count; members
  // that are not objects are left alone.
  write_text(usage(), R"({"m": {"f": {"inputTokens": "lots", "requests": 4, "extra": true}},
                          "n": 7, "o": {"g": [1]}})");
  // The text "lots" is dropped, so inputTokens becomes 9, while the valid requests count goes from
  // 4 to 5. Absent counters are added and the unknown member "extra" survives.
  record_token_usage("m", "f", 9, 1, 0, 0);
  record_token_usage("n", "f", 9, 1, 0, 0);
  record_token_usage("o", "g", 9, 1, 0, 0);
  EXPECT_EQ(json::parse(get_token_usage()), json::parse(R"({
    "m": {"f": {"cacheCreationTokens": 0, "cacheReadTokens": 0, "extra": true,
                "inputTokens": 9, "outputTokens": 1, "requests": 5}},
    "n": 7, "o": {"g": [1]}})"));
  // The root is still an object, so odd values inside it do not make the whole file count as
  // damaged.
  EXPECT_TRUE(files_starting(dir(), "token-usage.json.corrupt-").empty());
}

TEST_F(TokenUsage, KeepsAnUnreadableFileAsideBeforeStartingAfresh) {
  // Two kinds of damage: text cut off in the middle, which does not parse, and valid JSON whose
  // root is not an object.
  for (const char* text : {"{\"m\": {\"f\": {\"inputTokens\": 5", "[1, 2]"}) {
    const std::string damaged = text;
    SCOPED_TRACE(damaged);
    // Clears the copy kept in the previous round; otherwise the count of one below would fail on
    // the second text.
    fs::remove_all(dir());
    write_text(usage(), damaged);
    // An array parses, so the reader hands it back as it is; only recording insists on an object
    // at the root.
    if (damaged.front() == '[') {
      EXPECT_EQ(json::parse(get_token_usage()), json::parse(damaged));
    }

    record_token_usage("m", "f", 3, 4, 0, 0);

    EXPECT_EQ(json::parse(get_token_usage()), json::parse(R"({"m": {"f": {"cacheCreationTokens": 0,
      "cacheReadTokens": 0, "inputTokens": 3, "outputTokens": 4, "requests": 1}}})"));
    const auto kept = files_starting(dir(), "token-usage.json.corrupt-");
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(read_text(kept[0]), damaged);
  }
  // Readers never fail: an invalid file reads as an empty object.
  write_text(usage(), "not json");
  EXPECT_EQ(json::parse(get_token_usage()), json::object());
}

TEST_F(TokenUsage, ConcurrentRecordingsLoseNothing) {
  constexpr int kThreads = 8;
  constexpr int kEach = 25;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kEach; ++i) {
        // Even threads record "commit" and odd ones "pr", so kThreads must stay even for the
        // shared totals below. Each feature gets 4 * 25 = 100 requests, 1000 input tokens and 300
        // cache reads; an overwritten update would leave less.
        record_token_usage("claude-haiku-4-5", t % 2 == 0 ? "commit" : "pr", 10, 1, 2, 3);
      }
    });
  }
  for (auto& thread : threads) thread.join();

  const json recorded = json::parse(get_token_usage());
  for (const char* feature : {"commit", "pr"}) {
    SCOPED_TRACE(feature);
    const json& r = recorded["claude-haiku-4-5"][feature];
    EXPECT_EQ(r["requests"], kThreads / 2 * kEach);
    EXPECT_EQ(r["inputTokens"], kThreads / 2 * kEach * 10);
    EXPECT_EQ(r["cacheReadTokens"], kThreads / 2 * kEach * 3);
  }
  // No temporary file is left behind.
  EXPECT_TRUE(files_starting(dir(), ".token-usage.json.tmp").empty());
}

TEST_F(TokenUsage, ChangesWaitForTheFilesStateLockAndLeaveNoLockFileBesideIt) {
  // The lock every state file is changed under (another window's recording holds it
  // across its read-change-write); a private lock of this module would not make them wait.
  record_token_usage("m", "f", 1, 0, 0, 0);
  {
    std::unique_lock held(fs_atomic::StateFileLock::of(usage()));
    // The async policy forces a separate thread. A deferred task would report deferred instead of
    // timeout and would run only at get().
    auto recording = std::async(std::launch::async, [] { record_token_usage("m", "f", 1, 0, 0, 0); });
    auto resetting = std::async(std::launch::async, [] { return reset_token_usage(); });
    EXPECT_EQ(recording.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    // Both tasks were started before the 200 ms wait above, so polling without a further wait is
    // enough here.
    EXPECT_EQ(resetting.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    EXPECT_EQ(json::parse(get_token_usage())["m"]["f"]["requests"], 1);  // readers never wait
    // Release comes before get(): both tasks need this lock, and waiting for them while holding it
    // would hang the test.
    held.unlock();
    recording.get();
    // Either task may take the lock first, so the final counts are not fixed and only completion
    // is checked.
    EXPECT_TRUE(resetting.get());
  }
  EXPECT_TRUE(files_starting(dir(), ".token-usage.json.lock").empty());
}

TEST_F(TokenUsage, ResetWritesAnEmptyObjectAndNeedsTheDirectory) {
  // Unlike recording, a reset does not create the data directory; it fails and leaves the disk as
  // it was.
  auto missing = reset_token_usage();
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message.rfind("Failed to reset token usage: ", 0), 0u) << missing.error().message;
  EXPECT_FALSE(fs::exists(dir()));

  record_token_usage("m", "f", 1, 1, 0, 0);
  ASSERT_TRUE(reset_token_usage());
  EXPECT_EQ(read_text(usage()), "{}");

  // HOME stays unset to the end of the test body, so dir(), usage() and pricing(), which
  // dereference home_dir(), must not be called from here on. The guard is gone before TearDown
  // needs them.
  ScopedEnv no_home("HOME", nullptr);
  EXPECT_FALSE(token_usage_path());
  auto no_location = reset_token_usage();
  ASSERT_FALSE(no_location);
  EXPECT_EQ(no_location.error().message, "Could not determine home directory");
  EXPECT_EQ(set_pricing_override("m", 1, 2, 3, 4).error().message, "Could not determine home directory");
  EXPECT_EQ(delete_pricing_override("m").error().message, "Could not determine home directory");
  record_token_usage("m", "f", 1, 1, 0, 0);  // silently nothing
  EXPECT_EQ(json::parse(get_token_usage()), json::object());
}

TEST_F(TokenUsage, PriceOverridesReplaceWholeRecordsAndRefuseANonObjectFile) {
  ASSERT_TRUE(set_pricing_override("claude-haiku-4-5", 1, 5, 1.25, 0.1));
  ASSERT_TRUE(set_pricing_override("claude-opus-4", 15, 75, 18.75, 1.5));
  // The arguments are input, output, cache write and cache read. Nothing of the earlier 1, 5,
  // 1.25, 0.1 may remain, and whole numbers are written as decimals, such as 4.0.
  ASSERT_TRUE(set_pricing_override("claude-haiku-4-5", 0.8, 4, 1, 0.08));
  EXPECT_EQ(read_text(pricing()),
            "{\n"
            "  \"claude-haiku-4-5\": {\n"
            "    \"cacheRead\": 0.08,\n"
            "    \"cacheWrite\": 1.0,\n"
            "    \"input\": 0.8,\n"
            "    \"output\": 4.0\n"
            "  },\n"
            "  \"claude-opus-4\": {\n"
            "    \"cacheRead\": 1.5,\n"
            "    \"cacheWrite\": 18.75,\n"
            "    \"input\": 15.0,\n"
            "    \"output\": 75.0\n"
            "  }\n"
            "}");
  ASSERT_TRUE(delete_pricing_override("claude-opus-4"));
  // Deleting a model that has no override counts as success.
  ASSERT_TRUE(delete_pricing_override("not-there"));
  EXPECT_EQ(json::parse(get_pricing_overrides()), json::parse(R"({"claude-haiku-4-5":
    {"cacheRead": 0.08, "cacheWrite": 1.0, "input": 0.8, "output": 4.0}})"));

  write_text(pricing(), "[1,2]");
  auto refused = set_pricing_override("m", 1, 2, 3, 4);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "Invalid pricing file");
  EXPECT_EQ(read_text(pricing()), "[1,2]");
  // Deletion accepts the array that setting refused. It finds nothing to remove but still rewrites
  // the file, which is why the same values come back indented.
  ASSERT_TRUE(delete_pricing_override("m"));
  EXPECT_EQ(read_text(pricing()), "[\n  1,\n  2\n]");

  // An unreadable file is kept aside, then replaced.
  write_text(pricing(), "{oops");
  ASSERT_TRUE(set_pricing_override("m", 1, 2, 3, 4));
  EXPECT_EQ(json::parse(get_pricing_overrides()),
            json::parse(R"({"m": {"cacheRead": 4.0, "cacheWrite": 3.0, "input": 1.0,
                                   "output": 2.0}})"));
  const auto kept = files_starting(dir(), "pricing.json.corrupt-");
  // Just one copy: the array above parsed, so it was refused in place and not moved aside.
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(read_text(kept[0]), "{oops");

  // Deleting never creates the directory.
  fs::remove_all(dir());
  // A write is attempted even with nothing to delete, so the missing directory surfaces as an
  // error. Setting an override creates the directory instead, as the first call of this test
  // relies on.
  auto no_dir = delete_pricing_override("m");
  ASSERT_FALSE(no_dir);
  EXPECT_EQ(no_dir.error().message.rfind("Failed to write pricing overrides: ", 0), 0u) << no_dir.error().message;
  EXPECT_FALSE(fs::exists(dir()));
}

}  // namespace token_usage_test
}  // namespace
}  // namespace korvane::operations
