#!/usr/bin/env python3
"""tm_get_timeline over browser mode on a HEAD reflog of 100k entries with a 50k-line event
log, against `git reflog -300`. By hand only.

    bench/timeline_bench.py                        # builds the release preset, 5 timed runs
    bench/timeline_bench.py --no-build --korvane build/rel-x/shell/korvane

Needs the reflog fixture (bench/make_fixtures.py --only reflog).

Rows, each the median of --runs calls on one server after an untimed first call:
  - timeline: 100 steps of the reflog fixture, the event log present (target: at most 1.5x
    `git reflog -300`);
  - log: 100 steps of a repository with two reflog entries, so nearly all of them come from
    the 50k-line event log, against the same call on a copy of that repository without a log
    (target: the log costs under 50 ms, i.e. it is read from its end, not whole). Both calls
    make the same two git runs, so the difference is the log alone.

The event log is placed where older versions kept it (.korvane/timemachine.jsonl in the work
tree); the untimed first call moves it into the bench HOME's data directory.
"""

import json
import shutil
import statistics
import subprocess
import sys
import time
from pathlib import Path

from serve_bench import Bench, bench_options, call_value

RATIO_TARGET = 1.5
LOG_TARGET_MS = 50.0
LOG_LINES = 50_000


def write_event_log(repo: Path, lines: int):
    folder = repo / ".korvane"
    folder.mkdir(exist_ok=True)
    with open(folder / "timemachine.jsonl", "w") as f:
        for i in range(lines):
            event = {"op": "stack_sync" if i % 3 else "time_machine_restore",
                     "stack": f"stack-{i % 40}", "summary": f"Synced stack-{i % 40} ({i})",
                     "ts": f"2025-01-{1 + i % 28:02d}T09:15:{i % 60:02d}Z"}
            f.write(json.dumps(event, sort_keys=True, separators=(",", ":")) + "\n")


def git_median(repo: Path, runs: int, env) -> float:
    times = []
    for _ in range(runs + 1):
        start = time.perf_counter()
        subprocess.run(["git", "-C", str(repo), "reflog", "-300"], check=True,
                       env=env, stdout=subprocess.DEVNULL)
        times.append(time.perf_counter() - start)
    return statistics.median(times[1:])


def timeline_median(port, token, repo: Path, runs: int):
    args = {"repoPath": str(repo), "limit": 100}
    _, value, size = call_value(port, token, "tm_get_timeline", args)  # moves the log
    times = [call_value(port, token, "tm_get_timeline", args)[0] for _ in range(runs)]
    return statistics.median(times), value, size


def main():
    ap = bench_options(__doc__.splitlines()[0])
    ap.add_argument("--fixtures", type=Path, default=Path("/tmp/korvane-bench"))
    opts = ap.parse_args()
    fixture = opts.fixtures / "reflog"
    if not (fixture / ".korvane-fixture").exists():
        sys.exit("no reflog fixture: run bench/make_fixtures.py --only reflog")

    with Bench(opts, "timeline") as bench:
        # A copy: the first call moves the event log out of the work tree.
        big = bench.work / "reflog"
        shutil.copytree(fixture, big, symlinks=True)
        write_event_log(big, LOG_LINES)
        small = bench.work / "small"
        subprocess.run(["git", "init", "-q", "-b", "main", str(small)], check=True, env=bench.env)
        for message in ("one", "two"):
            subprocess.run(["git", "-C", str(small), "commit", "-q", "--allow-empty", "-m",
                            message], check=True, env=bench.env)
        bare = bench.work / "small-without-log"
        shutil.copytree(small, bare, symlinks=True)
        write_event_log(small, LOG_LINES)

        _, port, token = bench.serve()
        rows = []
        for name, repo in (("timeline", big), ("log", small)):
            ours, value, size = timeline_median(port, token, repo, opts.runs)
            if name == "timeline":
                theirs = git_median(repo, opts.runs, bench.env)
            else:
                theirs = timeline_median(port, token, bare, opts.runs)[0]
            events = value["events"]
            from_log = sum(1 for e in events if e.get("source") == "korvane")
            rows.append((name, ours, theirs, len(events), from_log, size))

    print(f"{'row':9} {'korvane':>10} {'baseline':>11} {'ratio':>6} {'extra':>9} "
          f"{'events':>7} {'of log':>7} {'answer':>8}")
    ok = True
    for name, ours, theirs, events, from_log, size in rows:
        ratio = ours / theirs
        extra_ms = (ours - theirs) * 1000
        print(f"{name:9} {ours * 1000:8.1f}ms {theirs * 1000:9.1f}ms {ratio:6.2f} "
              f"{extra_ms:7.1f}ms {events:7} {from_log:7} {size:7}B")
        if name == "timeline" and ratio > RATIO_TARGET:
            ok = False
        if name == "log" and extra_ms > LOG_TARGET_MS:
            ok = False
    print(f"baseline: git reflog -300 (timeline), the same call without the event log (log)")
    print(f"targets: timeline <= {RATIO_TARGET}x; log < {LOG_TARGET_MS:.0f} ms extra: "
          f"{'met' if ok else 'NOT met'}")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
