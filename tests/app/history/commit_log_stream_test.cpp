// The history read as git writes it: the whole history in chunks laid out while git goes on,
// and pages answered from the listing kept where the previous page ended. Both must give
// exactly what one fresh walk gives.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/commands/history/log.hpp"
#include "app/wire/graph_layout.hpp"
#include "app/dispatch/registry.hpp"
#include "app/dispatch/repo_pool.hpp"
#include "core/history/log_walk.hpp"
#include "tests/app/history/compact_graph_row.hpp"
#include "tests/support/command_client.hpp"
#include "tests/support/files.hpp"
#include "tests/support/temp_repo.hpp"

namespace korvane::app {
namespace {
namespace commit_log_stream_test {

using nlohmann::json;
using korvane::testing::TempRepo;
using namespace std::chrono_literals;

// A history of `commits` commits on six branches that fork from main, merge each other and
// are merged back, some authored long before they were committed (rebased work): many lanes
// open at once, and author times out of order.
std::string generated_history(int commits) {
  std::uint64_t seed = 0x4B4F5256;
  const auto next = [&seed](std::uint64_t below) {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return (seed >> 33) % below;
  };
  constexpr int kLanes = 6;
  std::vector<int> tip(kLanes, 0);
  const auto branch = [](int lane) { return lane == 0 ? std::string("main") : "line-" + std::to_string(lane); };
  std::string s;
  for (int mark = 1; mark <= commits; ++mark) {
    int lane = mark == 1 ? 0 : static_cast<int>(next(kLanes));
    const long long committed = 1600000000LL + mark * 60LL;
    const long long authored = next(10) == 0 ? committed - static_cast<long long>(next(500000)) : committed;
    const std::string msg = "change " + std::to_string(mark) + " on " + branch(lane);
    s += "commit refs/heads/" + branch(lane) + "\nmark :" + std::to_string(mark) + "\n";
    s += "author Ann <ann@example.com> " + std::to_string(authored) + " +0000\n";
    s += "committer Ann <ann@example.com> " + std::to_string(committed) + " +0000\n";
    s += "data " + std::to_string(msg.size()) + "\n" + msg + "\n";
    const int from = tip[lane] ? tip[lane] : tip[0];
    if (from) s += "from :" + std::to_string(from) + "\n";
    const int other = static_cast<int>(next(kLanes));
    if (mark > 1 && next(9) == 0 && other != lane && tip[other] && tip[other] != from) {
      s += "merge :" + std::to_string(tip[other]) + "\n";
    }
    const std::string body = std::to_string(mark) + "\n";
    s += "M 644 inline f" + std::to_string(lane) + ".txt\ndata " + std::to_string(body.size()) + "\n" + body + "\n";
    tip[lane] = mark;
  }
  // A tag and a branch that only the tag and the branch reach.
  s += "reset refs/tags/v1\nfrom :" + std::to_string(commits / 3) + "\n\n";
  return s;
}

void import(TempRepo& repo, int commits) {
  const std::string stream = generated_history(commits);
  const auto imported = repo.try_git({"fast-import", "--quiet"}, &stream);
  ASSERT_TRUE(imported.ok) << imported.err;
  repo.git({"reset", "-q", "--hard", "main"});
}

// git's own listing of the history, in the command's order: the rows a fresh walk gives.
json git_listing(TempRepo& repo, const std::vector<std::string>& extra = {}) {
  std::vector<std::string> args = {"log", "--exclude=refs/stash", "--all", "--date-order",
                                   "--format=%H%x1f%s%x1f%aN%x1f%at%x1f%P%x1f%D"};
  args.insert(args.end(), extra.begin(), extra.end());
  json rows = json::array();
  const std::string out = repo.git(args);
  std::size_t at = 0;
  while (at < out.size()) {
    std::size_t end = out.find('\n', at);
    if (end == std::string::npos) end = out.size();
    std::vector<std::string> f;
    std::size_t from = at;
    for (std::size_t k = at; k <= end; ++k) {
      if (k == end || out[k] == '\x1f') {
        f.emplace_back(out.substr(from, k - from));
        from = k + 1;
      }
    }
    json parents = json::array();
    for (std::size_t p = 0; p < f[4].size(); p += 41) parents.push_back(f[4].substr(p, 40));
    json refs = json::array();
    for (std::size_t p = 0; !f[5].empty();) {
      const std::size_t comma = f[5].find(", ", p);
      refs.push_back(f[5].substr(p, comma - p));
      if (comma == std::string::npos) break;
      p = comma + 2;
    }
    rows.push_back({{"hash", f[0]}, {"message", f[1]}, {"author", f[2]},
                    {"date", std::stoll(f[3]) * 1000}, {"parents", parents}, {"refs", refs}});
    at = end + 1;
  }
  return rows;
}

// The rows of an answer as git lists them (parents named by hash), and its compact graph rows.
void read_answer(const json& answer, json& rows, std::vector<CompactGraphRow>& graph) {
  const json& commits = answer.at("commits");
  for (std::size_t i = 0; i < commits.size(); ++i) {
    const json& r = commits[i];
    json parents = json::array();
    for (const json& p : r.at(5)) parents.push_back(p.is_number() ? commits.at(i + p.get<std::size_t>()).at(0) : p);
    rows.push_back({{"hash", r.at(0)}, {"message", r.at(2)}, {"author", r.at(3)}, {"date", r.at(4)},
                    {"parents", parents}, {"refs", r.size() > 6 ? r.at(6) : json::array()}});
    EXPECT_LE(r.size(), 7u) << "no stash rows here: " << r.dump();
  }
  for (const json& g : answer.at("graph")) graph.push_back(korvane::testing::compact_graph_row(g));
}

// The graph one layout over the whole list draws.
std::vector<CommitGraphRow> whole_layout(const json& rows) {
  std::vector<std::string> hashes;
  std::vector<std::vector<std::string>> parents;
  for (const json& r : rows) {
    hashes.push_back(r["hash"]);
    parents.push_back(r["parents"].get<std::vector<std::string>>());
  }
  std::vector<GraphCommit> commits;
  for (std::size_t i = 0; i < hashes.size(); ++i) commits.push_back({hashes[i], parents[i]});
  return compute_graph_layout(commits);
}

// `git log` runs git's own trace saw since the last call.
class GitLogRuns {
 public:
  GitLogRuns() : trace_(std::filesystem::temp_directory_path() / ("korvane-log-trace-" + std::to_string(::getpid()))),
                 env_("GIT_TRACE", trace_.string().c_str()) {
    std::filesystem::remove(trace_);
  }
  ~GitLogRuns() { std::filesystem::remove(trace_); }
  std::size_t since_last() {
    const std::string text = korvane::testing::read_text(trace_);
    std::size_t runs = 0;
    for (std::size_t at = text.find("built-in: git log"); at != std::string::npos;
         at = text.find("built-in: git log", at + 1)) {
      ++runs;
    }
    const std::size_t new_runs = runs - seen_;
    seen_ = runs;
    return new_runs;
  }

 private:
  std::filesystem::path trace_;
  korvane::testing::ScopedEnv env_;
  std::size_t seen_ = 0;
};

class CommitLogStream : public ::testing::Test {
 protected:
  CommitLogStream() { commands::register_log_commands(registry_, pool_); }

  json call(json payload) {
    const auto raw = korvane::testing::dispatch_and_wait_raw(registry_, "get_commit_log", payload.dump(),
                                                             {.timeout = 60s});
    EXPECT_TRUE(raw.ok) << raw.text;
    return korvane::testing::parse_answer(raw, "get_commit_log").value;
  }

  // A page as the page asks for it, and its raw text.
  std::string page_text(const TempRepo& repo, std::uint32_t skip, std::uint32_t count = 300) {
    const auto raw = korvane::testing::dispatch_and_wait_raw(
        registry_, "get_commit_log", json{{"repoPath", repo.dir()}, {"count", count}, {"skip", skip}}.dump(),
        {.timeout = 60s});
    EXPECT_TRUE(raw.ok) << raw.text;
    return raw.text;
  }

  RepoPool pool_;
  Registry registry_;
};

// Every chunk of the whole history, the first (answered early) included, put together is
// git's own listing, and the chunks' graph rows are one layout over the whole list.
TEST_F(CommitLogStream, WholeHistoryChunksAreGitsListingAndOneLayout) {
  TempRepo repo;
  import(repo, 3000);
  const json want = git_listing(repo);
  ASSERT_EQ(want.size(), 3000u);
  const auto expected_graph = whole_layout(want);

  struct Sizes {
    std::size_t first, chunk;
    std::vector<std::size_t> rows;  // per chunk
  };
  for (const Sizes& sizes : {Sizes{250, 700, {250, 700, 700, 700, 650}},
                             Sizes{300, 5000, {300, 2700}},
                             Sizes{1, 2999, {1, 2999}},
                             Sizes{3000, 3000, {3000}}}) {
    SCOPED_TRACE("first " + std::to_string(sizes.first) + ", chunks of " + std::to_string(sizes.chunk));
    auto backend = pool_.get(repo.dir());
    ASSERT_TRUE(backend);
    commands::CommitLogRequest request;
    request.all = true;
    request.first_chunk_rows = sizes.first;
    request.chunk_rows = sizes.chunk;
    auto first = commands::get_commit_log(*backend, repo.dir(), request);
    ASSERT_TRUE(first) << first.error().message();
    std::vector<json> chunks{json::parse(first->begin()->get<std::string>())};
    while (chunks.back().contains("cursor") && chunks.size() < 20) {
      chunks.push_back(call({{"repoPath", repo.dir()}, {"cursor", chunks.back()["cursor"]}}));
    }
    json rows = json::array();
    std::vector<CompactGraphRow> graph;
    std::vector<std::size_t> sizes_seen;
    for (const json& chunk : chunks) {
      EXPECT_FALSE(chunk["hasMore"]);
      sizes_seen.push_back(chunk["commits"].size());
      read_answer(chunk, rows, graph);
    }
    EXPECT_EQ(sizes_seen, sizes.rows);
    ASSERT_EQ(rows.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) ASSERT_EQ(rows[i], want[i]) << "row " << i;
    const auto drawn = expand_compact_rows(graph);
    ASSERT_EQ(drawn.size(), expected_graph.size());
    for (std::size_t i = 0; i < drawn.size(); ++i) ASSERT_EQ(drawn[i], expected_graph[i]) << "graph row " << i;
  }

  // Through the command as the page calls it: the default chunks, the same rows.
  json answer = call({{"repoPath", repo.dir()}, {"all", true}});
  json rows = json::array();
  std::vector<CompactGraphRow> graph;
  for (int guard = 0; guard < 10; ++guard) {
    read_answer(answer, rows, graph);
    if (!answer.contains("cursor")) break;
    answer = call({{"repoPath", repo.dir()}, {"cursor", answer["cursor"]}});
  }
  EXPECT_EQ(rows, want);
}

// Paging on from where the last page ended runs git once for the whole way down, and every
// page is the page a fresh walk at that skip gives, text for text.
TEST_F(CommitLogStream, PagesGoOnFromTheKeptPositionAsAFreshWalkWould) {
  TempRepo repo;
  import(repo, 2000);
  const json want = git_listing(repo);
  GitLogRuns runs;

  std::vector<std::string> pages;
  json rows = json::array();
  std::uint32_t skip = 0;
  for (bool more = true; more && pages.size() < 20;) {
    pages.push_back(page_text(repo, skip));
    const json page = json::parse(pages.back());
    std::vector<CompactGraphRow> graph;
    read_answer(page, rows, graph);
    skip += static_cast<std::uint32_t>(page["commits"].size());
    more = page["hasMore"];
  }
  EXPECT_EQ(pages.size(), 7u);
  EXPECT_EQ(rows, want);
  EXPECT_EQ(runs.since_last(), 1u) << "a later page walked the history again";

  // The same pages asked again, each from a walk of its own.
  for (std::size_t k = 0; k < pages.size(); ++k) {
    SCOPED_TRACE("page " + std::to_string(k));
    history::kept_walks().forget(repo.dir());
    EXPECT_EQ(page_text(repo, static_cast<std::uint32_t>(k * 300)), pages[k]);
  }
  EXPECT_EQ(runs.since_last(), pages.size());
}

// A first page of another size (the command palette asks 50) leaves the log's kept listing
// alone; a listing whose refs moved is not used again.
TEST_F(CommitLogStream, KeptListingsFollowTheirPositionAndTheirRefs) {
  TempRepo repo;
  import(repo, 1200);
  GitLogRuns runs;
  page_text(repo, 0);
  page_text(repo, 0, 50);
  page_text(repo, 300);
  EXPECT_EQ(runs.since_last(), 2u);

  // A new commit on main: the listing kept at 600 would miss it.
  repo.commit("new.txt", "new", "a new commit");
  const json want_after_change = git_listing(repo, {"--skip=600", "-n300"});
  runs.since_last();  // git's own listing
  const json after_change = json::parse(page_text(repo, 600));
  EXPECT_EQ(runs.since_last(), 1u);
  // A branch deleted: the same.
  page_text(repo, 900);
  EXPECT_EQ(runs.since_last(), 0u);
  repo.git({"branch", "-D", "line-3"});
  const json want_after_delete = git_listing(repo, {"--skip=1200", "-n300"});
  runs.since_last();
  const json after_delete = json::parse(page_text(repo, 1200));
  EXPECT_EQ(runs.since_last(), 1u);

  std::vector<CompactGraphRow> graph;
  json rows = json::array();
  read_answer(after_change, rows, graph);
  EXPECT_EQ(rows, want_after_change);
  rows = json::array();
  read_answer(after_delete, rows, graph);
  EXPECT_EQ(rows, want_after_delete);
}

// A stash that a branch reaches below its tip is that branch's log row, in the whole history
// too, where the rows after the stash's place come before its base is known.
TEST_F(CommitLogStream, AStashABranchBuildsOnIsOneLogRowInTheWholeHistory) {
  TempRepo repo;
  for (int i = 0; i < 5; ++i) repo.commit("f.txt", std::to_string(i), "c" + std::to_string(i));
  repo.write("f.txt", "parked").git({"stash", "push", "-q", "-m", "parked"});
  const std::string stash = repo.rev("stash@{0}");
  const std::string child = repo.git({"commit-tree", "-p", stash, "-m", "built on the stash", stash + "^{tree}"});
  repo.git({"branch", "on-stash", child});
  repo.commit("f.txt", "later", "later on main");

  for (const std::size_t chunk : {std::size_t{1}, std::size_t{3}, std::size_t{5000}}) {
    SCOPED_TRACE(chunk);
    auto backend = pool_.get(repo.dir());
    ASSERT_TRUE(backend);
    commands::CommitLogRequest request;
    request.all = true;
    request.chunk_rows = chunk;
    auto first = commands::get_commit_log(*backend, repo.dir(), request);
    ASSERT_TRUE(first);
    json answer = json::parse(first->begin()->get<std::string>());
    std::vector<std::string> hashes;
    for (int guard = 0; guard < 20; ++guard) {
      for (const json& c : answer["commits"]) {
        hashes.push_back(c[0]);
        EXPECT_LE(c.size(), 7u) << "a stash row: " << c.dump();
      }
      if (!answer.contains("cursor")) break;
      answer = call({{"repoPath", repo.dir()}, {"cursor", answer["cursor"]}});
    }
    std::vector<std::string> want;
    for (const json& r : git_listing(repo)) want.push_back(r["hash"]);
    EXPECT_EQ(hashes, want);
  }
}

}  // namespace commit_log_stream_test
}  // namespace
}  // namespace korvane::app
