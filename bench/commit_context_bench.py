#!/usr/bin/env python3
"""get_commit_context over browser mode against the git CLI on large change sets. By hand only.

    bench/commit_context_bench.py                    # builds the release preset, 5 timed runs
    bench/commit_context_bench.py --runs 9 --files 20000
    bench/commit_context_bench.py --only modified,small
    bench/commit_context_bench.py --no-build --korvane /path/to/korvane   # another build
    bench/commit_context_bench.py --against /path/to/older/korvane         # both, in turns

Builds one repository per scenario, each with --tracked committed text files (40 lines of
about 50 bytes), then changes the work tree:

  modified   --files tracked files modified (one line changed, one appended)
  untracked  --files new untracked text files
  mixed      half of --files modified, half untracked
  staged     --files tracked files modified and staged, plus a few unstaged edits
  added      3 new files staged, shaped like the tracked ones (copy detection's worst case)
  small      5 modified files and 3 untracked ones: the everyday case

and times, in turns,

  - the git CLI baseline: `git status --porcelain` plus `git diff --numstat` (and with
    --cached where files are staged), output to pipes, one after the other, and
  - POST /ipc/get_commit_context {repoPath} to `korvane --serve --port 0` (temporary HOME),
    from sending the request to the last byte of the answer.

Prints the median times, their ratio and the answer's row counts (and the --against build's
time, noting a scenario it answers differently). Target: at most 1.5 times the baseline for
each scenario. Also printed, as a stricter yardstick: the ratio to `git status
--porcelain=v2` alone, which lists the changed files without counting their lines, and the
load average. On a busy machine the times swing: use more runs.
"""

import json
import os
import statistics
import subprocess
import sys
import time
from pathlib import Path

from serve_bench import Bench, bench_options, time_call

TARGET = 1.5
STATUS_V2 = ["git", "status", "--porcelain=v2"]
SCENARIOS = ("modified", "untracked", "mixed", "staged", "added", "small")


def text(i: int, tag: str) -> str:
    return "".join(f"{tag} {j:02d} of file {i:06d}, with some padding text\n" for j in range(40))


def tracked_path(repo: Path, i: int) -> Path:
    return repo / f"src{i // 100:04d}" / f"file{i:06d}.txt"


def make_repo(repo: Path, scenario: str, tracked: int, files: int, env: dict):
    def git(*args):
        subprocess.run(["git", *args], cwd=repo, env=env, check=True, stdout=subprocess.DEVNULL)

    repo.mkdir()
    git("init", "-q", "-b", "main")
    for i in range(tracked):
        path = tracked_path(repo, i)
        path.parent.mkdir(exist_ok=True)
        path.write_text(text(i, "line"))
    git("add", "-A")
    git("commit", "-q", "-m", "base")

    modified, untracked = {
        "modified": (files, 0),
        "untracked": (0, files),
        "mixed": (files // 2, files - files // 2),
        "staged": (files, 0),
        "added": (0, 3),
        "small": (5, 3),
    }[scenario]
    for i in range(min(modified, tracked)):
        path = tracked_path(repo, i)
        lines = path.read_text().splitlines(True)
        lines[5] = f"changed line of file {i:06d}\n"
        lines.append("appended\n")
        path.write_text("".join(lines))
    for i in range(untracked):
        path = repo / f"new{i // 100:04d}" / f"added{i:06d}.txt"
        path.parent.mkdir(exist_ok=True)
        path.write_text(text(i, "new"))
    if scenario == "added":
        git("add", "-A")
    if scenario == "staged":
        git("add", "-u")
        for i in range(min(10, tracked)):
            with open(tracked_path(repo, i), "a") as f:
                f.write("unstaged edit\n")
    # The index as git status leaves it, so neither side pays for a stale stat cache.
    git("status", "--porcelain")


def baseline_commands(scenario: str):
    cmds = [["git", "status", "--porcelain"], ["git", "diff", "--numstat"]]
    if scenario in ("staged", "added"):
        cmds.append(["git", "diff", "--cached", "--numstat"])
    return cmds


def time_git(repo: Path, env: dict, cmds):
    start = time.perf_counter()
    for cmd in cmds:
        subprocess.run(cmd, cwd=repo, env=env, stdout=subprocess.PIPE, check=True)
    return time.perf_counter() - start


def call_value(port, token, args):
    _, answer = time_call(port, token, "get_commit_context", args)
    reply = json.loads(answer)
    if not reply.get("ok"):
        raise RuntimeError(f"get_commit_context failed: {reply.get('error')}")
    return reply["value"], len(answer)


def bench_scenario(scenario, repo, env, servers, runs):
    """Median seconds of the git baseline and of each server, in turns, and the answer."""
    args = {"repoPath": str(repo)}
    cmds = baseline_commands(scenario)
    # One untimed round each: page cache, the repository pool, first allocations.
    time_git(repo, env, cmds)
    value, size = call_value(*servers[0][1:], args)
    for _, port, token in servers[1:]:
        if call_value(port, token, args)[0] != value:
            print(f"  note: the --against build answers {scenario} differently")
    git_times, status_times, call_times = [], [], [[] for _ in servers]
    for _ in range(runs):
        git_times.append(time_git(repo, env, cmds))
        status_times.append(time_git(repo, env, [STATUS_V2]))
        for k, (_, port, token) in enumerate(servers):
            call_times[k].append(time_call(port, token, "get_commit_context", args)[0])
    return (statistics.median(git_times), statistics.median(status_times),
            [statistics.median(t) for t in call_times], [(min(t), max(t)) for t in call_times],
            len(value["staged"]), len(value["unstaged"]), size)


def main():
    ap = bench_options(__doc__.splitlines()[0])
    ap.add_argument("--files", type=int, default=10_000, help="changed files per scenario")
    ap.add_argument("--tracked", type=int, default=20_000, help="committed files per repository")
    ap.add_argument("--only", default=",".join(SCENARIOS))
    ap.add_argument("--keep", action="store_true", help="keep the repositories and print where")
    ap.add_argument("--against", type=Path,
                    help="another korvane build (an earlier one, say), timed in the same turns")
    opts = ap.parse_args()
    scenarios = [s for s in opts.only.split(",") if s]
    unknown = set(scenarios) - set(SCENARIOS)
    if unknown:
        ap.error(f"unknown scenario(s): {', '.join(sorted(unknown))}")

    with Bench(opts, "context", keep=opts.keep) as bench:
        work, env = bench.work, bench.env
        repos = {}
        for scenario in scenarios:
            repos[scenario] = work / scenario
            make_repo(repos[scenario], scenario, opts.tracked, opts.files, env)
        servers = [bench.serve(b) for b in (opts.korvane, opts.against) if b]

        print(f"{opts.tracked} tracked files per repository, --files {opts.files}; "
              f"{opts.runs} runs, medians; load average {os.getloadavg()[0]:.1f}")
        against = f"{'against (s)':>13}" if opts.against else ""
        print(f"{'scenario':12}{'staged':>8}{'unstaged':>10}{'answer KiB':>12}"
              f"{'git (s)':>10}{'call (s)':>10}{'call range':>14}{'ratio':>8}"
              f"{'status v2 (s)':>15}{'ratio':>8}{against}")
        ok = True
        for scenario in scenarios:
            git_t, status_t, call_t, ranges, staged, unstaged, size = bench_scenario(
                scenario, repos[scenario], env, servers, opts.runs)
            ratio = call_t[0] / git_t
            ok = ok and ratio <= TARGET
            other = f"{call_t[1]:13.3f}" if opts.against else ""
            span = f"{ranges[0][0]:.3f}-{ranges[0][1]:.3f}"
            print(f"{scenario:12}{staged:8}{unstaged:10}{size / 1024:12.0f}"
                  f"{git_t:10.3f}{call_t[0]:10.3f}{span:>14}{ratio:8.2f}"
                  f"{status_t:15.3f}{call_t[0] / status_t:8.2f}{other}")
        print(f"load average after: {os.getloadavg()[0]:.1f}")
        print("baseline: git status --porcelain + git diff --numstat (+ --cached when staged,"
              " added)")
        print(f"target (call <= {TARGET}x baseline): {'met' if ok else 'NOT met'}")
        return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
