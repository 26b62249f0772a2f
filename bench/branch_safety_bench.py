#!/usr/bin/env python3
"""check_branches_safety and get_branch_classification over browser mode on 300 branches of a
100k-commit repository, and get_branches on 2000 branches. By hand only.

    bench/branch_safety_bench.py                   # builds the release preset, 5 runs
    bench/branch_safety_bench.py --no-build --korvane build/rel-x/shell/korvane
    bench/branch_safety_bench.py --landed /path/to/korvane-of-an-earlier-commit

Needs the safety and branches fixtures (bench/make_fixtures.py --only history,safety,branches).

Safety: POST /ipc/check_branches_safety with every local branch of the safety fixture (main
is protected and answered at once), timed from request to the last byte on a fresh server
(nothing cached: the first request of a session), and again on the same server. Each run
is paired with a run of bench/branch_safety_script.sh, the same facts as a careful git user
would script them, each computed once for all branches where git has a batched form (one
for-each-ref, one merge-base batch, patch ids computed once instead of a `git cherry` per
branch). Script and server take turns, so a loaded machine slows both alike; the ratio of
each pair is reported with the best and median of each side and the load average.

With --landed, another korvane build (the landed code) answers the same request once; its
verdicts must equal ours.

The target: the fresh request at most 1.5x the batched script (median of the paired
ratios).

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

SCRIPT_TARGET = 1.5
LIST_TARGET = 1.5
HERE = Path(__file__).resolve().parent
BRANCH_FORMAT = ("--format=%(refname)%1f%(refname:short)%1f%(objectname:short)%1f"
                 "%(upstream:short)%1f%(upstream:track)%00")


def call(port, token, command, args):
    return call_value(port, token, command, args)[:2]


def verdicts(reports):
    return [(r["branch"], r["riskLevel"], r["risks"], r["safeReasons"]) for r in reports]


def run_script(env, repo):
    start = time.perf_counter()
    subprocess.run(["bash", str(HERE / "branch_safety_script.sh"), str(repo)], env=env,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    return time.perf_counter() - start


def safety_once(bench, binary, repo, branches):
    """A fresh server's first request and a repeated one: seconds, seconds, answer."""
    args = {"repoPath": str(repo), "branches": branches}
    proc, port, token = bench.serve(binary)
    fresh, answer = call(port, token, "check_branches_safety", args)
    again = call(port, token, "check_branches_safety", args)[0]
    proc.terminate()
    proc.wait()
    bench.servers.remove(proc)
    return fresh, again, answer


def load():
    return " ".join(Path("/proc/loadavg").read_text().split()[:3])


def row(label, values, n):
    best, median = min(values), statistics.median(values)
    return (f"{label:34}best {best:7.2f} s  median {median:7.2f} s"
            f"{median / n * 1000:9.1f} ms/branch")


def main():
    ap = bench_options(__doc__.splitlines()[0])
    ap.set_defaults(runs=5)
    ap.add_argument("--fixtures", type=Path, default=Path("/tmp/korvane-bench"))
    ap.add_argument("--landed", type=Path, help="a korvane build of the landed code")
    opts = ap.parse_args()
    repo = opts.fixtures / "safety"
    listing = opts.fixtures / "branches"
    if not (repo / ".korvane-fixture").exists():
        sys.exit("no safety fixture: run bench/make_fixtures.py --only history,safety")

    with Bench(opts, "branch-safety") as bench:
        branches = subprocess.run(
            ["git", "for-each-ref", "--format=%(refname:lstrip=2)", "refs/heads/"], cwd=repo,
            env=bench.env, stdout=subprocess.PIPE, text=True, check=True).stdout.split()
        n = len(branches)
        print(f"{repo}: {n} branches; {opts.runs} interleaved runs")

        script, fresh, again, ratios, ours = [], [], [], [], None
        for i in range(opts.runs):
            s = run_script(bench.env, repo)
            f, g, ours = safety_once(bench, None, repo, branches)
            script.append(s)
            fresh.append(f)
            again.append(g)
            ratios.append(f / s)
            print(f"run {i + 1}: script {s:6.2f} s, fresh {f:6.2f} s, again {g:6.2f} s, "
                  f"ratio {f / s:5.2f}  (load {load()})", flush=True)
        print(row("batched git script", script, n))
        print(row("check_branches_safety, fresh", fresh, n))
        print(row("check_branches_safety, again", again, n))
        if opts.landed:
            l_fresh, _, landed = safety_once(bench, opts.landed, repo, branches)
            print(f"{'landed build, fresh':34}{l_fresh:7.2f} s")
            if verdicts(landed) != verdicts(ours):
                print("VERDICTS DIFFER from the landed build")
                return 1
            print("verdicts: equal to the landed build's")
        levels = {}
        for r in ours:
            levels[r["riskLevel"]] = levels.get(r["riskLevel"], 0) + 1
        print(f"verdicts: {json.dumps(levels, sort_keys=True)}")
        ratio = statistics.median(ratios)
        safety_ok = ratio <= SCRIPT_TARGET
        print(f"fresh request / batched script: median {ratio:.2f}, best {min(ratios):.2f} "
              f"(target {SCRIPT_TARGET}): {'met' if safety_ok else 'NOT met'}")

        _, port, token = bench.serve()
        t, classes = call(port, token, "get_branch_classification", {"repoPath": str(repo)})
        print(f"{'get_branch_classification, fresh':34}{t:9.2f} s  "
              f"safe {len(classes['safe'])}, unsafe {len(classes['unsafe'])}, "
              f"kept {len(classes['kept'])}")

        if not (listing / ".korvane-fixture").exists():
            print("get_branches: no branches fixture (bench/make_fixtures.py --only branches)")
            return 0 if safety_ok else 1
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
