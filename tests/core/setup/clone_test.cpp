#include "core/setup/clone.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace korvane::clone {
namespace {
namespace clone_test {

using namespace std::chrono_literals;

TEST(CloneProgressParse, ReadsGitsProgressLinesTheServersIncludedAndNothingElse) {
  struct Case {
    std::string line;
    std::optional<CloneProgress> want;
  };
  const Case cases[] = {
      {"Receiving objects:  45% (450/1000), 1.20 MiB | 2.40 MiB/s", CloneProgress{"receiving", 45, 450, 1000}},
      {"Resolving deltas: 100% (3/3), done.", CloneProgress{"resolving", 100, 3, 3}},
      {"  Counting objects: 7% (7/100)  ", CloneProgress{"counting", 7, 7, 100}},
      {"Compressing objects:  50% (1/2)", CloneProgress{"compressing", 50, 1, 2}},
      {"Receiving objects: +5% (+1/2)", CloneProgress{"receiving", 5, 1, 2}},
      {"Receiving objects: 5% ( 1 / 2 )", CloneProgress{"receiving", 5, 1, 2}},
      // the server's phases, relayed with "remote:" in front, come before any object arrives
      {"remote: Counting objects: 10% (1/10)", CloneProgress{"counting", 10, 1, 10}},
      {"remote: Compressing objects: 100% (8/8), done.", CloneProgress{"compressing", 100, 8, 8}},
      {"remote: Enumerating objects: 1234", CloneProgress{"enumerating", 0, 1234, 0}},
      {"remote: Enumerating objects: 1500, done.", CloneProgress{"enumerating", 0, 1500, 0}},
      {"Counting objects: 77", CloneProgress{"counting", 0, 77, 0}},
      {"Updating files: 50% (1/2)", CloneProgress{"updating", 50, 1, 2}},
      // a bare count only where git gives one; other server talk is not progress
      {"Receiving objects: 1234", std::nullopt},
      {"remote: Enumerating objects: many", std::nullopt},
      {"remote: Total 1500 (delta 3), reused 0 (delta 0), pack-reused 0", std::nullopt},
      {"remote: warning: something", std::nullopt},
      {"Receiving objects: 45%", std::nullopt},
      {"Receiving objects: (450/1000)", std::nullopt},
      {"Receiving objects: 5% (1/2/3)", std::nullopt},
      {"Receiving objects: -5% (1/2)", std::nullopt},
      {"Receiving objects: 5% )1/2(", std::nullopt},
      {"Receiving objects: 5% (1/x)", std::nullopt},
      {"Receiving objects: 4294967296% (1/2)", std::nullopt},  // past 32 bits
      {"Cloning into 'x'...", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_git_clone_progress(c.line), c.want) << c.line;
}

std::vector<std::string> feed_all(ProgressLines& lines, const std::vector<std::string>& chunks) {
  std::vector<std::string> out;
  for (const auto& chunk : chunks) {
    lines.feed(chunk, [&](std::string_view line) { out.emplace_back(line); });
  }
  return out;
}

TEST(CloneProgressLines, CutsAtCarriageReturnsAndLineFeedsAndKeepsOnlyTheUnfinishedTail) {
  struct Case {
    std::vector<std::string> chunks;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      // two redraws, the second closed by "\r\n": the empty piece between is skipped
      {{"Receiving objects: 1% (1/100)\rReceiving objects: 2% (2/100)\r\n"},
       {"Receiving objects: 1% (1/100)", "Receiving objects: 2% (2/100)"}},
      // a last piece without a line end is never handed out
      {{"a\rb"}, {"a"}},
      // a line split across pipe reads, also inside a multi-byte character
      {{"Rec", "eiving \xC3", "\xA4: 1% (1/2)\r"}, {"Receiving \xC3\xA4: 1% (1/2)"}},
      // invalid bytes are replaced, not dropped with their line
      {{"x\xFFy\n"}, {"x\xEF\xBF\xBDy"}},
      {{"  \r\n\r  \n"}, {}},
  };
  for (const auto& c : cases) {
    ProgressLines lines;
    EXPECT_EQ(feed_all(lines, c.chunks), c.want);
  }
}

CloneProgress at(const char* phase, std::uint32_t percent) {
  return CloneProgress{phase, percent, percent, 100};
}

TEST(CloneProgressThrottle, SendsAtMostOneRecordPerIntervalButEveryPhasesLastState) {
  ProgressThrottle t(50ms);
  const auto t0 = ProgressThrottle::Clock::time_point{} + 1h;
  using V = std::vector<CloneProgress>;
  EXPECT_EQ(t.offer(at("receiving", 1), t0), V{at("receiving", 1)});
  // within the interval: held, the newer replacing the older
  EXPECT_EQ(t.offer(at("receiving", 2), t0 + 10ms), V{});
  EXPECT_EQ(t.offer(at("receiving", 3), t0 + 20ms), V{});
  EXPECT_EQ(t.held_until(), t0 + 50ms);
  EXPECT_EQ(t.due(t0 + 49ms), std::nullopt);
  EXPECT_EQ(t.due(t0 + 50ms), at("receiving", 3));
  EXPECT_EQ(t.held_until(), std::nullopt);
  // a redraw of what is shown changes nothing
  EXPECT_EQ(t.offer(at("receiving", 3), t0 + 200ms), V{});
  // past the interval: at once
  EXPECT_EQ(t.offer(at("receiving", 4), t0 + 200ms), V{at("receiving", 4)});
  EXPECT_EQ(t.offer(at("receiving", 100), t0 + 210ms), V{});
  // a new phase sends the old phase's held end first, whatever the time
  EXPECT_EQ(t.offer(at("resolving", 1), t0 + 211ms), (V{at("receiving", 100), at("resolving", 1)}));
  EXPECT_EQ(t.offer(at("resolving", 100), t0 + 212ms), V{});
  EXPECT_EQ(t.flush(), at("resolving", 100));
  EXPECT_EQ(t.flush(), std::nullopt);
}

TEST(CloneArguments, DepthBranchAndAnEndOfOptionsBeforeTheUrlAndDestination) {
  struct Case {
    const char* name;
    CloneRequest request;
    std::vector<std::string> want;
  };
  auto request = [](bool shallow, std::optional<std::uint32_t> depth,
                    std::optional<std::string> branch) {
    CloneRequest r;
    r.url = "file:///srv/r.git";
    r.destination = "/home/ada/r";
    r.shallow = shallow;
    r.depth = depth;
    r.branch = std::move(branch);
    return r;
  };
  const Case cases[] = {
      {"plain", request(false, std::nullopt, std::nullopt),
       {"clone", "--progress", "--", "file:///srv/r.git", "/home/ada/r"}},
      {"shallow without depth", request(true, std::nullopt, "main"),
       {"clone", "--progress", "--depth", "50", "--branch", "main", "--", "file:///srv/r.git", "/home/ada/r"}},
      {"depth ignored when not shallow", request(false, 5, std::nullopt),
       {"clone", "--progress", "--", "file:///srv/r.git", "/home/ada/r"}},
      {"shallow with depth", request(true, 7, std::nullopt),
       {"clone", "--progress", "--depth", "7", "--", "file:///srv/r.git", "/home/ada/r"}},
      {"empty branch still passed", request(false, std::nullopt, ""),
       {"clone", "--progress", "--branch", "", "--", "file:///srv/r.git", "/home/ada/r"}},
  };
  for (const auto& c : cases) EXPECT_EQ(clone_arguments(c.request), c.want) << c.name;
}

TEST(CloneRequestCheck, RefusesOptionLikeTextsAndRelativeDestinations) {
  struct Case {
    std::string url, destination;
    std::optional<std::string> branch;
    std::optional<std::string> refusal;
  };
  const Case cases[] = {
      {"file:///r.git", "/tmp/r", "main", std::nullopt},
      {"git@host:o/r.git", "/tmp/-r", "feature/-x", std::nullopt},
      {"--upload-pack=touch /tmp/pwned", "/tmp/r", std::nullopt,
       "Invalid repository URL: it must not begin with \"-\""},
      {"-https://ada:s3cret@host/r.git", "/tmp/r", std::nullopt,
       "Invalid repository URL: it must not begin with \"-\""},
      {"file:///r.git", "--template=/tmp/evil", std::nullopt, "Invalid destination: --template=/tmp/evil"},
      {"file:///r.git", "/tmp/r", "--config=core.hooksPath=/tmp", "Invalid branch name: --config=core.hooksPath=/tmp"},
      {std::string("file:///r.git\0x", 15), "/tmp/r", std::nullopt, "Invalid argument: a text holds a NUL byte"},
      // Relative destinations would depend on where this process was started.
      {"file:///r.git", "r", std::nullopt, "Invalid destination: it must be an absolute path"},
      {"file:///r.git", "./r", std::nullopt, "Invalid destination: it must be an absolute path"},
      {"file:///r.git", "", std::nullopt, "Invalid destination: it must be an absolute path"},
  };
  for (const auto& c : cases) {
    CloneRequest r;
    r.url = c.url;
    r.destination = c.destination;
    r.branch = c.branch;
    EXPECT_EQ(check_request(r), c.refusal) << c.url << " " << c.destination;
  }
}

TEST(CloneRequestCheck, ARefusedRequestNeverStartsGit) {
  CloneRequest r;
  r.url = "--upload-pack=touch pwned";
  r.destination = "/nonexistent-korvane-dir/x";
  int progress = 0;
  auto end = run_clone(r, [&](const CloneProgress&) { ++progress; });
  ASSERT_FALSE(end);
  EXPECT_EQ(end.error().message, "Invalid repository URL: it must not begin with \"-\"");
  EXPECT_EQ(end.error().kind, ServiceErrorKind::Other);
  EXPECT_EQ(progress, 0);
}

}  // namespace clone_test
}  // namespace
}  // namespace korvane::clone
