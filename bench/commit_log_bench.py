#!/usr/bin/env python3
"""get_commit_log over browser mode against the `git log` that reads the same rows. By hand only.

    bench/commit_log_bench.py                   # builds the release preset, 5 timed runs
    bench/commit_log_bench.py --runs 9 --commits 200000
    bench/commit_log_bench.py --fixture /tmp/korvane-bench/history   # an existing history
    bench/commit_log_bench.py --no-build --korvane /path/to/korvane   # compare another build

Without --fixture it makes a history of --commits commits with bench/make_fixtures.py's
generator (50 lines of work that fork from main, merge main back in and are merged into
main: many merges and many lanes open at once), writes its commit-graph file as `git gc`
would, then times, in turns, against `korvane --serve --port 0` (temporary HOME), from
sending the request to the last byte of the answer:

  - the first page: POST /ipc/get_commit_log {repoPath, count: 300} against
    `git log --all --topo-order -z <the log format> -n 301`; targets: at most 1.1 times
    git's time and an answer of at most 60 KB;
  - a deep page (skip --deep) against the same git log with --skip (no target: git
    walks the skipped commits either way);
  - the whole history: {repoPath, all: true} and then every chunk by its cursor, against
    `git log --all --topo-order -z <the log format>`; targets: at most 2 times git's time,
    an answer growing with the rows, and the server's peak memory (VmHWM, reset before the
    first run where the kernel allows it) at most 300 MB.

Every answer is checked against git's own listing (the same commits in the same order).
On a busy machine the times swing: use more runs.
"""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

from serve_bench import GIT_ENV, ROOT, build, kib, reset_peak, start_server, stop, time_call

PAGE = 300
LOG_FORMAT = "--format=%H%x1f%h%x1f%s%x1f%aN%x1f%aE%x1f%at%x1f%cN%x1f%P%x1f%D"
TARGET_PAGE = 1.1
TARGET_PAGE_KB = 60
TARGET_WHOLE = 2.0
TARGET_PEAK_MIB = 300


def make_repo(work: Path, commits: int) -> Path:
    sys.path.insert(0, str(Path(__file__).resolve().parent))
    import make_fixtures  # the fixture generator, with its fixed seed

    repo = make_fixtures.make_history(work, commits, 50, work)
    subprocess.run(["git", "commit-graph", "write", "--reachable"], cwd=repo, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return repo


def time_git(repo: Path, env: dict, extra: list):
    start = time.perf_counter()
    out = subprocess.run(["git", "log", "--all", "-z", LOG_FORMAT, *extra], cwd=repo, env=env,
                         stdout=subprocess.PIPE, check=True).stdout
    return time.perf_counter() - start, out


def hashes_of(listing: bytes):
    return [r.split(b"\x1f", 1)[0].decode() for r in listing.split(b"\0") if r.strip()]


def read_answer(raw: bytes) -> dict:
    reply = json.loads(raw)
    if not reply.get("ok"):
        raise RuntimeError(f"get_commit_log failed: {reply.get('error')}")
    return reply["value"]


def whole_history(port: int, token: str, repo: Path):
    """Seconds for the first call and every chunk after it, the bytes, and the answers."""
    args = {"repoPath": str(repo), "all": True}
    total_t, total_bytes, answers = 0.0, 0, []
    while True:
        t, raw = time_call(port, token, "get_commit_log", args)
        total_t += t
        total_bytes += len(raw)
        answers.append(read_answer(raw))
        cursor = answers[-1].get("cursor")
        if cursor is None:
            return total_t, total_bytes, answers
        args = {"repoPath": str(repo), "cursor": cursor}


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--commits", type=int, default=120_000)
    ap.add_argument("--deep", type=int, default=30_000)
    ap.add_argument("--fixture", type=Path, help="an existing repository instead of a new one")
    ap.add_argument("--no-build", action="store_true")
    ap.add_argument("--korvane", type=Path, default=ROOT / "build/release/shell/korvane")
    opts = ap.parse_args()

    if not opts.no_build:
        build()
    work = Path(tempfile.mkdtemp(prefix="korvane-log-bench."))
    server = None
    try:
        env = dict(os.environ, HOME=str(work / "home"), **GIT_ENV)
        (work / "home").mkdir()
        repo = opts.fixture.resolve() if opts.fixture else make_repo(work, opts.commits)
        server, port, token = start_server(opts.korvane, work / "home", work / "server.out")

        rows = []
        pages = (("first page", ["--topo-order", f"-n{PAGE + 1}"], {"count": PAGE}),
                 (f"skip {opts.deep}", ["--topo-order", f"--skip={opts.deep}", f"-n{PAGE + 1}"],
                  {"count": PAGE, "skip": opts.deep}))
        for label, git_args, call_args in pages:
            args = {"repoPath": str(repo), **call_args}
            # One untimed round each (page cache, the repository pool, first allocations),
            # checked against git's listing in the command's own order.
            _, listing = time_git(repo, env, ["--date-order", *git_args[1:]])
            _, raw = time_call(port, token, "get_commit_log", args)
            got = [c[0] for c in read_answer(raw)["commits"]]
            if got != hashes_of(listing)[:PAGE]:
                raise RuntimeError(f"{label}: the answer's commits differ from git log's")
            git_times, call_times = [], []
            for _ in range(opts.runs):
                git_times.append(time_git(repo, env, git_args)[0])
                t, raw = time_call(port, token, "get_commit_log", args)
                call_times.append(t)
            rows.append((label, statistics.median(git_times), statistics.median(call_times),
                         len(raw), PAGE))

        # The whole history: one check against git's order, then timed turns.
        _, listing = time_git(repo, env, ["--date-order"])
        want = hashes_of(listing)
        pid = server.pid
        peak_reset = reset_peak(pid)
        _, _, answers = whole_history(port, token, repo)
        got = [c[0] for a in answers for c in a["commits"]]
        if got != want:
            raise RuntimeError("whole history: the chunks differ from git log --date-order")
        if sum(len(a["graph"]) for a in answers) != len(want):
            raise RuntimeError("whole history: one graph row per commit expected")
        git_times, call_times = [], []
        for _ in range(opts.runs):
            git_times.append(time_git(repo, env, ["--topo-order"])[0])
            t, size, answers = whole_history(port, token, repo)
            call_times.append(t)
        peak = kib(pid, "VmHWM")
        rows.append(("whole history", statistics.median(git_times), statistics.median(call_times),
                     size, len(want)))

        print(f"history: {len(want)} commits ({repo}); {opts.runs} runs, medians; "
              f"{len(answers)} chunks for the whole history")
        print(f"{'':16}{'git log (s)':>12}{'korvane (s)':>12}{'ratio':>7}{'answer KiB':>12}"
              f"{'B/row':>7}")
        for label, git_t, call_t, size, n in rows:
            print(f"{label:16}{git_t:12.3f}{call_t:12.3f}{call_t / git_t:7.2f}{size / 1024:12.0f}"
                  f"{size / n:7.0f}")
        print(f"server peak memory: {peak} KiB"
              + ("" if peak_reset else " (peak not reset: includes everything before)"))
        first, whole = rows[0], rows[2]
        checks = [
            (f"first page <= {TARGET_PAGE}x git", first[2] / first[1] <= TARGET_PAGE),
            (f"first page answer <= {TARGET_PAGE_KB} KB", first[3] <= TARGET_PAGE_KB * 1000),
            (f"whole history <= {TARGET_WHOLE}x git", whole[2] / whole[1] <= TARGET_WHOLE),
            (f"peak memory <= {TARGET_PEAK_MIB} MB", peak <= TARGET_PEAK_MIB * 1000 * 1000 / 1024),
        ]
        for name, ok in checks:
            print(f"target {name}: {'met' if ok else 'NOT met'}")
        return 0 if all(ok for _, ok in checks) else 1
    finally:
        if server is not None:
            stop(server)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
