#!/usr/bin/env python3
"""check_branches_safety and get_branch_classification over browser mode on 300 branches of a
100k-commit repository, and get_branches on 2000 branches. By hand only.

    bench/branch_safety_bench.py                   # builds the release preset, 3 timed runs
    bench/branch_safety_bench.py --no-build --korvane build/rel-x/shell/korvane
    bench/branch_safety_bench.py --landed /path/to/korvane-of-an-earlier-commit
    bench/branch_safety_bench.py --script-seconds 489.7   # the script's time of an earlier run

Needs the safety and branches fixtures (bench/make_fixtures.py --only history,safety,branches).

Safety: POST /ipc/check_branches_safety with every local branch of the safety fixture (main
is protected and answered at once), timed from request to the last byte, per run on a fresh
server (nothing cached: the first request of a session) and again on the same server (the
remote listing and the base's patch ids cached). Beside it:

  - the landed code's work as a script, bench/branch_safety_script.sh: the same read-only git
    runs, branch after branch, with one `git cherry` per branch with commits of its own, and
  - with --landed, another korvane build (the landed code) on the same request; its verdicts
    must equal ours.

The target: the fresh request at least 10x faster than the landed code (the script when no
--landed build is given). The time per branch is the fresh request's time / branches.

Branch list: POST /ipc/get_branches on the branches fixture against `git for-each-ref` with
the command's own format (target: at most 1.5x).
"""

import json
import statistics
import subprocess
import sys
import time
from pathlib import Path

from serve_bench import Bench, bench_options, call_value

SPEEDUP = 10.0
LIST_TARGET = 1.5
HERE = Path(__file__).resolve().parent
BRANCH_FORMAT = ("--format=%(refname)%1f%(refname:short)%1f%(objectname:short)%1f"
                 "%(upstream:short)%1f%(upstream:track)%00")


def call(port, token, command, args):
    return call_value(port, token, command, args)[:2]


def verdicts(reports):
    return [(r["branch"], r["riskLevel"], r["risks"], r["safeReasons"]) for r in reports]


def safety_rows(bench, binary, repo, branches, runs):
    """Median seconds of a fresh server's first request and of a repeated one, and the
    answer."""
    fresh, again, answer = [], [], None
    args = {"repoPath": str(repo), "branches": branches}
    for _ in range(runs):
        proc, port, token = bench.serve(binary)
        t, answer = call(port, token, "check_branches_safety", args)
        fresh.append(t)
        again.append(call(port, token, "check_branches_safety", args)[0])
        proc.terminate()
        proc.wait()
        bench.servers.remove(proc)
    return statistics.median(fresh), statistics.median(again), answer


def main():
    ap = bench_options(__doc__.splitlines()[0])
    ap.set_defaults(runs=3)
    ap.add_argument("--fixtures", type=Path, default=Path("/tmp/korvane-bench"))
    ap.add_argument("--landed", type=Path, help="a korvane build of the landed code")
    ap.add_argument("--script-seconds", type=float,
                    help="the script's time from an earlier run on this fixture (the script "
                         "takes minutes); not run then")
    opts = ap.parse_args()
    repo = opts.fixtures / "safety"
    listing = opts.fixtures / "branches"
    for fixture in (repo, listing):
        if not (fixture / ".korvane-fixture").exists():
            sys.exit(f"no {fixture.name} fixture: run bench/make_fixtures.py --only safety,branches")

    with Bench(opts, "branch-safety") as bench:
        branches = subprocess.run(
            ["git", "for-each-ref", "--format=%(refname:lstrip=2)", "refs/heads/"], cwd=repo,
            env=bench.env, stdout=subprocess.PIPE, text=True, check=True).stdout.split()
        n = len(branches)
        print(f"{repo}: {n} branches; medians of {opts.runs} runs")

        if opts.script_seconds:
            script = opts.script_seconds
            label = "landed work as a script (given)"
        else:
            start = time.perf_counter()
            subprocess.run(["bash", str(HERE / "branch_safety_script.sh"), str(repo)],
                           env=bench.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            script = time.perf_counter() - start
            label = "landed work as a script"
        print(f"{label:34}{script:9.2f} s{script / n * 1000:9.1f} ms/branch")

        fresh, again, ours = safety_rows(bench, None, repo, branches, opts.runs)
        baseline = script
        if opts.landed:
            l_fresh, l_again, landed = safety_rows(bench, opts.landed, repo, branches, 1)
            print(f"{'landed build, fresh':34}{l_fresh:9.2f} s{l_fresh / n * 1000:9.1f} ms/branch")
            if verdicts(landed) != verdicts(ours):
                print("VERDICTS DIFFER from the landed build")
                return 1
            print("verdicts: equal to the landed build's")
            baseline = l_fresh
        print(f"{'check_branches_safety, fresh':34}{fresh:9.2f} s{fresh / n * 1000:9.1f} ms/branch")
        print(f"{'check_branches_safety, again':34}{again:9.2f} s{again / n * 1000:9.1f} ms/branch")
        levels = {}
        for r in ours:
            levels[r["riskLevel"]] = levels.get(r["riskLevel"], 0) + 1
        print(f"verdicts: {json.dumps(levels, sort_keys=True)}")
        speedup = baseline / fresh
        safety_ok = speedup >= SPEEDUP
        print(f"speed-up over the landed code: {speedup:.1f}x (target {SPEEDUP:.0f}x): "
              f"{'met' if safety_ok else 'NOT met'}")

        _, port, token = bench.serve()
        t, classes = call(port, token, "get_branch_classification", {"repoPath": str(repo)})
        print(f"{'get_branch_classification, fresh':34}{t:9.2f} s  "
              f"safe {len(classes['safe'])}, unsafe {len(classes['unsafe'])}, "
              f"kept {len(classes['kept'])}")

        git_times, call_times = [], []
        args = {"repoPath": str(listing)}
        call(port, token, "get_branches", args)
        for _ in range(max(5, opts.runs)):
            start = time.perf_counter()
            subprocess.run(["git", "for-each-ref", BRANCH_FORMAT, "refs/heads/"], cwd=listing,
                           env=bench.env, stdout=subprocess.DEVNULL, check=True)
            git_times.append(time.perf_counter() - start)
            call_times.append(call(port, token, "get_branches", args)[0])
        g, c = statistics.median(git_times), statistics.median(call_times)
        list_ok = c / g <= LIST_TARGET
        print(f"get_branches (2000): git {g * 1000:.1f} ms, command {c * 1000:.1f} ms, "
              f"ratio {c / g:.2f} (target {LIST_TARGET}): {'met' if list_ok else 'NOT met'}")
        return 0 if safety_ok and list_ok else 1


if __name__ == "__main__":
    sys.exit(main())
