/*
 * Checks the path of an LFS transfer from its arguments to its result. The argument builders guard
 * user values, the runner starts git lfs and passes its output on as progress events, and a
 * failure comes back with a stage, a class and a message. The line parser, the stream splitter and
 * the error classifier are first tested alone on literal text. The last tests then run real pushes
 * and pulls, so they need git-lfs and a local repository pair.
 */
#include "core/worktree/lfs_transfer.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/base/text.hpp"
#include "tests/support/files.hpp"
#include "tests/support/lfs_pair.hpp"
#include "tests/support/temp_repo.hpp"

namespace korvane::lfs {
namespace {
namespace lfs_transfer_test {

namespace fs = std::filesystem;
using korvane::testing::LfsPair;
using korvane::testing::TempRepo;

std::optional<LfsProgress> progress(std::string phase, std::uint64_t current, std::uint64_t total,
                                    std::uint32_t percent) {
  return LfsProgress{std::move(phase), current, total, percent};
}

TEST(LfsProgressLine, ReadsThePhasePercentAndCountsOrRefusesTheLine) {
  // The phase comes from the label before the colon, in any letter case, and the counts from the
  // parentheses. Padding and a plus sign are accepted: "DOWNLOADING: +7% ( 3 / 40 )" gives
  // downloading, 3 of 40, 7 percent. A nullopt in the second column means the line is refused as a
  // whole.
  const struct {
    const char* line;
    std::optional<LfsProgress> want;
  } cases[] = {
      {"Downloading LFS objects: 50% (1/2), 1.2 MB | 3.4 MB/s", progress("downloading", 1, 2, 50)},
      {"Uploading LFS objects: 100% (3/3), 10 MB | 0 B/s, done.", progress("uploading", 3, 3, 100)},
      {"Checking out LFS objects: 12% (10/83)", progress("checkout", 10, 83, 12)},
      {"Filtering content: 100% (5/5)", progress("filtering", 5, 5, 100)},
      {"  Uploading LFS objects:   0% (0/1), 0 B | 0 B/s     ", progress("uploading", 0, 1, 0)},
      {"DOWNLOADING: +7% ( 3 / 40 )", progress("downloading", 3, 40, 7)},
      // The label only has to contain the phase word.
      {"error downloading object: 20% (1/5)", progress("downloading", 1, 5, 20)},
      // The percentage is taken as written, not checked against the counts.
      {"Downloading LFS objects: 150% (1/2)", progress("downloading", 1, 2, 150)},
      {"Downloading LFS objects 50% (1/2)", std::nullopt},       // no colon
      {"Fetching reference: 50% (1/2)", std::nullopt},           // another label
      {"Downloading LFS objects: 12.5% (1/8)", std::nullopt},    // fractional percentage
      {"Downloading LFS objects: -5% (1/8)", std::nullopt},      // signed percentage
      {"Downloading LFS objects: % (1/8)", std::nullopt},        // no number
      {"Downloading LFS objects: 50%", std::nullopt},            // no count
      {"Downloading LFS objects: 3", std::nullopt},              // a bare number
      {"Downloading LFS objects: 50% (1/2/3)", std::nullopt},    // three numbers
      {"Downloading LFS objects: 50% )1/2(", std::nullopt},      // ")" before "("
      {"Downloading LFS objects: 50% (1/)", std::nullopt},       // empty total
      {"Downloading LFS objects: 50% (x/2)", std::nullopt},      // not a number
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_lfs_progress(c.line), c.want) << c.line;
  }
}

TEST(LfsErrorClass, TheFirstMatchingGroupWins) {
  // Groups are tried in a fixed order, so a text that fits several has one answer: "403 and then a
  // timeout" is Auth, and a quota message that mentions the network is QuotaExceeded. A status
  // code must stand as a number of its own, since port 40313 contains 403, 14015 contains 401 and
  // 50701 contains 507.
  const struct {
    const char* text;
    LfsErrorKind want;
  } cases[] = {
      {"batch response: Authentication required: Authorization error", LfsErrorKind::Auth},
      {"AUTHENTICATION REQUIRED", LfsErrorKind::Auth},
      {"HTTP 401", LfsErrorKind::Auth},
      {"remote answered 403 and then a timeout", LfsErrorKind::Auth},
      {"missing credentials for https://host", LfsErrorKind::Auth},
      {"batch response: storage quota exceeded over the network", LfsErrorKind::QuotaExceeded},
      {"HTTP 507 Insufficient Storage", LfsErrorKind::QuotaExceeded},
      {"dial tcp 10.0.0.1:443: connect: no route", LfsErrorKind::Network},
      // Ports that hold a status code's digits are no status code.
      {"Post \"http://127.0.0.1:40313/r.git/info/lfs/objects/batch\": dial tcp 127.0.0.1:40313: connect: connection refused",
       LfsErrorKind::Network},
      {"dial tcp 127.0.0.1:14015: connect: connection refused", LfsErrorKind::Network},
      {"dial tcp 127.0.0.1:50701: i/o timeout", LfsErrorKind::Network},
      {"Could not resolve host: lfs.example", LfsErrorKind::Network},
      {"read: connection reset by peer", LfsErrorKind::Network},
      {"git: 'lfs' is not a git command. See 'git --help'.", LfsErrorKind::Unknown},
      {"git-lfs: command not found", LfsErrorKind::NotInstalled},
      {"git lfs filter not found", LfsErrorKind::NotInstalled},
      {"object not found", LfsErrorKind::Unknown},
      {"", LfsErrorKind::Unknown},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(classify_lfs_error(c.text), c.want) << c.text;
  }
  // STREQ compares the characters; EXPECT_EQ on two C strings would compare their addresses.
  EXPECT_STREQ(to_string(LfsErrorKind::QuotaExceeded), "quotaExceeded");
  EXPECT_STREQ(to_string(LfsErrorKind::NotInstalled), "notInstalled");
}

// Feeds the pieces as separate reads and does not flush at the end, so a last line without a
// terminator gives no event. The vector is declared first because the callback refers to it.
std::vector<LfsProgress> fed(const std::vector<std::string>& pieces) {
  std::vector<LfsProgress> seen;
  ProgressLines lines([&seen](const LfsProgress& p) { seen.push_back(p); });
  for (const auto& piece : pieces) lines.feed(piece);
  return seen;
}

TEST(LfsProgressStream, EveryRedrawIsOneEventAndAnUnendedLineNone) {
  // Redraws end in "\r"; a line may arrive split over reads; "\r\n" is one line.
  const auto seen = fed({"Downloading LFS objects:   0% (0/2), 0 B\r", "Downloading LFS obj",
                         "ects:  50% (1/2), 1 B\rnoise line\r\n",
                         "Downloading LFS objects: 100% (2/2), 2 B, done.\n",
                         "Checking out LFS objects: 100% (2/2)"});
  // The three events are 0, 50 and 100 percent. The second was split inside "objects", the noise
  // line gives nothing, and the checkout line never ends. The assertion also protects the indexing
  // below.
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0], *progress("downloading", 0, 2, 0));
  EXPECT_EQ(seen[1], *progress("downloading", 1, 2, 50));
  EXPECT_EQ(seen[2], *progress("downloading", 2, 2, 100));
}

TEST(LfsProgressStream, OutputKeepsOnlyTheLinesThatAreNotProgress) {
  EXPECT_EQ(without_progress_lines("fetch: Fetching reference refs/heads/main\n"
                                   "Downloading LFS objects:   0% (0/1), 0 B\r"
                                   "Downloading LFS objects: 100% (1/1), 1 B, done.\n"),
            "fetch: Fetching reference refs/heads/main");
  EXPECT_EQ(without_progress_lines(""), "");
  // A "\r\n" pair becomes a single "\n", with no empty line between the two halves.
  EXPECT_EQ(without_progress_lines("one\r\ntwo"), "one\ntwo");
}

TEST(LfsTransferArgs, UserValuesNeverBecomeOptions) {
  EXPECT_EQ(pull_args({}).argv(), (std::vector<std::string>{"lfs", "pull"}));
  // The patterns are joined by commas and tied to the option with "=", so one that starts with a
  // dash would still be part of the value.
  EXPECT_EQ(pull_args({"*.psd", "assets/**"}).argv(),
            (std::vector<std::string>{"lfs", "pull", "--include=*.psd,assets/**"}));
  EXPECT_EQ(push_args("origin")->argv(),
            (std::vector<std::string>{"lfs", "push", "--all", "--", "origin"}));
  // A remote that starts with a dash is refused before anything runs, even though the arguments
  // also place "--" in front of the remote.
  for (const char* remote : {"-x", "--upload-pack=touch /tmp/owned", "--all"}) {
    const auto refused = push_args(remote);
    ASSERT_FALSE(refused) << remote;
    EXPECT_EQ(refused.error().stage, TransferFailure::Stage::Refused);
    EXPECT_EQ(refused.error().message, std::string("Invalid remote name: ") + remote);
  }
}

TEST(LfsTransfer, PushAndPullReportProgressAsTheyGo) {
  LfsPair pair;
  std::vector<LfsProgress> pushed;
  // The result of push_args is dereferenced without a check because "origin" is a name it accepts;
  // a refused name holds an error instead of arguments.
  auto push = run_transfer(pair.mine.dir(), *push_args("origin"),
                           [&](const LfsProgress& p) { pushed.push_back(p); });
  ASSERT_TRUE(push) << push.error().message;
  ASSERT_FALSE(pushed.empty());
  EXPECT_EQ(pushed.back().phase, "uploading");
  EXPECT_EQ(pushed.back().current, 2u);
  EXPECT_EQ(pushed.back().total, 2u);
  // Progress lines are filtered out of the returned output, so no percent sign may be left in it.
  EXPECT_EQ(push->find('%'), std::string::npos) << *push;

  const fs::path clone = pair.pointer_clone();
  // The clone must start without the real content, or the last comparison would pass even if the
  // pull did nothing.
  ASSERT_NE(korvane::testing::read_text(clone / "a.bin"), LfsPair::kA);
  std::vector<LfsProgress> pulled;
  auto pull = run_transfer(clone.string(), pull_args({}),
                           [&](const LfsProgress& p) { pulled.push_back(p); });
  ASSERT_TRUE(pull) << pull.error().message;
  ASSERT_FALSE(pulled.empty());
  EXPECT_EQ(pulled.back().phase, "downloading");
  EXPECT_EQ(pulled.back().total, 2u);
  EXPECT_EQ(korvane::testing::read_text(clone / "a.bin"), LfsPair::kA);
}

TEST(LfsTransfer, AFailedRunGivesItsClassAndTrimmedStandardError) {
  LfsPair pair;
  // Nothing listens on this port, so the connection is refused at once and the test needs no
  // outside network. A URL is accepted in place of a remote name.
  const std::string refused =
      "http://127.0.0.1:" + std::to_string(korvane::testing::closed_port()) + "/r.git";
  auto failed = run_transfer(pair.mine.dir(), *push_args(refused), nullptr);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().stage, TransferFailure::Stage::Failed);
  EXPECT_EQ(failed.error().kind, LfsErrorKind::Network) << failed.error().message;
  EXPECT_NE(failed.error().message.find("connection refused"), std::string::npos)
      << failed.error().message;
  EXPECT_EQ(failed.error().message, text::trim(failed.error().message));

  // "nowhere" is a well-formed name, so it passes push_args and fails later, when the transfer
  // runs. Its message fits no group and is classed as Unknown.
  auto unknown = run_transfer(pair.mine.dir(), *push_args("nowhere"), nullptr);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().kind, LfsErrorKind::Unknown);
  EXPECT_NE(unknown.error().message.find("nowhere"), std::string::npos);
}

TEST(LfsTransfer, AMissingRepositoryDirectoryCannotStart) {
  // The working directory does not exist, so the process cannot be started at all. That is the
  // Start stage, and the message carries the system's error 2 rather than output from git lfs.
  const auto failed = run_transfer("/nonexistent/korvane-repo", fetch_args(), nullptr);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().stage, TransferFailure::Stage::Start);
  EXPECT_EQ(failed.error().message,
            "Failed to start git lfs: No such file or directory (os error 2)");
}

}  // namespace lfs_transfer_test
}  // namespace
}  // namespace korvane::lfs
