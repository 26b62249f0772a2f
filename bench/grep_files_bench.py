#!/usr/bin/env python3
"""grep_files over browser mode against the git CLI on a big work tree. By hand only.

    bench/grep_files_bench.py                      # builds the release preset, 5 timed runs
    bench/grep_files_bench.py --runs 9
    bench/grep_files_bench.py --no-build --korvane /path/to/korvane   # another build
    bench/grep_files_bench.py --fixtures DIR       # where make_fixtures.py keeps its repositories

Searches the `worktree` fixture of bench/make_fixtures.py (100k committed files; made when
missing) and times, in turns,

  common   a word on every file's first line ("file"), capped at --max records (500):
           POST /ipc/grep_files {repoPath, pattern, maxResults};
  rare     a text on a handful of lines, where nothing is capped;

each against the whole `git grep -n -F -i -C1` run with its output read to the end, since the
answer carries the exact number of matching lines ("Showing 500 of 99980"), which only a search
of the whole tree gives. Also printed: `git grep ... | head -<max>`, the listing alone, which
stops early and counts nothing, and `git grep -c`, the count alone.
Target: the call at most 1.2 times the whole git grep with the same options.
On a busy machine
the times swing: use more runs.
"""

import statistics
import subprocess
import sys
import time
from pathlib import Path

from serve_bench import ROOT, Bench, bench_options, call_value

TARGET = 1.2
SCENARIOS = {"common": "file", "rare": "file 4321"}


def fixture(root: Path) -> Path:
    repo = root / "worktree"
    if not (repo / ".korvane-fixture").exists():
        subprocess.run([sys.executable, str(ROOT / "bench/make_fixtures.py"), str(root),
                        "--only", "worktree"], check=True)
    return repo


def time_shell(repo: Path, env: dict, script: str) -> float:
    start = time.perf_counter()
    subprocess.run(["sh", "-c", script], cwd=repo, env=env, check=True,
                   stdout=subprocess.PIPE)
    return time.perf_counter() - start


def call(port, token, args):
    return call_value(port, token, "grep_files", args)[:2]


def main():
    ap = bench_options(__doc__.splitlines()[0])
    ap.add_argument("--fixtures", type=Path, default=Path("/tmp/korvane-bench"))
    ap.add_argument("--max", type=int, default=500, help="maxResults of the capped search")
    opts = ap.parse_args()

    with Bench(opts, "grep") as bench:
        repo = fixture(opts.fixtures)
        env = bench.env
        _, port, token = bench.serve()
        print(f"{repo}; {opts.runs} runs, medians")
        print(f"{'search':8}{'records':>9}{'total':>9}{'git (s)':>10}{'call (s)':>10}"
              f"{'ratio':>8}{'head (s)':>10}{'count (s)':>11}")
        ok = True
        for name, pattern in SCENARIOS.items():
            args = {"repoPath": str(repo), "pattern": pattern, "maxResults": opts.max}
            grep = f"git grep -n -F -i -C1 -e '{pattern}'"
            baseline = f"{grep} || true"
            head = f"{grep} | head -{opts.max}"
            count = f"git grep -c -F -i -e '{pattern}' > /dev/null || true"
            # One untimed round each: page cache, the repository pool, first allocations.
            time_shell(repo, env, baseline)
            _, value = call(port, token, args)
            git_t, call_t, head_t, count_t = [], [], [], []
            for _ in range(opts.runs):
                git_t.append(time_shell(repo, env, baseline))
                call_t.append(call(port, token, args)[0])
                head_t.append(time_shell(repo, env, head))
                count_t.append(time_shell(repo, env, count))
            g, c, h, n = (statistics.median(t) for t in (git_t, call_t, head_t, count_t))
            ratio = c / g
            ok = ok and ratio <= TARGET
            print(f"{name:8}{len(value['matches']):9}{value['totalMatches']:9}{g:10.3f}{c:10.3f}"
                  f"{ratio:8.2f}{h:10.3f}{n:11.3f}")
        print(f"target (call <= {TARGET}x the whole git grep -n -F -i -C1): "
              f"{'met' if ok else 'NOT met'}")
        return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
