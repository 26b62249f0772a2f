#!/usr/bin/env python3
"""tm_analyze_safety over browser mode for a target far back in the 200k-commit history
fixture, against git doing the same reads. By hand only.

    bench/restore_safety_bench.py                   # builds the release preset, 5 timed runs
    bench/restore_safety_bench.py --no-build --korvane build/rel-x/shell/korvane

Needs the history fixture (bench/make_fixtures.py --only history). The analysis only reads,
so it runs on the fixture itself.

The target is the main line's commit --depth commits above its root: nearly the whole
history lies between it and HEAD. The answer counts every commit of that range and lists
only the newest ones; beside it, timed back to back:

  - `git rev-list --count T..HEAD`, the count alone;
  - `git log --format=<the listed fields> T..HEAD`, every commit of the range, which is what
    an answer listing them all would have to carry (its size is given too);
  - `git log -n <cap>` of the same range, the capped list alone.
"""

import statistics
import subprocess
import sys
import time
from pathlib import Path

from serve_bench import Bench, bench_options, call_value

FORMAT = "--format=%H%x00%h%x00%s%x00%an%x00%ar%x00"


def git_time(env, repo, *args):
    start = time.perf_counter()
    out = subprocess.run(["git", "-C", str(repo), *args], env=env, stdout=subprocess.PIPE,
                         check=True).stdout
    return time.perf_counter() - start, out


def main():
    ap = bench_options(__doc__.splitlines()[0])
    ap.add_argument("--fixtures", type=Path, default=Path("/tmp/korvane-bench"))
    ap.add_argument("--depth", type=int, default=1000,
                    help="the target's distance from the root on the main line")
    opts = ap.parse_args()
    repo = opts.fixtures / "history"
    if not (repo / ".korvane-fixture").exists():
        sys.exit("no history fixture: run bench/make_fixtures.py --only history")

    with Bench(opts, "restore-safety") as bench:
        main_line = subprocess.run(
            ["git", "-C", str(repo), "rev-list", "--first-parent", "--reverse", "HEAD"],
            env=bench.env, stdout=subprocess.PIPE, text=True, check=True).stdout.split()
        target = main_line[min(opts.depth, len(main_line) - 1)]
        rng = f"{target}..HEAD"
        _, port, token = bench.serve()
        args = {"repoPath": str(repo), "targetHash": target}
        call_value(port, token, "tm_analyze_safety", args)  # the server's first request

        ours, count_t, full_t, capped_t = [], [], [], []
        answer = size = full_out = None
        for _ in range(opts.runs):
            t, answer, size = call_value(port, token, "tm_analyze_safety", args)
            ours.append(t)
            count_t.append(git_time(bench.env, repo, "rev-list", "--count", rng)[0])
            t, full_out = git_time(bench.env, repo, "log", FORMAT, rng)
            full_t.append(t)
            capped_t.append(git_time(bench.env, repo, "log", "-n",
                                     str(len(answer["commitsAfter"])), FORMAT, rng)[0])
        o, c, f, k = (statistics.median(x) for x in (ours, count_t, full_t, capped_t))
        print(f"{repo}: target {target[:10]}, medians of {opts.runs} runs")
        print(f"answer: level {answer['level']}, commitsAfterCount {answer['commitsAfterCount']}, "
              f"{len(answer['commitsAfter'])} listed, {size} bytes")
        print(f"{'tm_analyze_safety':34}{o * 1000:9.1f} ms")
        print(f"{'git rev-list --count':34}{c * 1000:9.1f} ms")
        print(f"{'git log (every commit)':34}{f * 1000:9.1f} ms  {len(full_out)} bytes")
        print(f"{'git log -n cap':34}{k * 1000:9.1f} ms")
        print(f"ratios: against rev-list --count {o / c:.2f}, against the full log {o / f:.2f}, "
              f"against count + capped log {o / (c + k):.2f}; answer size / full log output "
              f"{size / max(1, len(full_out)):.4f}")
        return 0


if __name__ == "__main__":
    sys.exit(main())
