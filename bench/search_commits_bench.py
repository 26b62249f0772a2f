#!/usr/bin/env python3
"""search_commits over browser mode against `git log --grep` on the history fixture. By hand only.

    bench/search_commits_bench.py                  # builds the release preset, 5 timed runs
    bench/search_commits_bench.py --runs 9 --fixtures /tmp/korvane-bench
    bench/search_commits_bench.py --no-build --korvane /path/to/korvane

Needs the history fixture (bench/make_fixtures.py --only history: 200k commits on 50
branches). For each search it times, in turns,

  - the git CLI baseline: `git log --all -i --grep=<text>` (or `--author=<text>`) with the
    row format the command asks for, output to a pipe: every match, one run, and
  - POST /ipc/search_commits {repoPath, message|author} to `korvane --serve --port 0`
    (temporary HOME), from sending the request to the last byte of the answer.

The first call of each search runs the count queries (matches and all commits); it is
timed once and shown beside the rest. Later calls of the same search, with the refs
unchanged, take both counts from memory: their median is the figure the target applies to,
at most 1.2 times the baseline. On a busy machine the times swing: use more runs.
"""

import statistics
import subprocess
import sys
import time
from pathlib import Path

from serve_bench import Bench, bench_options, call_value

TARGET = 1.2
LOG_FORMAT = "--format=%H%x1f%h%x1f%s%x1f%aN%x1f%aE%x1f%at%x1f%cN%x1f%P%x1f%D"
# (label, argument key, text): a common word, a rare phrase and an author.
SEARCHES = (
    ("common", "message", "fix"),
    ("rare", "message", "speed up blame walk"),
    ("author", "author", "Greta"),
)


def git_args(key: str, text: str):
    return ["-i", f"--grep={text}"] if key == "message" else [f"--author={text}"]


def time_git(repo: Path, env: dict, key: str, text: str):
    start = time.perf_counter()
    out = subprocess.run(["git", "log", "--all", "-z", LOG_FORMAT, *git_args(key, text)],
                         cwd=repo, env=env, stdout=subprocess.PIPE, check=True).stdout
    elapsed = time.perf_counter() - start
    # -z ends every commit with a NUL, the last one too.
    return elapsed, out.count(b"\0") + (1 if out and not out.endswith(b"\0") else 0)


def call(port, token, args):
    return call_value(port, token, "search_commits", args)[:2]


def main():
    ap = bench_options(__doc__.splitlines()[0])
    ap.add_argument("--fixtures", type=Path, default=Path("/tmp/korvane-bench"))
    opts = ap.parse_args()
    repo = opts.fixtures / "history"
    if not (repo / ".korvane-fixture").exists():
        sys.exit(f"no history fixture in {opts.fixtures}: run bench/make_fixtures.py --only history")

    with Bench(opts, "search") as bench:
        _, port, token = bench.serve()
        print(f"{repo}; {opts.runs} runs, medians")
        print(f"{'search':10}{'matches':>9}{'total':>9}{'git (s)':>10}{'first (s)':>11}"
              f"{'again (s)':>11}{'ratio':>8}")
        ok = True
        for label, key, text in SEARCHES:
            args = {"repoPath": str(repo), key: text}
            time_git(repo, bench.env, key, text)  # page cache
            first, value = call(port, token, args)
            git_times, call_times = [], []
            matches = 0
            for _ in range(opts.runs):
                t, matches = time_git(repo, bench.env, key, text)
                git_times.append(t)
                call_times.append(call(port, token, args)[0])
            if value["totalCount"] != matches:
                print(f"  note: {label}: totalCount {value['totalCount']}, git lists {matches}")
            git_t, again = statistics.median(git_times), statistics.median(call_times)
            ratio = again / git_t
            ok = ok and ratio <= TARGET
            print(f"{label:10}{matches:9}{value['repoTotalCount']:9}{git_t:10.3f}{first:11.3f}"
                  f"{again:11.3f}{ratio:8.2f}")
        print("baseline: git log --all -z <row format> -i --grep=<text> | --author=<text>")
        print(f"target (again <= {TARGET}x baseline): {'met' if ok else 'NOT met'}")
        return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
