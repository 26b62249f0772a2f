#!/usr/bin/env python3
"""blame_file over browser mode against `git blame --porcelain` on the blame fixture. By hand only.

    bench/blame_bench.py                       # builds the release preset, 5 timed runs
    bench/blame_bench.py --runs 9 --fixtures /tmp/korvane-bench
    bench/blame_bench.py --no-build --korvane /path/to/korvane

Needs the blame fixture (bench/make_fixtures.py --only blame: src/long.c, changed by
thousands of commits with unrelated commits between them). Times, in turns,

  - `git blame --porcelain -- src/long.c` (with the revision for the HEAD row), output to a
    pipe, and
  - POST /ipc/blame_file {repoPath, filePath: "src/long.c", commit} to
    `korvane --serve --port 0` (temporary HOME), from sending the request to the last byte
    of the answer,

for the working-tree file (commit null) and for HEAD, and prints the median times and their
ratio. Target: at most 1.1 times git's. On a busy machine the times swing: use more runs.
"""

import statistics
import subprocess
import sys
import time
from pathlib import Path

from serve_bench import Bench, bench_options, call_value

TARGET = 1.1
FILE = "src/long.c"


def time_git(repo: Path, env: dict, commit):
    rev = [commit] if commit else []
    start = time.perf_counter()
    out = subprocess.run(["git", "blame", "--porcelain", *rev, "--", FILE], cwd=repo, env=env,
                         stdout=subprocess.PIPE, check=True).stdout
    return time.perf_counter() - start, out.count(b"\n\t")


def call(port, token, args):
    return call_value(port, token, "blame_file", args)[:2]


def main():
    ap = bench_options(__doc__.splitlines()[0])
    ap.add_argument("--fixtures", type=Path, default=Path("/tmp/korvane-bench"))
    opts = ap.parse_args()
    repo = opts.fixtures / "blame"
    if not (repo / ".korvane-fixture").exists():
        sys.exit(f"no blame fixture in {opts.fixtures}: run bench/make_fixtures.py --only blame")
    commits = subprocess.run(["git", "rev-list", "--count", "HEAD", "--", FILE], cwd=repo,
                             stdout=subprocess.PIPE, check=True, text=True).stdout.strip()

    with Bench(opts, "blame") as bench:
        _, port, token = bench.serve()
        print(f"{repo / FILE}: {commits} commits touch it; {opts.runs} runs, medians")
        print(f"{'blame of':10}{'lines':>7}{'git (s)':>10}{'call (s)':>10}{'ratio':>8}")
        ok = True
        for label, commit in (("work tree", None), ("HEAD", "HEAD")):
            args = {"repoPath": str(repo), "filePath": FILE, "commit": commit}
            time_git(repo, bench.env, commit)
            _, value = call(port, token, args)
            git_times, call_times = [], []
            for _ in range(opts.runs):
                git_times.append(time_git(repo, bench.env, commit)[0])
                call_times.append(call(port, token, args)[0])
            git_t, call_t = statistics.median(git_times), statistics.median(call_times)
            ratio = call_t / git_t
            ok = ok and ratio <= TARGET
            print(f"{label:10}{len(value['lines']):7}{git_t:10.3f}{call_t:10.3f}{ratio:8.2f}")
        print(f"baseline: git blame --porcelain [HEAD] -- {FILE}")
        print(f"target (call <= {TARGET}x baseline): {'met' if ok else 'NOT met'}")
        return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
