// CliBackend against the git CLI doing the same job, on a repository given by
// KORVANE_BENCH_REPO (default: the current directory). The ratio of each pair shows what
// the runner and the parsers add on top of git itself.
//
//   cmake --preset bench && cmake --build --preset bench
//   KORVANE_BENCH_REPO=/path/to/big/repo ./build/bench/bench/cli_backend_bench

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "core/git/git_backend_cli.hpp"
#include "core/git/process.hpp"

namespace {

std::string repo_dir() {
  const char* r = std::getenv("KORVANE_BENCH_REPO");
  return r ? r : ".";
}

void run_plain_git(benchmark::State& state, std::vector<std::string> args) {
  korvane::process::Spec spec;
  spec.program = "git";
  spec.args = std::move(args);
  spec.cwd = repo_dir();
  for (auto _ : state) {
    auto r = korvane::process::run(spec);
    if (!r || !r->success()) state.SkipWithError("git failed");
    benchmark::DoNotOptimize(r);
  }
}

void BM_GitLog301(benchmark::State& state) {
  run_plain_git(state, {"log", "-z", "-301", "--format=%H%x1f%h%x1f%s%x1f%aN%x1f%aE%x1f%at%x1f%cN%x1f%P%x1f%D"});
}
void BM_CliBackendLog301(benchmark::State& state) {
  korvane::CliBackend b(repo_dir());
  for (auto _ : state) {
    auto r = b.log(301, 0, std::nullopt);
    if (!r) state.SkipWithError(r.error().message().c_str());
    benchmark::DoNotOptimize(r);
  }
}

}  // namespace

BENCHMARK(BM_GitLog301)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CliBackendLog301)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
