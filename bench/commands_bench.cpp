// The working-copy, history and branch commands as the page calls them, dispatched through the
// command registry with their JSON payload, against the git CLI doing the same job (spawned
// through the same runner setup the product uses, so both pay the same process start).
// Prints, after the benchmark table, the ratio of our median wall time to git's per job.
//
//   bench/make_fixtures.py --only history,worktree,branches   # once; /tmp/korvane-bench
//   cmake --preset bench -B build/bench && cmake --build build/bench --target commands_bench
//   build/bench/bench/commands_bench                   # 7 repetitions unless told otherwise
//
// KORVANE_BENCH_FIXTURES points at another fixture directory; a row whose fixture is missing
// is skipped with the reason. The diff rows make their own throwaway repository under /tmp
// (a committed 10 MB text file with every other line changed) and remove it afterwards.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>
#include <malloc.h>
#include <unistd.h>

#include "app/dispatch/args.hpp"
#include "app/commands/branches/branch.hpp"
#include "app/commands/branches/branch_safety.hpp"
#include "app/commands/history/log.hpp"
#include "app/commands/worktree/diff.hpp"
#include "app/commands/worktree/status.hpp"
#include "app/dispatch/ipc.hpp"
#include "app/dispatch/registry.hpp"
#include "bench/git_cli.hpp"
#include "core/base/text.hpp"
#include "core/branches/branch_safety.hpp"
#include "core/git/git.hpp"
#include "core/git/git_parsers.hpp"
#include "core/git/process.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

fs::path fixtures() {
  const char* dir = std::getenv("KORVANE_BENCH_FIXTURES");
  return fs::path(dir && *dir ? dir : "/tmp/korvane-bench");
}

bool have_fixture(const char* name) {
  std::error_code ec;
  return fs::exists(fixtures() / name / ".korvane-fixture", ec);
}

const std::string& worktree_path() {
  static const std::string p = (fixtures() / "worktree").string();
  return p;
}

const std::string& history_path() {
  static const std::string p = (fixtures() / "history").string();
  return p;
}

// The families under test, registered as register_all_commands does, on the process-wide
// repository pool.
const korvane::app::Registry& commands() {
  static const korvane::app::Registry* r = [] {
    auto* reg = new korvane::app::Registry();
    korvane::app::commands::register_status_commands(*reg);
    korvane::app::commands::register_log_commands(*reg);
    korvane::app::commands::register_diff_commands(*reg);
    korvane::app::commands::register_branch_commands(*reg);
    korvane::app::commands::register_branch_safety_commands(*reg);
    return reg;
  }();
  return *r;
}

struct Reply {
  bool ok = false;
  std::string value_json;
};

// One call as the shell makes it: the invocation goes to the registry, the answer comes
// back as JSON text from the task pool; we wait for it.
Reply call(const std::string& command, const std::string& payload_json) {
  auto promise = std::make_shared<std::promise<Reply>>();
  auto answer = promise->get_future();
  korvane::app::Invocation inv;
  inv.command = command;
  inv.payload_json = payload_json;
  inv.reply = [promise](bool ok, std::string value) {
    promise->set_value(Reply{ok, std::move(value)});
  };
  if (!commands().dispatch(std::move(inv))) return Reply{false, "not registered"};
  return answer.get();
}

std::string shorten(std::string text) {
  if (text.size() > 300) text.resize(300);
  return text;
}

// Runs `command` once per iteration; `before` runs first, untimed.
template <class Before>
void run_command(benchmark::State& state, const std::string& command, const std::string& payload,
                 Before before) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    before();
    state.ResumeTiming();
    Reply r = call(command, payload);
    if (!r.ok) return state.SkipWithError(shorten(r.value_json).c_str());
    bytes = r.value_json.size();
    benchmark::DoNotOptimize(r);
  }
  state.counters["answer_bytes"] = static_cast<double>(bytes);
}

void run_git(benchmark::State& state, const std::string& repo, const korvane::git::Args& args) {
  const auto spec = korvane::bench::git_cli_spec(repo, args);
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto r = korvane::process::run(spec);
    if (!r) return state.SkipWithError(r.error().os_text.c_str());
    if (!r->success()) return state.SkipWithError(shorten(r->err).c_str());
    bytes = r->out.size();
    benchmark::DoNotOptimize(r);
  }
  state.counters["out_bytes"] = static_cast<double>(bytes);
}

// --- status ---------------------------------------------------------------------------------

std::string status_payload() { return json{{"repoPath", worktree_path()}}.dump(); }

void BM_StatusColdKorvane(benchmark::State& state) {
  if (!have_fixture("worktree")) return state.SkipWithError("worktree fixture missing");
  run_command(state, "get_repo_status", status_payload(),
              [] { korvane::app::commands::invalidate_status_cache(worktree_path()); });
}

void BM_StatusWarmKorvane(benchmark::State& state) {
  if (!have_fixture("worktree")) return state.SkipWithError("worktree fixture missing");
  const std::string payload = status_payload();
  if (Reply r = call("get_repo_status", payload); !r.ok) {
    return state.SkipWithError(shorten(r.value_json).c_str());
  }
  run_command(state, "get_repo_status", payload, [] {});
}

void BM_StatusGit(benchmark::State& state) {
  if (!have_fixture("worktree")) return state.SkipWithError("worktree fixture missing");
  run_git(state, worktree_path(), {"status", "--porcelain=v1"});
}

// --- history --------------------------------------------------------------------------------

korvane::git::Args git_log_args(std::uint32_t skip, bool whole) {
  korvane::git::Args args{"log", "--all", "--topo-order"};
  if (!whole) {
    args.push_back("-n");
    args.push_back("301");
  }
  if (skip) args.push_back("--skip=" + std::to_string(skip));
  args.push_back("--format=%H%x1f%h%x1f%s%x1f%aN%x1f%aE%x1f%at%x1f%cN%x1f%P%x1f%D");
  args.push_back("-z");
  return args;
}

void run_log(benchmark::State& state, std::uint32_t skip, bool all) {
  if (!have_fixture("history")) return state.SkipWithError("history fixture missing");
  const std::string payload =
      json{{"repoPath", history_path()}, {"count", 300}, {"skip", skip}, {"all", all}}.dump();
  // all:true walks the whole history once and answers its first chunk with a cursor for the
  // rest (bench/commit_log_bench.py reads every chunk through browser mode). The walk is kept
  // in memory for the cursor; trimming between calls (untimed) keeps repetitions that land
  // on other pool threads from adding up.
  run_command(state, "get_commit_log", payload, [all] {
    if (all) malloc_trim(0);
  });
}

void run_git_log(benchmark::State& state, std::uint32_t skip, bool whole) {
  if (!have_fixture("history")) return state.SkipWithError("history fixture missing");
  run_git(state, history_path(), git_log_args(skip, whole));
}

// The one git run the command makes for a page (the fixture has no stashes to list).
void run_git_log_as_command(benchmark::State& state, std::uint32_t skip) {
  if (!have_fixture("history")) return state.SkipWithError("history fixture missing");
  run_git(state, history_path(),
          {"log", "--all", "--date-order", "-z", std::string(korvane::cli_parse::kLogFormat),
           "--skip=" + std::to_string(skip), "--max-count=301"});
}

void BM_LogPageKorvane(benchmark::State& state) { run_log(state, 0, false); }
void BM_LogPageGitAsCommand(benchmark::State& state) { run_git_log_as_command(state, 0); }
void BM_LogSkipGitAsCommand(benchmark::State& state) { run_git_log_as_command(state, 30000); }
void BM_LogPageGit(benchmark::State& state) { run_git_log(state, 0, false); }
void BM_LogSkipKorvane(benchmark::State& state) { run_log(state, 30000, false); }
void BM_LogSkipGit(benchmark::State& state) { run_git_log(state, 30000, false); }
// all:true: the whole walk and its first chunk (count and skip ignored), against git's whole log.
void BM_LogAllTrueKorvane(benchmark::State& state) { run_log(state, 0, true); }
void BM_LogWholeGit(benchmark::State& state) { run_git_log(state, 0, true); }

// --- diff of a 10 MB text change ------------------------------------------------------------

constexpr const char* kDiffFile = "big.txt";

// A throwaway repository: big.txt (about 10 MB, 160k lines) committed, then every other
// line changed in the work tree. Removed at exit.
class DiffRepo {
 public:
  static DiffRepo& get() {
    static DiffRepo repo;
    return repo;
  }
  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  const std::string& path() const { return path_; }

  ~DiffRepo() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }

 private:
  DiffRepo() {
    char tmpl[] = "/tmp/korvane-cb-diff-XXXXXX";
    if (!mkdtemp(tmpl)) {
      error_ = "mkdtemp failed";
      return;
    }
    path_ = tmpl;
    if (!git({"init", "-q", "-b", "main"})) return;
    write_file(false);
    if (!git({"add", kDiffFile})) return;
    if (!git({"-c", "user.name=Bench", "-c", "user.email=bench@example.invalid", "commit", "-q",
              "-m", "big file"})) {
      return;
    }
    write_file(true);
  }

  void write_file(bool changed) const {
    std::ofstream out(fs::path(path_) / kDiffFile, std::ios::binary | std::ios::trunc);
    std::string line;
    for (int i = 0; i < 160'000; ++i) {
      line = "line " + std::to_string(i) + (changed && i % 2 == 0 ? " CHANGED " : " original ");
      line.resize(63, 'x');
      out << line << '\n';
    }
  }

  bool git(const korvane::git::Args& args) {
    auto r = korvane::process::run(korvane::bench::git_cli_spec(path_, args));
    if (r && r->success()) return true;
    error_ = "git " + args.front() + " failed: " + (r ? shorten(r->err) : r.error().os_text);
    return false;
  }

  std::string path_;
  std::string error_;
};

std::string diff_payload() {
  return json{{"repoPath", DiffRepo::get().path()}, {"file", kDiffFile}, {"staged", false}}
      .dump();
}

void BM_DiffDispatchKorvane(benchmark::State& state) {
  if (!DiffRepo::get().ok()) return state.SkipWithError(DiffRepo::get().error().c_str());
  run_command(state, "get_file_diff", diff_payload(), [] {});
}

// The handler on the calling thread over already parsed arguments: no payload parsing, no
// task hop, no serialisation of the answer.
void BM_DiffHandlerKorvane(benchmark::State& state) {
  if (!DiffRepo::get().ok()) return state.SkipWithError(DiffRepo::get().error().c_str());
  const auto* entry = commands().find("get_file_diff");
  const korvane::app::Args args("get_file_diff", "main", json::parse(diff_payload()));
  std::size_t rows = 0;
  for (auto _ : state) {
    auto answer = (*entry->handler)(args);
    if (!answer) return state.SkipWithError(shorten(answer.error().to_json_string()).c_str());
    if (answer->value("status", "") != "ok") return state.SkipWithError("diff is not \"ok\"");
    rows = (*answer)["parsed"].size();
    benchmark::DoNotOptimize(answer);
  }
  state.counters["lines"] = static_cast<double>(rows);
}

// Serialising the handler's answer alone (what dispatch adds besides parsing the payload).
void BM_DiffSerialiseKorvane(benchmark::State& state) {
  if (!DiffRepo::get().ok()) return state.SkipWithError(DiffRepo::get().error().c_str());
  const auto* entry = commands().find("get_file_diff");
  const korvane::app::Args args("get_file_diff", "main", json::parse(diff_payload()));
  auto answer = (*entry->handler)(args);
  if (!answer) return state.SkipWithError(shorten(answer.error().to_json_string()).c_str());
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string text = answer->dump();
    bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  state.counters["answer_bytes"] = static_cast<double>(bytes);
}

void BM_DiffGit(benchmark::State& state) {
  if (!DiffRepo::get().ok()) return state.SkipWithError(DiffRepo::get().error().c_str());
  run_git(state, DiffRepo::get().path(), {"diff", "--", kDiffFile});
}

// The git run the handler itself makes for a work-tree diff (rename and copy detection on).
void BM_DiffGitAsHandler(benchmark::State& state) {
  if (!DiffRepo::get().ok()) return state.SkipWithError(DiffRepo::get().error().c_str());
  run_git(state, DiffRepo::get().path(),
          {"diff", "-M10%", "-C", "-C", "-U3", "--", std::string(":(literal)") + kDiffFile});
}

// --- branches -------------------------------------------------------------------------------

const std::string& branches_path() {
  static const std::string p = (fixtures() / "branches").string();
  return p;
}

void BM_BranchListKorvane(benchmark::State& state) {
  if (!have_fixture("branches")) return state.SkipWithError("branches fixture missing");
  run_command(state, "get_branches", json{{"repoPath", branches_path()}}.dump(), [] {});
}

void BM_BranchListGit(benchmark::State& state) {
  if (!have_fixture("branches")) return state.SkipWithError("branches fixture missing");
  run_git(state, branches_path(),
          {"for-each-ref", std::string(korvane::cli_parse::kBranchFormat), "refs/heads/"});
}

// The safety rows use their own fixture: 100k commits and 300 branches, made with
//   bench/make_fixtures.py /tmp/korvane-safety --only history,branches --scale 0.5 --branches 600
// (KORVANE_SAFETY_FIXTURE names another repository).
const std::string& safety_path() {
  static const std::string p = [] {
    const char* dir = std::getenv("KORVANE_SAFETY_FIXTURE");
    return std::string(dir && *dir ? dir : "/tmp/korvane-safety/branches");
  }();
  return p;
}

bool have_safety_fixture() {
  std::error_code ec;
  return fs::exists(fs::path(safety_path()) / ".korvane-fixture", ec);
}

void BM_SafetyKorvane(benchmark::State& state) {
  if (!have_safety_fixture()) return state.SkipWithError("safety fixture missing");
  const auto listed = korvane::git::output(
      safety_path(), korvane::git::Command{"for-each-ref"}
                         .option("--format", "%(refname:lstrip=2)")
                         .arg("refs/heads/"));
  if (!listed) return state.SkipWithError(listed.error().message().c_str());
  std::vector<std::string> names;
  for (const std::string_view line : korvane::text::lines(*listed)) {
    if (!line.empty()) names.emplace_back(line);
  }
  state.counters["branches"] = static_cast<double>(names.size());
  run_command(state, "check_branches_safety",
              json{{"repoPath", safety_path()}, {"branches", names}}.dump(), [] {
                korvane::branch_safety::invalidate_ls_remote_cache(safety_path());
              });
}

// bench/branch_safety_script.sh, which runs the same facts' git commands branch by branch.
void BM_SafetyScript(benchmark::State& state) {
  if (!have_safety_fixture()) return state.SkipWithError("safety fixture missing");
  const fs::path script = fs::path(KORVANE_SOURCE_DIR) / "bench" / "branch_safety_script.sh";
  korvane::process::Spec spec;
  spec.program = "/bin/bash";
  spec.args = {script.string(), safety_path()};
  for (auto _ : state) {
    auto r = korvane::process::run(spec);
    if (!r) return state.SkipWithError(r.error().os_text.c_str());
    benchmark::DoNotOptimize(r);
  }
}

// --- registration and the ratio table -------------------------------------------------------

struct Row {
  const char* name;
  void (*fn)(benchmark::State&);
};

constexpr Row kRows[] = {
    {"status/cold/korvane", BM_StatusColdKorvane},
    {"status/warm/korvane", BM_StatusWarmKorvane},
    {"status/git", BM_StatusGit},
    {"log/page0/korvane", BM_LogPageKorvane},
    {"log/page0/git", BM_LogPageGit},
    {"log/skip30000/korvane", BM_LogSkipKorvane},
    {"log/skip30000/git", BM_LogSkipGit},
    {"log/page0/git-as-command", BM_LogPageGitAsCommand},
    {"log/skip30000/git-as-command", BM_LogSkipGitAsCommand},
    {"diff/dispatch/korvane", BM_DiffDispatchKorvane},
    {"diff/handler/korvane", BM_DiffHandlerKorvane},
    {"diff/serialise/korvane", BM_DiffSerialiseKorvane},
    {"diff/git", BM_DiffGit},
    {"diff/git-as-handler", BM_DiffGitAsHandler},
    {"branches/list/korvane", BM_BranchListKorvane},
    {"branches/list/git", BM_BranchListGit},
    // Minutes each: one repetition (see main).
    {"branches/safety/korvane", BM_SafetyKorvane},
    {"branches/safety/script", BM_SafetyScript},
    // Last: the heaviest rows (seconds each).
    {"log/all-true/korvane", BM_LogAllTrueKorvane},
    {"log/whole/git", BM_LogWholeGit},
};

struct Ratio {
  const char* label;
  const char* ours;
  const char* git;
  double target;  // 0: report only
};

constexpr Ratio kRatios[] = {
    {"get_repo_status, cache dropped / git status", "status/cold/korvane", "status/git", 1.2},
    {"get_repo_status, warm / git status", "status/warm/korvane", "status/git", 1.2},
    {"get_commit_log page 1 / git log -n 301", "log/page0/korvane", "log/page0/git", 1.5},
    {"get_commit_log skip 30000 / git log --skip", "log/skip30000/korvane", "log/skip30000/git",
     1.5},
    {"git log as the command runs it, page 1 / git", "log/page0/git-as-command", "log/page0/git",
     0},
    {"the same, skip 30000 / git", "log/skip30000/git-as-command", "log/skip30000/git", 0},
    {"get_commit_log all:true / git log -n 301", "log/all-true/korvane", "log/page0/git", 0},
    {"get_commit_log all:true, walk + first chunk / git log (whole)", "log/all-true/korvane",
     "log/whole/git", 0},
    {"get_file_diff 10 MB, dispatch / git diff", "diff/dispatch/korvane", "diff/git", 0},
    {"get_file_diff 10 MB, handler / git diff", "diff/handler/korvane", "diff/git", 0},
    {"git diff as the handler runs it / git diff", "diff/git-as-handler", "diff/git", 0},
    {"get_branches 2000 / git for-each-ref", "branches/list/korvane", "branches/list/git", 1.5},
    {"check_branches_safety 300 / script", "branches/safety/korvane", "branches/safety/script",
     2.0},
};

// The console table as usual, and each row's median wall time (ms) kept for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred) {
        errors_[run.run_name.function_name] = run.error_message;
        continue;
      }
      const double ms = run.GetAdjustedRealTime();  // every row reports in milliseconds
      if (run.run_type == Run::RT_Aggregate) {
        if (run.aggregate_name == "median") median_[run.run_name.function_name] = ms;
      } else {
        single_[run.run_name.function_name].push_back(ms);
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // The median of the repetitions; of the single runs when no aggregate was reported.
  double median_ms(const std::string& name) const {
    if (auto it = median_.find(name); it != median_.end()) return it->second;
    auto it = single_.find(name);
    if (it == single_.end() || it->second.empty()) return -1;
    auto v = it->second;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
  }

  void print_ratios() const {
    std::printf("\n%-46s %12s %12s %8s %8s\n", "job (median wall time)", "ours ms", "git ms",
                "ratio", "target");
    for (const Ratio& r : kRatios) {
      const double ours = median_ms(r.ours);
      const double git = median_ms(r.git);
      if (ours < 0 || git <= 0) {
        std::printf("%-46s %s\n", r.label, "not measured");
        continue;
      }
      const double ratio = ours / git;
      char target[32] = "-";
      if (r.target > 0) {
        std::snprintf(target, sizeof target, "%.1fx %s", r.target,
                      ratio <= r.target ? "ok" : "MISS");
      }
      std::printf("%-46s %12.1f %12.1f %7.2fx %8s\n", r.label, ours, git, ratio, target);
    }
    const double dispatch = median_ms("diff/dispatch/korvane");
    const double handler = median_ms("diff/handler/korvane");
    const double serialise = median_ms("diff/serialise/korvane");
    const double git_run = median_ms("diff/git-as-handler");
    if (dispatch > 0 && handler > 0 && serialise > 0 && git_run > 0) {
      std::printf("\nget_file_diff split (ms): git run %.1f | parse and build the answer %.1f | "
                  "serialise %.1f | payload, task hop, rest %.1f | total dispatch %.1f\n",
                  git_run, handler - git_run, serialise, dispatch - handler - serialise,
                  dispatch);
    }
    for (const char* page : {"page0", "skip30000"}) {
      const std::string at = std::string("log/") + page;
      const double total = median_ms(at + "/korvane");
      const double git_run = median_ms(at + "/git-as-command");
      if (total > 0 && git_run > 0) {
        std::printf("get_commit_log %s split (ms): git run %.1f | parse, graph, answer, task hop "
                    "%.1f | total dispatch %.1f\n",
                    page, git_run, total - git_run, total);
      }
    }
    for (const auto& [name, message] : errors_) {
      std::printf("skipped %s: %s\n", name.c_str(), message.c_str());
    }
  }

 private:
  std::map<std::string, double> median_;
  std::map<std::string, std::vector<double>> single_;
  std::map<std::string, std::string> errors_;
};

}  // namespace

int main(int argc, char** argv) {
  // Defaults first, so that the same flags on the command line win.
  std::vector<char*> args{argv[0]};
  std::string reps = "--benchmark_repetitions=7";
  std::string aggregates = "--benchmark_display_aggregates_only=true";
  args.push_back(reps.data());
  args.push_back(aggregates.data());
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  int count = static_cast<int>(args.size());

  for (const Row& row : kRows) {
    auto* b = benchmark::RegisterBenchmark(row.name, row.fn)
                  ->Unit(benchmark::kMillisecond)
                  ->UseRealTime();
    if (std::string_view(row.name).rfind("branches/safety/", 0) == 0) {
      b->Iterations(1)->Repetitions(1);
    }
  }
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_ratios();
  benchmark::Shutdown();
  return 0;
}
