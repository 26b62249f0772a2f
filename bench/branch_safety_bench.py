#!/usr/bin/env python3
"""check_branches_safety and get_branch_classification over browser mode on 300 branches of a
100k-commit repository, and get_branches on 2000 branches. By hand only.

    bench/branch_safety_bench.py                   # builds the release preset, 5 runs
    bench/branch_safety_bench.py --no-build --korvane build/rel-x/shell/korvane
    bench/branch_safety_bench.py --landed /path/to/korvane-of-an-earlier-commit

Needs the safety and branches fixtures (bench/make_fixtures.py --only safety,history,branches;
the safety fixture brings its own history, with real-sized and binary patches).

Safety: POST /ipc/check_branches_safety with every local branch of the safety fixture (main
is protected and answered at once), timed from request to the last byte on a fresh server
(nothing cached: the first request of a session), and again on the same server; then
POST /ipc/get_branch_classification on another fresh server (what the page asks when a
repository opens). The server's peak resident memory (VmHWM) after each fresh request is
reported beside its time (target: at most 300 MB). Each run
is paired with a run of bench/branch_safety_script.sh, the same facts as a careful git user
would script them, each computed once for all branches where git has a batched form (one
for-each-ref, one merge-base batch, patch ids computed once instead of a `git cherry` per
branch). Script and server take turns, so a loaded machine slows both alike; the ratio of
each pair is reported with the best and median of each side and the load average.

With --landed, another korvane build (the landed code) answers the same request once; its
verdicts and squash-merge findings must equal ours.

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

from serve_bench import Bench, bench_options, call_value, kib

SCRIPT_TARGET = 1.5
PEAK_TARGET_MB = 300
LIST_TARGET = 1.5
HERE = Path(__file__).resolve().parent
BRANCH_FORMAT = ("--format=%(refname)%1f%(refname:short)%1f%(objectname:short)%1f"
                 "%(upstream:short)%1f%(upstream:track)%00")


def call(port, token, command, args):
    return call_value(port, token, command, args)[:2]


def verdicts(reports):
    return [(r["branch"], r["riskLevel"], r["risks"], r["safeReasons"], r["squashMergedInto"])
            for r in reports]


def run_script(env, repo):
    start = time.perf_counter()
    subprocess.run(["bash", str(HERE / "branch_safety_script.sh"), str(repo)], env=env,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    return time.perf_counter() - start


def fresh_server(bench, binary, work):
    """Runs `work(port, token)` on a server of its own, stopped afterwards: work's answer and
    the server's peak resident memory in MB."""
    proc, port, token = bench.serve(binary)
    try:
        answer = work(port, token)
        peak = kib(proc.pid, "VmHWM") / 1024
    finally:
        proc.terminate()
        proc.wait()
        bench.servers.remove(proc)
    return answer, peak


def safety_once(bench, binary, repo, branches):
    """A fresh server's first request and a repeated one: seconds, seconds, answer, and the
    server's peak memory in MB after both."""
    args = {"repoPath": str(repo), "branches": branches}

    def work(port, token):
        fresh, answer = call(port, token, "check_branches_safety", args)
        again = call(port, token, "check_branches_safety", args)[0]
        return fresh, again, answer

    (fresh, again, answer), peak = fresh_server(bench, binary, work)
    return fresh, again, answer, peak


def classification_once(bench, repo):
    """get_branch_classification on a fresh server: seconds, answer, peak memory in MB."""
    (t, classes), peak = fresh_server(
        bench, None, lambda port, token: call(port, token, "get_branch_classification",
                                              {"repoPath": str(repo)}))
    return t, classes, peak


def load():
    return " ".join(Path("/proc/loadavg").read_text().split()[:3])


def row(label, values, n):
    best, worst, median = min(values), max(values), statistics.median(values)
    return (f"{label:34}median {median:7.2f} s  range {best:6.2f} .. {worst:6.2f} s"
            f"{median / n * 1000:9.1f} ms/branch")


def peak_row(label, values):
    return (f"{label:34}median {statistics.median(values):7.0f} MB  range "
            f"{min(values):5.0f} .. {max(values):5.0f} MB")


def main():
    ap = bench_options(__doc__.splitlines()[0])
    ap.set_defaults(runs=5)
    ap.add_argument("--fixtures", type=Path, default=Path("/tmp/korvane-bench"))
    ap.add_argument("--landed", type=Path, help="a korvane build of the landed code")
    opts = ap.parse_args()
    repo = opts.fixtures / "safety"
    listing = opts.fixtures / "branches"
    if not (repo / ".korvane-fixture").exists():
        sys.exit("no safety fixture: run bench/make_fixtures.py --only safety")

    with Bench(opts, "branch-safety") as bench:
        branches = subprocess.run(
            ["git", "for-each-ref", "--format=%(refname:lstrip=2)", "refs/heads/"], cwd=repo,
            env=bench.env, stdout=subprocess.PIPE, text=True, check=True).stdout.split()
        n = len(branches)
        print(f"{repo}: {n} branches; {opts.runs} interleaved runs")

        script, fresh, again, ratios, peaks, ours = [], [], [], [], [], None
        classify, c_ratios, c_peaks, classes = [], [], [], None
        for i in range(opts.runs):
            s = run_script(bench.env, repo)
            f, g, ours, peak = safety_once(bench, None, repo, branches)
            c, classes, c_peak = classification_once(bench, repo)
            script.append(s)
            fresh.append(f)
            again.append(g)
            ratios.append(f / s)
            peaks.append(peak)
            classify.append(c)
            c_ratios.append(c / s)
            c_peaks.append(c_peak)
            print(f"run {i + 1}: script {s:6.2f} s, fresh {f:6.2f} s ({peak:4.0f} MB), "
                  f"again {g:6.2f} s, classification {c:6.2f} s ({c_peak:4.0f} MB), "
                  f"ratios {f / s:5.2f} {c / s:5.2f}  (load {load()})", flush=True)
        print(row("batched git script", script, n))
        print(row("check_branches_safety, fresh", fresh, n))
        print(row("check_branches_safety, again", again, n))
        print(row("get_branch_classification, fresh", classify, n))
        print(peak_row("server peak, safety", peaks))
        print(peak_row("server peak, classification", c_peaks))
        if opts.landed:
            l_fresh, _, landed, l_peak = safety_once(bench, opts.landed, repo, branches)
            print(f"{'landed build, fresh':34}{l_fresh:7.2f} s  peak {l_peak:.0f} MB")
            if verdicts(landed) != verdicts(ours):
                print("VERDICTS DIFFER from the landed build")
                return 1
            print("verdicts and squash merges: equal to the landed build's")
        levels = {}
        for r in ours:
            levels[r["riskLevel"]] = levels.get(r["riskLevel"], 0) + 1
        squashed = sum(1 for r in ours if r["squashMergedInto"])
        print(f"verdicts: {json.dumps(levels, sort_keys=True)}; squash-merged: {squashed}")
        print(f"classification: safe {len(classes['safe'])}, unsafe {len(classes['unsafe'])}, "
              f"kept {len(classes['kept'])}")
        ratio, c_ratio = statistics.median(ratios), statistics.median(c_ratios)
        peak = max(peaks + c_peaks)
        safety_ok = (ratio <= SCRIPT_TARGET and c_ratio <= SCRIPT_TARGET
                     and peak <= PEAK_TARGET_MB)
        print(f"fresh request / batched script: safety median {ratio:.2f} "
              f"(range {min(ratios):.2f} .. {max(ratios):.2f}), classification median "
              f"{c_ratio:.2f} (range {min(c_ratios):.2f} .. {max(c_ratios):.2f}), target "
              f"{SCRIPT_TARGET}; server peak at most {peak:.0f} MB (target {PEAK_TARGET_MB}): "
              f"{'met' if safety_ok else 'NOT met'}")

        _, port, token = bench.serve()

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
