// The commit graph layout over 100k rows (target: under 100 ms), and the history page that
// feeds it against the git CLI doing the same job on the 200k-commit fixture of
// bench/make_fixtures.py: the first page (300 rows, all refs) and a later one (skip 30000).
// The git rows spawn git through the same runner setup the product uses; compare ratios.
//
//   bench/make_fixtures.py --only history      # once; /tmp/korvane-bench
//   cmake --preset bench && cmake --build --preset bench --target graph_bench
//
// KORVANE_BENCH_FIXTURES points at another fixture directory; the fixture rows are skipped
// with the reason when it is missing.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/commands/history/log.hpp"
#include "app/wire/graph_layout.hpp"
#include "bench/git_cli.hpp"
#include "core/base/text.hpp"
#include "core/git/git.hpp"
#include "core/git/git2_backend.hpp"
#include "core/git/process.hpp"

namespace {

namespace fs = std::filesystem;
using korvane::app::GraphCommit;

fs::path history_fixture() {
  const char* dir = std::getenv("KORVANE_BENCH_FIXTURES");
  return fs::path(dir && *dir ? dir : "/tmp/korvane-bench") / "history";
}

bool have_fixture() {
  std::error_code ec;
  return fs::exists(history_fixture() / ".korvane-fixture", ec);
}

struct History {
  std::vector<std::string> hashes;
  std::vector<std::vector<std::string>> parents;
  std::vector<GraphCommit> input() const {
    std::vector<GraphCommit> out;
    out.reserve(hashes.size());
    for (std::size_t i = 0; i < hashes.size(); ++i) out.push_back({hashes[i], parents[i]});
    return out;
  }
};

std::string fake_hash(std::uint64_t n) {
  char buf[41];
  std::uint64_t x = n * 0x9E3779B97F4A7C15ull;
  std::snprintf(buf, sizeof buf, "%016llx%016llx%08llx", static_cast<unsigned long long>(x),
                static_cast<unsigned long long>(x ^ 0xDEADBEEFCAFEF00Dull),
                static_cast<unsigned long long>(n & 0xFFFFFFFFull));
  return buf;
}

// 100k commits on 50 lines of work, one in 20 a merge of another line, newest first: the
// shape of the fixture, without needing it.
History synthetic_history(std::size_t n, std::size_t lines) {
  std::uint64_t seed = 42;
  const auto next = [&seed](std::uint64_t below) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return (seed >> 33) % below;
  };
  std::vector<std::string> tips(lines);
  History oldest_first;
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t line = next(lines);
    std::vector<std::string> parents;
    if (!tips[line].empty()) parents.push_back(tips[line]);
    const std::size_t other = next(lines);
    if (next(20) == 0 && other != line && !tips[other].empty()) parents.push_back(tips[other]);
    oldest_first.hashes.push_back(fake_hash(i));
    oldest_first.parents.push_back(std::move(parents));
    tips[line] = oldest_first.hashes.back();
  }
  History h;
  h.hashes.assign(oldest_first.hashes.rbegin(), oldest_first.hashes.rend());
  h.parents.assign(oldest_first.parents.rbegin(), oldest_first.parents.rend());
  return h;
}

// The fixture's newest `n` commits in the order the log answers them.
History fixture_history(std::size_t n) {
  History h;
  auto out = korvane::git::output(history_fixture().string(),
                                  korvane::git::Command{"rev-list"}.flags(
                                      {"--all", "--date-order", "--parents",
                                       "--max-count=" + std::to_string(n)}));
  if (!out) return h;
  for (std::string_view line : korvane::text::lines(*out)) {
    const auto words = korvane::text::split_whitespace(line);
    if (words.empty()) continue;
    h.hashes.emplace_back(words[0]);
    h.parents.emplace_back(words.begin() + 1, words.end());
  }
  return h;
}

void run_layout(benchmark::State& state, const History& history) {
  const auto input = history.input();
  std::size_t widest = 0;
  for (auto _ : state) {
    auto rows = korvane::app::compute_graph_layout(input);
    widest = rows.empty() ? 0 : rows.back().max_lane;
    benchmark::DoNotOptimize(rows);
  }
  state.counters["rows"] = static_cast<double>(input.size());
  state.counters["last_max_lane"] = static_cast<double>(widest);
}

void BM_ComputeGraphLayout_Synthetic100k(benchmark::State& state) {
  static const History history = synthetic_history(100'000, 50);
  run_layout(state, history);
}
BENCHMARK(BM_ComputeGraphLayout_Synthetic100k)->Unit(benchmark::kMillisecond);

void BM_ComputeGraphLayout_Fixture100k(benchmark::State& state) {
  if (!have_fixture()) return state.SkipWithError("history fixture missing");
  static const History history = fixture_history(100'000);
  run_layout(state, history);
}
BENCHMARK(BM_ComputeGraphLayout_Fixture100k)->Unit(benchmark::kMillisecond);

// --- the page against git ------------------------------------------------------------------

std::shared_ptr<korvane::GitBackend> fixture_backend() {
  static std::shared_ptr<korvane::GitBackend> backend = [] {
    auto b = korvane::open_git2_backend(history_fixture().string());
    return b ? *b : std::shared_ptr<korvane::GitBackend>{};
  }();
  return backend;
}

void run_git_page(benchmark::State& state, std::uint32_t skip) {
  if (!have_fixture()) return state.SkipWithError("history fixture missing");
  korvane::git::Args args{"log", "--all", "--topo-order", "-n", "301"};
  if (skip) args.push_back("--skip=" + std::to_string(skip));
  const auto spec = korvane::bench::git_cli_spec(history_fixture().string(), args);
  for (auto _ : state) {
    auto r = korvane::process::run(spec);
    if (!r || !r->success()) return state.SkipWithError("git failed");
    benchmark::DoNotOptimize(r);
  }
}

void run_commit_log(benchmark::State& state, std::uint32_t skip) {
  if (!have_fixture()) return state.SkipWithError("history fixture missing");
  auto backend = fixture_backend();
  if (!backend) return state.SkipWithError("libgit2 backend unavailable");
  korvane::app::commands::CommitLogRequest request;
  request.skip = skip;
  std::size_t rows = 0;
  for (auto _ : state) {
    auto answer =
        korvane::app::commands::get_commit_log(backend, history_fixture().string(), request);
    if (!answer) return state.SkipWithError(answer.error().message().c_str());
    // The command answers its JSON text as the one member of the value.
    rows = answer->begin()->get_ref<const std::string&>().size();
    benchmark::DoNotOptimize(answer);
  }
  state.counters["bytes"] = static_cast<double>(rows);
}

void BM_FirstPage_GitLogTopoOrder301(benchmark::State& state) { run_git_page(state, 0); }
void BM_FirstPage_GetCommitLog(benchmark::State& state) { run_commit_log(state, 0); }
void BM_Skip30000_GitLogTopoOrder301(benchmark::State& state) { run_git_page(state, 30000); }
void BM_Skip30000_GetCommitLog(benchmark::State& state) { run_commit_log(state, 30000); }
BENCHMARK(BM_FirstPage_GitLogTopoOrder301)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstPage_GetCommitLog)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Skip30000_GitLogTopoOrder301)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Skip30000_GetCommitLog)->Unit(benchmark::kMillisecond);

// What a later page would cost if the backend's own all-refs log read the skipped commits
// too (it has no skip): the reason the page asks git to skip.
void BM_Skip30000_BackendLogAll30301(benchmark::State& state) {
  if (!have_fixture()) return state.SkipWithError("history fixture missing");
  auto backend = fixture_backend();
  if (!backend) return state.SkipWithError("libgit2 backend unavailable");
  for (auto _ : state) {
    auto commits = backend->log_all(30301, std::nullopt);
    if (!commits) return state.SkipWithError(commits.error().message().c_str());
    benchmark::DoNotOptimize(commits);
  }
}
BENCHMARK(BM_Skip30000_BackendLogAll30301)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
