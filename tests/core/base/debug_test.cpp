/*
 * Exercises the process-wide debug log and reads the resulting files back from disk to compare
 * their text. Lines enter through breadcrumbs, switch-gated detail calls or explicit appends, and
 * end up in the normal or the developer file under ~/.korvane/log. The checks cover stamping,
 * escaping, routing, the size limit, clearing, failure reporting, file modes and concurrent
 * writers. Tests built on the fixture share global switches and HOME, so they depend on the reset
 * before and after them; the two timestamp tests touch neither.
 */
#include "core/base/debug.hpp"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/files.hpp"

namespace korvane::debug {
namespace {
namespace debug_test {

namespace fs = std::filesystem;
using korvane::testing::ScopedEnv;
using korvane::testing::read_text;

// 5 * 1024 * 1024 bytes. A file of exactly this size is still appended to; one byte more makes the
// next append start it over.
constexpr std::uintmax_t kFiveMebibytes = 5'242'880;

// std::getline drops the newline and adds no empty entry for a trailing one, so "a\nb\n" gives two
// entries and the size equals the number of log lines.
std::vector<std::string> read_lines(const fs::path& p) {
  std::vector<std::string> lines;
  std::istringstream in(read_text(p));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Checks the "[timestamp] " prefix and returns what follows it.
std::string after_timestamp(const std::string& line) {
  // The match includes the space after the bracket, so the suffix starts right at the "[category]"
  // tag. Static, so the pattern is compiled once.
  static const std::regex prefix(R"(^\[\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z\] )");
  std::smatch m;
  if (!std::regex_search(line, m, prefix)) {
    // ASSERT macros need a void function, so this records the failure and returns the untouched
    // line, which then shows up in the caller's comparison too.
    ADD_FAILURE() << "no timestamp prefix: " << line;
    return line;
  }
  return m.suffix().str();
}

// The switches are process-wide and HOME is shared by every test of the process, so each
// test starts with both switches off and no ~/.korvane.
class DebugLog : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }

  // The error_code overload keeps a failed removal from throwing, and a directory that is already
  // gone counts as success. HOME must be set whenever this runs, because the path is built
  // straight from getenv.
  static void reset() {
    set_enabled(false);
    set_dev(false);
    std::error_code ec;
    fs::remove_all(fs::path(std::getenv("HOME")) / ".korvane", ec);
  }

  static fs::path normal_file() { return log_file_path(false); }
  static fs::path dev_file() { return log_file_path(true); }
};

// The rows sit on edges: -1 clamps to the epoch instead of borrowing into 1969, 1709251199999 is
// the last millisecond of a leap day and one more rolls into March, and 2147483648 seconds is one
// past a signed 32-bit count.
TEST(DebugLogTimestamp, FormatsUtcMillisecondsTruncatedAndClampsBeforeTheEpoch) {
  const struct {
    long long millis;
    const char* text;
  } cases[] = {
      {0, "1970-01-01T00:00:00.000Z"},
      {999, "1970-01-01T00:00:00.999Z"},
      {-1, "1970-01-01T00:00:00.000Z"},
      {-31'536'000'000, "1970-01-01T00:00:00.000Z"},
      {31'536'000'000, "1971-01-01T00:00:00.000Z"},
      {68'169'600'000, "1972-02-29T00:00:00.000Z"},
      {951'825'600'000, "2000-02-29T12:00:00.000Z"},
      {1'709'251'199'999, "2024-02-29T23:59:59.999Z"},
      {1'709'251'200'000, "2024-03-01T00:00:00.000Z"},
      {4'107'542'399'999, "2100-02-28T23:59:59.999Z"},  // 2100 is not a leap year
      {4'107'542'400'000, "2100-03-01T00:00:00.000Z"},
      {2'147'483'648'000, "2038-01-19T03:14:08.000Z"},
      {253'402'300'799'999, "9999-12-31T23:59:59.999Z"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(iso_timestamp_at(c.millis), c.text) << c.millis;
  }
}

TEST(DebugLogTimestamp, CurrentTimestampLiesBetweenTheClockReadsAroundIt) {
  using namespace std::chrono;
  const auto now_ms = [] {
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  };
  // Both bounds go through iso_timestamp_at, so the check also ties the two functions to one
  // format. Equality is allowed because all three readings can fall within the same millisecond.
  const std::string before = iso_timestamp_at(now_ms());
  const std::string stamp = iso_timestamp();
  const std::string after = iso_timestamp_at(now_ms());
  // Fixed-width text, so text order is time order.
  EXPECT_LE(before, stamp);
  EXPECT_LE(stamp, after);
}

TEST_F(DebugLog, WritesBreadcrumbsAndDetailLinesWithAndWithoutFields) {
  set_enabled(true);
  breadcrumb("lifecycle", "app setup");
  debug_log("git-cmd", "git status");
  // The keys are deliberately not in alphabetical order: the rendered line has to keep the order
  // the caller gave.
  debug_log("git-cmd", "git fetch", {{"repo", "demo"}, {"args", "fetch --prune"}, {"ms", "75"}});

  const auto lines = read_lines(normal_file());
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(after_timestamp(lines[0]), "[lifecycle] app setup");
  EXPECT_EQ(after_timestamp(lines[1]), "[git-cmd] git status");
  EXPECT_EQ(after_timestamp(lines[2]),
            R"([git-cmd] git fetch {"repo":"demo","args":"fetch --prune","ms":"75"})");
  EXPECT_EQ(read_text(normal_file()).back(), '\n');
}

TEST_F(DebugLog, EscapesFieldKeysAndValuesSoEveryCallWritesExactlyOneLine) {
  const struct {
    Fields fields;
    // Raw literals: \n here is a backslash and an n, whereas the input "one\ntwo\r\n" holds real
    // control characters.
    const char* rendered;
  } cases[] = {
      {{{"branch", R"(say "hi")"}}, R"({"branch":"say \"hi\""})"},
      {{{"k\"ey", "v"}}, R"({"k\"ey":"v"})"},
      {{{"path", R"(C:\dir\)"}}, R"({"path":"C:\\dir\\"})"},
      // A backslash before a quote must not cancel the quote's escape.
      {{{"v", R"(\")"}}, R"({"v":"\\\""})"},
      {{{"error", "one\ntwo\r\n"}}, R"({"error":"one\ntwo\r\n"})"},
      {{{"a", "1"}, {"b", ""}}, R"({"a":"1","b":""})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_fields(c.fields), c.rendered);
  }

  // A value shaped to close the field list and forge a line of its own.
  set_enabled(true);
  debug_log("git-cmd", "git checkout",
            {{"branch", "x\"}\n[2024-01-01T00:00:00.000Z] [lifecycle] app exit\r"}});
  // A newline that got through unescaped would split the call into two entries here.
  const auto lines = read_lines(normal_file());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(after_timestamp(lines[0]),
            R"([git-cmd] git checkout {"branch":"x\"}\n[2024-01-01T00:00:00.000Z] )"
            R"([lifecycle] app exit\r"})");
}

TEST_F(DebugLog, DetailLinesNeedTheSwitchWhileBreadcrumbsAlwaysWrite) {
  debug_log("git2", "lock wait", {{"ms", "3"}});
  // With the switch off a detail call does not even create the file.
  EXPECT_FALSE(fs::exists(normal_file()));

  breadcrumb("heartbeat", "alive");
  set_enabled(true);
  debug_log("git2", "lock wait", {{"ms", "4"}});
  set_enabled(false);
  debug_log("git2", "lock wait", {{"ms", "5"}});

  const auto lines = read_lines(normal_file());
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(after_timestamp(lines[0]), "[heartbeat] alive");
  EXPECT_EQ(after_timestamp(lines[1]), R"([git2] lock wait {"ms":"4"})");
}

TEST_F(DebugLog, KeepsFileOfExactlyFiveMebibytesAndEmptiesALargerOneFirst) {
  // Creates the directory and the file, which resize_file needs to exist.
  ASSERT_TRUE(append_line("first"));

  fs::resize_file(normal_file(), kFiveMebibytes);
  ASSERT_TRUE(append_line("grows"));
  // The size is checked before writing, so a line may carry the file past the limit: "grows" and
  // its newline add 6 bytes.
  EXPECT_EQ(fs::file_size(normal_file()), kFiveMebibytes + 6);

  fs::resize_file(normal_file(), kFiveMebibytes + 1);
  ASSERT_TRUE(append_line("afresh"));
  EXPECT_EQ(read_text(normal_file()), "afresh\n");
}

TEST_F(DebugLog, DeveloperSwitchRoutesLoggedLinesButNotExplicitAppends) {
  EXPECT_EQ(log_dir(), fs::path(std::getenv("HOME")) / ".korvane" / "log");
  EXPECT_EQ(normal_file(), log_dir() / "korvane.log");
  EXPECT_EQ(dev_file(), log_dir() / "korvane-dev.log");

  set_dev(true);
  breadcrumb("webview", "page-load started [main] korvane://localhost/");
  debug_log("git-cmd", "git log");  // detail logging is off: nowhere
  set_enabled(true);
  debug_log("git-cmd", "git log");
  // The user interface's own lines go to the file it names, one call one line.
  ASSERT_TRUE(append_line_to("ui: first\nui: second", false));
  set_dev(false);
  ASSERT_TRUE(append_line_to("ui: dev", true));
  breadcrumb("lifecycle", "app exit");

  const auto dev = read_lines(dev_file());
  ASSERT_EQ(dev.size(), 3u);
  EXPECT_EQ(after_timestamp(dev[0]), "[webview] page-load started [main] korvane://localhost/");
  EXPECT_EQ(after_timestamp(dev[1]), "[git-cmd] git log");
  // Explicit appends get no timestamp, so the whole line is compared.
  EXPECT_EQ(dev[2], "ui: dev");

  const auto normal = read_lines(normal_file());
  ASSERT_EQ(normal.size(), 2u);
  EXPECT_EQ(normal[0], "ui: first\\nui: second");
  EXPECT_EQ(after_timestamp(normal[1]), "[lifecycle] app exit");
}

TEST_F(DebugLog, FallsBackToTheAccountHomeWhenHomeIsUnset) {
  fs::path expected = "/tmp";
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && *pw->pw_dir) {
    expected = pw->pw_dir;
  }
  // Confined to the test body, since TearDown reads HOME again. Only a path is computed while it
  // is unset, so nothing is written to the real account's home.
  ScopedEnv no_home("HOME", nullptr);
  EXPECT_EQ(log_file_path(false), expected / ".korvane" / "log" / "korvane.log");
}

TEST_F(DebugLog, ClearingEmptiesAnExistingFileAndCreatesNothingForAMissingOne) {
  ASSERT_TRUE(clear_log(false));
  ASSERT_TRUE(clear_log(true));
  EXPECT_FALSE(fs::exists(fs::path(std::getenv("HOME")) / ".korvane"));

  ASSERT_TRUE(append_line_to("keep me out", true));
  ASSERT_TRUE(append_line_to("normal", false));
  ASSERT_TRUE(clear_log(true));
  EXPECT_TRUE(fs::exists(dev_file()));
  // Clearing truncates rather than deletes, and leaves the other file's content alone.
  EXPECT_EQ(fs::file_size(dev_file()), 0u);
  EXPECT_EQ(read_text(normal_file()), "normal\n");
}

TEST_F(DebugLog, ReportsTheIoErrorWhenTheLogDirectoryCannotBeCreated) {
  const fs::path korvane = fs::path(std::getenv("HOME")) / ".korvane";
  fs::create_directories(korvane);
  // A plain file where the directory belongs makes creation fail whatever the user's privileges.
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // append.
  std::ofstream(korvane / "log") << "a plain file";

  const auto r = append_line("lost");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message.find(" (os error "), std::string::npos) << r.error().message;
  EXPECT_FALSE(append_line_to("lost", true));

  set_enabled(true);
  breadcrumb("lifecycle", "app setup");  // must neither throw nor crash
  debug_log("git-cmd", "git status", {{"ms", "60"}});
  EXPECT_EQ(read_text(korvane / "log"), "a plain file");
}

TEST_F(DebugLog, CreatesTheDirectoryAndFilesForTheOwnerOnly) {
  const mode_t old_mask = umask(0);  // the modes must not rely on the user's umask
  const auto appended = append_line("private");
  const auto appended_dev = append_line_to("private", true);
  // The umask belongs to the whole process, so it is restored before the ASSERTs, which could
  // leave the test early.
  umask(old_mask);
  ASSERT_TRUE(appended);
  ASSERT_TRUE(appended_dev);

  const auto mode = [](const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    // Drops the file type bits and keeps the permission bits together with setuid, setgid and
    // sticky.
    return st.st_mode & 07777;
  };
  EXPECT_EQ(mode(log_dir()), 0700u);
  // The reset removed .korvane, so both directory levels are created by the appends above.
  EXPECT_EQ(mode(log_dir().parent_path()), 0700u);
  EXPECT_EQ(mode(normal_file()), 0600u);
  EXPECT_EQ(mode(dev_file()), 0600u);
}

TEST_F(DebugLog, ConcurrentAppendsKeepEveryLineWhole) {
  constexpr int kThreads = 8;
  constexpr int kLines = 200;
  // 1600 lines of 303 bytes come to 484800 bytes, far below the size limit, so no append empties
  // the file and the line count stays exact.
  const std::string payload(300, 'x');
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kLines; ++i) (void)append_line(std::to_string(t) + ":" + payload);
    });
  }
  for (auto& th : threads) th.join();

  const auto lines = read_lines(normal_file());
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kLines));
  for (const auto& line : lines) {
    // Skips the thread number. Bytes mixed in from another writer would alter the payload or the
    // number of lines.
    ASSERT_EQ(line.substr(line.find(':') + 1), payload);
  }
}

}  // namespace debug_test
}  // namespace
}  // namespace korvane::debug
