#!/usr/bin/env python3
"""The reset dialog's two questions over browser mode against the git CLI on a long history. By hand only.

    bench/reset_checks_bench.py --source /tmp/h41-bench/history      # builds the release preset
    bench/reset_checks_bench.py --source REPO --no-build --runs 9

Clones --source (a long history with a main branch; bench/make_fixtures.py --only history
makes one), so that main tracks origin/main, and adds 3 commits that are not pushed. Then,
for reset targets near and far below HEAD (first-parent steps), times in turns

  - `count_commits_between` {from: target, to: "HEAD"} against `git rev-list --count
    target..HEAD`, and
  - `is_last_commit_pushed` {target} against the same count plus `git rev-list --count
    target..HEAD --not @{upstream}` (the comparison the command makes),

each call from sending the request to the last byte of the answer of `korvane --serve`.
Prints medians and ratios. No target is set for these: they show what opening the dialog
costs on a long history.
"""

import statistics
import subprocess
import sys
import time
from pathlib import Path

from serve_bench import Bench, bench_options, call_value

DEPTHS = (1, 100, 10_000, 25_000)


def git(repo: Path, env: dict, *args) -> str:
    return subprocess.run(["git", *args], cwd=repo, env=env, check=True, stdout=subprocess.PIPE,
                          text=True).stdout.strip()


def time_git(repo: Path, env: dict, cmds) -> float:
    start = time.perf_counter()
    for cmd in cmds:
        subprocess.run(["git", *cmd], cwd=repo, env=env, stdout=subprocess.PIPE, check=True)
    return time.perf_counter() - start


def main():
    ap = bench_options(__doc__.splitlines()[0])
    ap.add_argument("--source", type=Path, required=True, help="a repository with a long history on main")
    opts = ap.parse_args()

    with Bench(opts, "reset-checks") as bench:
        env = bench.env
        repo = bench.work / "clone"
        subprocess.run(["git", "clone", "-q", "--branch", "main", str(opts.source), str(repo)], env=env,
                       check=True)
        for i in range(3):
            git(repo, env, "commit", "-q", "--allow-empty", "-m", f"local {i}")
        total = int(git(repo, env, "rev-list", "--count", "HEAD"))
        first_parent = int(git(repo, env, "rev-list", "--count", "--first-parent", "HEAD"))
        _, port, token = bench.serve()

        print(f"{total} commits ({first_parent} on the first-parent line), 3 unpushed; "
              f"{opts.runs} runs, medians")
        print(f"{'target':>10}{'leaving':>9}{'pushed':>8}"
              f"{'count git':>11}{'call':>8}{'ratio':>7}{'pushed git':>12}{'call':>8}{'ratio':>7}")
        for depth in DEPTHS:
            if depth >= first_parent:
                continue
            target = git(repo, env, "rev-parse", f"HEAD~{depth}")
            count_args = {"repoPath": str(repo), "from": target, "to": "HEAD"}
            pushed_args = {"repoPath": str(repo), "target": target}
            count_cmds = [["rev-list", "--count", f"{target}..HEAD"]]
            pushed_cmds = count_cmds + [["rev-list", "--count", f"{target}..HEAD", "--not", "@{upstream}"]]
            # One untimed round each: page cache, the repository pool.
            _, leaving, _ = call_value(port, token, "count_commits_between", count_args)
            _, pushed, _ = call_value(port, token, "is_last_commit_pushed", pushed_args)
            time_git(repo, env, pushed_cmds)
            t = {"cg": [], "cc": [], "pg": [], "pc": []}
            for _ in range(opts.runs):
                t["cg"].append(time_git(repo, env, count_cmds))
                t["cc"].append(call_value(port, token, "count_commits_between", count_args)[0])
                t["pg"].append(time_git(repo, env, pushed_cmds))
                t["pc"].append(call_value(port, token, "is_last_commit_pushed", pushed_args)[0])
            m = {k: statistics.median(v) for k, v in t.items()}
            print(f"{'HEAD~' + str(depth):>10}{leaving:9}{str(pushed):>8}"
                  f"{m['cg']:11.3f}{m['cc']:8.3f}{m['cc'] / m['cg']:7.2f}"
                  f"{m['pg']:12.3f}{m['pc']:8.3f}{m['pc'] / m['pg']:7.2f}")
        return 0


if __name__ == "__main__":
    sys.exit(main())
