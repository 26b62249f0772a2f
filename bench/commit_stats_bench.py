#!/usr/bin/env python3
"""get_commit_stats over browser mode on five repositories of 50k commits each, against a script
running the same git commands, the repositories in parallel. By hand only.

    bench/commit_stats_bench.py                       # builds the release preset, 5 timed runs
    bench/commit_stats_bench.py --no-build --korvane build/rel-x/shell/korvane --runs 3

Needs the stats fixture (bench/make_fixtures.py --only stats).

Times, in turns,

  - the script: one thread per repository, each running the command's git commands one after
    the other with output to pipes (both log passes, the default-branch lookup, the branch
    listing, one rev-list per branch, the tag listing), and
  - POST /ipc/get_commit_stats {repoPaths, days} to `korvane --serve --port 0`, from sending
    the request to the last byte of the answer. Every run asks for another window (one day
    more, still holding every commit), so no answer comes from the five-minute cache.

Target: the call at most 1.3 times the script. The answer's total must be every commit.
"""

import statistics
import subprocess
import sys
import threading
import time
from pathlib import Path

from serve_bench import Bench, bench_options, call_value

TARGET = 1.3
BASE_TIME = 1_500_000_000  # the fixture's first commit (make_fixtures.py)


def git(repo, env, *args, check=False):
    return subprocess.run(["git", "-c", "core.quotePath=false", *args], cwd=repo, env=env,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=check)


def script_repo(repo: Path, env: dict, days: int):
    since = f"--since={days} days ago"
    git(repo, env, "log", "--all", "-z", "--format=%H%x1f%aN%x1f%aI", since, check=True)
    git(repo, env, "log", "--all", "--shortstat", "--format=%x1f%aN", since, check=True)
    heads = git(repo, env, "for-each-ref", "--format=%(refname)", "refs/heads/").stdout.decode()
    git(repo, env, "symbolic-ref", "refs/remotes/origin/HEAD")
    for ref in heads.split():
        if ref != "refs/heads/main":
            git(repo, env, "rev-list", "--count", since, "--end-of-options", ref, "^main")
    git(repo, env, "tag", "--sort=-creatordate",
        "--format=%(refname:short)%1f%(creatordate:iso-strict)")


def time_script(repos, env, days):
    threads = [threading.Thread(target=script_repo, args=(r, env, days)) for r in repos]
    start = time.perf_counter()
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return time.perf_counter() - start


def main():
    ap = bench_options(__doc__.splitlines()[0])
    ap.add_argument("--fixtures", type=Path, default=Path("/tmp/korvane-bench"))
    opts = ap.parse_args()
    parent = opts.fixtures / "stats"
    repos = sorted(p for p in parent.glob("repo-*") if p.is_dir())
    if not (parent / ".korvane-fixture").exists() or not repos:
        sys.exit(f"no stats fixture in {parent}: run bench/make_fixtures.py --only stats")
    commits = int(subprocess.run(["git", "rev-list", "--all", "--count"], cwd=repos[0],
                                 stdout=subprocess.PIPE, text=True, check=True).stdout)
    # A window that holds the whole fixture, however long ago it was generated.
    days = int((time.time() - BASE_TIME) // 86400) + 30

    with Bench(opts, "stats") as bench:
        _, port, token = bench.serve()
        # One untimed round each: page cache, first allocations.
        time_script(repos, bench.env, days)
        _, value, size = call_value(port, token, "get_commit_stats",
                                    {"repoPaths": [str(r) for r in repos], "days": days})
        script_t, call_t = [], []
        for run in range(1, opts.runs + 1):
            script_t.append(time_script(repos, bench.env, days + run))
            t, v, _ = call_value(port, token, "get_commit_stats",
                                 {"repoPaths": [str(r) for r in repos], "days": days + run})
            call_t.append(t)
            value = v
        s, c = statistics.median(script_t), statistics.median(call_t)
        ratio = c / s
        print(f"{len(repos)} repositories, {commits} commits in the first; {opts.runs} runs, medians")
        print(f"answer: total {value['total']}, {value['activeDays']} active days, "
              f"{len(value['byBranch'])} branches, {value['totalReleases']} releases, "
              f"{size / 1024:.0f} KiB")
        print(f"script {s:8.3f} s   call {c:8.3f} s   ratio {ratio:5.2f}")
        ok = ratio <= TARGET
        print(f"target (call <= {TARGET}x script): {'met' if ok else 'NOT met'}")
        return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
