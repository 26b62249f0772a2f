// Both repository backends against the git CLI doing the same job, on the fixtures of
// bench/make_fixtures.py: the first log page over all refs (with and without a
// commit-graph file) and blame of a long-history file. The git rows spawn git through the
// same runner setup the CLI backend uses, so every row pays the same process cost; compare
// ratios, not times (bench/report.py prints them).
//
//   bench/make_fixtures.py --only history,blame # once; /tmp/korvane-bench
//   cmake --preset bench && cmake --build --preset bench --target backend_bench
//   bench/report.py                             # or run build/bench/bench/backend_bench
//
// KORVANE_BENCH_FIXTURES points at another fixture directory. Rows whose backend cannot
// open the fixture are skipped with the reason.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "bench/git_cli.hpp"
#include "core/base/text.hpp"
#include "core/git/git.hpp"
#include "core/git/git2_backend.hpp"
#include "core/git/git_backend_cli.hpp"
#include "core/git/git_parsers.hpp"
#include "core/git/process.hpp"

namespace {

namespace fs = std::filesystem;
using korvane::GitBackend;

fs::path fixture(std::string_view name) {
  const char* dir = std::getenv("KORVANE_BENCH_FIXTURES");
  return fs::path(dir && *dir ? dir : "/tmp/korvane-bench") / name;
}

// Empty when the fixture was generated completely, else why the row cannot run.
std::string missing_fixture(const fs::path& repo) {
  std::error_code ec;
  if (fs::exists(repo / ".korvane-fixture", ec)) return {};
  return "fixture " + repo.string() + " missing: run bench/make_fixtures.py";
}

enum class Who { Git, Cli, Git2 };

const char* row_name(Who who) {
  switch (who) {
    case Who::Git: return "git";
    case Who::Cli: return "cli";
    case Who::Git2: return "libgit2";
  }
  return "?";
}

// A fresh backend per benchmark run, opened outside the timed loop, as a repository pool
// would hold one. A null pointer comes with the reason in `why`.
std::shared_ptr<GitBackend> open_backend(Who who, const fs::path& repo, std::string& why) {
  if (who == Who::Cli) return std::make_shared<korvane::CliBackend>(repo.string());
  auto b = korvane::open_git2_backend(repo.string());
  if (!b) {
    why = "libgit2 backend unavailable (open_git2_backend: " + b.error().message() + ")";
    return nullptr;
  }
  return *b;
}

// Brings the fixture into the commit-graph state a row needs; the work is outside the
// timed loop, and skipped when the state is already right.
std::string set_commit_graph(const fs::path& repo, bool present) {
  auto info = korvane::git::output(
      repo.string(), korvane::git::Command{"rev-parse"}.flag("--git-path").arg("objects/info"));
  if (!info) return "rev-parse failed: " + info.error().message();
  fs::path dir{std::string(korvane::text::trim(*info))};
  if (dir.is_relative()) dir = repo / dir;
  std::error_code ec;
  const bool has = fs::exists(dir / "commit-graph", ec) || fs::exists(dir / "commit-graphs", ec);
  if (present && !has) {
    auto w = korvane::git::run(repo.string(),
                               korvane::git::Command{"commit-graph", "write"}.flag("--reachable"));
    if (!w) return "commit-graph write failed: " + w.error().message();
  } else if (!present && has) {
    fs::remove(dir / "commit-graph", ec);
    fs::remove_all(dir / "commit-graphs", ec);
    if (ec) return "cannot remove the commit-graph file: " + ec.message();
  }
  return {};
}

// What a row returned, one line per record, in the order it came: the rows of one
// operation are comparable only when these agree with git's.
using Keys = std::vector<std::string>;

struct Operation {
  std::string name;        // "log_all/no-commit-graph"
  std::string fixture;     // directory name under the fixture root
  korvane::git::Args git;  // what the git CLI runs for the same job
  // Reads git's output with the CLI backend's parser (outside the timed loop).
  std::function<Keys(std::string_view)> git_keys;
  // Runs the operation; with a state, also gives its keys, with the timer paused.
  std::function<korvane::GitResult<Keys>(const GitBackend&, benchmark::State*)> run;
  std::function<std::string(const fs::path&)> prepare;  // "" or why the row cannot run
  // The row's label from its keys and git's; "DIFFERS…" when it did another job.
  std::function<std::string(const Keys& got, const Keys& want)> judge;
};

// The keys of git's own run, kept from the git row (registered first) for the backend rows.
std::map<std::string, Keys>& reference_keys() {
  static std::map<std::string, Keys> keys;
  return keys;
}

std::string git_reference(const Operation& op, const fs::path& repo, Keys& keys) {
  auto& cache = reference_keys();
  if (auto it = cache.find(op.name); it != cache.end()) {
    keys = it->second;
    return {};
  }
  auto r = korvane::process::run(korvane::bench::git_cli_spec(repo.string(), op.git));
  if (!r || !r->success()) return "git failed: " + (r ? r->err : r.error().os_text);
  keys = cache[op.name] = op.git_keys(r->out);
  return {};
}

std::string same_records(const Keys& got, const Keys& want) {
  if (got == want) return "matches git";
  std::size_t i = 0;
  while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
  return "DIFFERS from git: " + std::to_string(got.size()) + " vs " +
         std::to_string(want.size()) + " records, first difference at record " + std::to_string(i);
}

// Log keys are "id parent…". Two walks may both be topological and still order
// independent lines differently, so a page counts as the same job when it is a
// topological order (no parent before its child) of as many commits.
std::string same_log_page(const Keys& got, const Keys& want) {
  if (got == want) return "matches git";
  const auto id = [](const std::string& k) { return k.substr(0, k.find(' ')); };
  std::map<std::string, std::size_t> pos;
  for (std::size_t i = 0; i < got.size(); ++i) pos.emplace(id(got[i]), i);
  if (pos.size() != got.size()) return "DIFFERS from git: the page repeats a commit";
  for (std::size_t i = 0; i < got.size(); ++i) {
    std::string_view rest(got[i]);
    for (auto sp = rest.find(' '); sp != std::string_view::npos; sp = rest.find(' ', sp + 1)) {
      const std::string parent(rest.substr(sp + 1, rest.find(' ', sp + 1) - sp - 1));
      if (auto it = pos.find(parent); it != pos.end() && it->second < i) {
        return "DIFFERS from git: not topological, record " + std::to_string(it->second) +
               " is a parent of record " + std::to_string(i);
      }
    }
  }
  if (got.size() != want.size()) {
    return "DIFFERS from git: " + std::to_string(got.size()) + " vs " +
           std::to_string(want.size()) + " commits";
  }
  std::size_t common = 0;
  for (const auto& w : want) common += pos.count(id(w));
  std::size_t i = 0;
  while (i < got.size() && got[i] == want[i]) ++i;
  return "topological, other order than git from record " + std::to_string(i) + ", " +
         std::to_string(common) + "/" + std::to_string(want.size()) + " commits in common";
}

void run_row(benchmark::State& state, const Operation& op, Who who) {
  const fs::path repo = fixture(op.fixture);
  std::string why = missing_fixture(repo);
  if (why.empty() && op.prepare) why = op.prepare(repo);
  if (!why.empty()) {
    state.SkipWithError(why.c_str());
    return;
  }

  Keys keys;
  bool first = true;
  if (who == Who::Git) {
    const auto spec = korvane::bench::git_cli_spec(repo.string(), op.git);
    for (auto _ : state) {
      auto r = korvane::process::run(spec);
      if (!r || !r->success()) {
        state.SkipWithError(r ? ("git failed: " + r->err).c_str() : r.error().os_text.c_str());
        break;
      }
      if (first) {
        state.PauseTiming();
        keys = op.git_keys(r->out);
        reference_keys()[op.name] = keys;
        first = false;
        state.ResumeTiming();
      }
      benchmark::DoNotOptimize(r);
    }
  } else {
    auto backend = open_backend(who, repo, why);
    Keys want;
    if (backend) why = git_reference(op, repo, want);
    if (!why.empty()) {
      state.SkipWithError(why.c_str());
      return;
    }
    for (auto _ : state) {
      auto r = op.run(*backend, first ? &state : nullptr);
      if (!r) {
        state.SkipWithError(r.error().message().c_str());
        break;
      }
      if (first) keys = std::move(*r);
      first = false;
      benchmark::DoNotOptimize(r);
    }
    state.SetLabel(op.judge ? op.judge(keys, want) : same_records(keys, want));
  }
  state.counters["items"] = static_cast<double>(keys.size());
}

// An operation's timed call, and its keys computed with the timer paused.
template <class Call, class ToKeys>
auto timed(Call call, ToKeys to_keys) {
  return [call, to_keys](const GitBackend& b,
                         benchmark::State* state) -> korvane::GitResult<Keys> {
    auto r = call(b);
    if (!r) return korvane::unexpected(std::move(r).error());
    if (!state) return Keys{};
    state->PauseTiming();
    Keys keys = to_keys(*r);
    state->ResumeTiming();
    return keys;
  };
}

Keys log_keys(const std::vector<korvane::CommitInfo>& commits) {
  Keys k;
  for (const auto& c : commits) {
    std::string key = c.hash;
    for (const auto& p : c.parents) key += " " + p;
    k.push_back(std::move(key));
  }
  return k;
}

Keys blame_keys(const std::vector<korvane::BlameLine>& lines) {
  Keys k;
  for (const auto& l : lines) k.push_back(std::to_string(l.line_no) + " " + l.hash);
  return k;
}

std::vector<Operation> operations() {
  namespace cp = korvane::cli_parse;
  const korvane::git::Args log_args{"log", "--all", "--topo-order", "-z", "-n", "301",
                                    std::string(cp::kLogFormat)};
  const auto log_git = [](std::string_view out) { return log_keys(cp::parse_log_output(out)); };
  const auto log_run =
      timed([](const GitBackend& b) { return b.log_all(301, std::nullopt); }, log_keys);

  std::vector<Operation> ops;
  ops.push_back({"log_all/no-commit-graph", "history", log_args, log_git, log_run,
                 [](const fs::path& r) { return set_commit_graph(r, false); }, same_log_page});
  ops.push_back({"log_all/commit-graph", "history", log_args, log_git, log_run,
                 [](const fs::path& r) { return set_commit_graph(r, true); }, same_log_page});
  ops.push_back({"blame", "blame", {"blame", "--porcelain", "--", "src/long.c"},
                 [](std::string_view out) { return blame_keys(cp::parse_blame(out)); },
                 timed([](const GitBackend& b) { return b.blame("src/long.c", std::nullopt); },
                       blame_keys),
                 nullptr, nullptr});
  return ops;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  // Registered in this order and run in it: the commit-graph rows write the file once the
  // rows without it are done.
  static const std::vector<Operation> ops = operations();
  for (const auto& op : ops) {
    for (Who who : {Who::Git, Who::Cli, Who::Git2}) {
      const std::string name = op.name + "/" + row_name(who);
      benchmark::RegisterBenchmark(name.c_str(),
                                   [&op, who](benchmark::State& s) { run_row(s, op, who); })
          // The git rows spend their time in a child process: CPU time of this process
          // would say nothing, and would let the iteration count explode.
          ->UseRealTime()
          ->Unit(benchmark::kMillisecond);
    }
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
