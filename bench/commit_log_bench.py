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
sending the request to the last byte of the answer, each against git listing the same rows
with the same fields in the command's order (`git log --all --date-order -z <the log format>`):

  - the first page: POST /ipc/get_commit_log {repoPath, count: 300} against git with -n 301;
    targets: at most 1.1 times git's time and an answer of at most 60 KB;
  - a deep page (skip --deep) asked alone, against git with --skip (no target: both walk the
    skipped commits);
  - pages in a row: --pages pages of 300, each asking from where the last ended (the way the
    page scrolls), against git listing each page alone with --skip; the command goes on from
    the listing it kept, so a page costs the same however deep it lies;
  - the first chunk of the whole history: {repoPath, all: true} against git with -n 300;
    target: at most 1.2 times git's time;
  - the whole history: the first chunk and then every chunk by its cursor, against git
    listing everything; target: at most 1.2 times git's time (git --topo-order's time is
    printed beside it);
  - the server's peak memory over the whole-history runs (VmHWM, reset before them where the
    kernel allows it) against git's own peak (its maximum resident size); target: 300 MB.

Every answer is checked against git's own listing (the same commits in the same order).
Medians and ranges (min-max) are printed, with the load average before and after. On a busy
machine the times swing: use more runs.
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
ORDER = ["--exclude=refs/stash", "--all", "--date-order"]
TARGET_PAGE = 1.1
TARGET_PAGE_KB = 60
TARGET_FIRST_CHUNK = 1.2
TARGET_WHOLE = 1.2
TARGET_PEAK_MIB = 300


def make_repo(work: Path, commits: int) -> Path:
    sys.path.insert(0, str(Path(__file__).resolve().parent))
    import make_fixtures  # the fixture generator, with its fixed seed

    repo = make_fixtures.make_history(work, commits, 50, work)
    subprocess.run(["git", "commit-graph", "write", "--reachable"], cwd=repo, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return repo


def time_git(repo: Path, env: dict, extra: list, order=ORDER):
    """Seconds, the listing, and git's peak resident size in KiB."""
    start = time.perf_counter()
    proc = subprocess.Popen(["git", "log", *order, "-z", LOG_FORMAT, *extra], cwd=repo, env=env,
                            stdout=subprocess.PIPE)
    out = proc.stdout.read()
    _, status, usage = os.wait4(proc.pid, 0)
    elapsed = time.perf_counter() - start
    proc.returncode = os.waitstatus_to_exitcode(status)
    if proc.returncode != 0:
        raise RuntimeError(f"git log failed ({proc.returncode})")
    return elapsed, out, usage.ru_maxrss


def hashes_of(listing: bytes):
    return [r.split(b"\x1f", 1)[0].decode() for r in listing.split(b"\0") if r.strip()]


def read_answer(raw: bytes) -> dict:
    reply = json.loads(raw)
    if not reply.get("ok"):
        raise RuntimeError(f"get_commit_log failed: {reply.get('error')}")
    return reply["value"]


def whole_history(port: int, token: str, repo: Path):
    """Seconds to the first chunk and to the last, the bytes, and the answers."""
    args = {"repoPath": str(repo), "all": True}
    start = time.perf_counter()
    first_t, total_bytes, answers = None, 0, []
    while True:
        _, raw = time_call(port, token, "get_commit_log", args)
        if first_t is None:
            first_t = time.perf_counter() - start
        total_bytes += len(raw)
        answers.append(read_answer(raw))
        cursor = answers[-1].get("cursor")
        if cursor is None:
            return first_t, time.perf_counter() - start, total_bytes, answers
        args = {"repoPath": str(repo), "cursor": cursor}


def spread(values):
    return f"{statistics.median(values):.3f} ({min(values):.3f}-{max(values):.3f})"


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--commits", type=int, default=120_000)
    ap.add_argument("--deep", type=int, default=30_000)
    ap.add_argument("--pages", type=int, default=100)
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
        load_before = os.getloadavg()

        rows = []  # (label, git times, korvane times, answer bytes, rows)
        pages = (("first page", [f"-n{PAGE + 1}"], {"count": PAGE}),
                 (f"skip {opts.deep} alone", [f"--skip={opts.deep}", f"-n{PAGE + 1}"],
                  {"count": PAGE, "skip": opts.deep}))
        for label, git_args, call_args in pages:
            args = {"repoPath": str(repo), **call_args}
            # One untimed round each (page cache, the repository pool, first allocations),
            # checked against git's listing.
            _, listing, _ = time_git(repo, env, git_args)
            _, raw = time_call(port, token, "get_commit_log", args)
            got = [c[0] for c in read_answer(raw)["commits"]]
            if got != hashes_of(listing)[:PAGE]:
                raise RuntimeError(f"{label}: the answer's commits differ from git log's")
            git_times, call_times = [], []
            for _ in range(opts.runs):
                git_times.append(time_git(repo, env, git_args)[0])
                # Asked again, the page finds no listing kept where it starts (the one it
                # read stands where it ended): each run walks anew.
                t, raw = time_call(port, token, "get_commit_log", args)
                call_times.append(t)
            rows.append((label, git_times, call_times, len(raw), PAGE))

        # Pages in a row, as the page scrolls: each from where the last ended.
        per_page_git, per_page_call, seen = [], [], []
        skip = 0
        for k in range(opts.pages):
            t, raw = time_call(port, token, "get_commit_log",
                               {"repoPath": str(repo), "count": PAGE, "skip": skip})
            value = read_answer(raw)
            seen += [c[0] for c in value["commits"]]
            per_page_call.append(t)
            if k % 10 == 9:  # git's own page at the same depth, now and then
                per_page_git.append(time_git(repo, env, [f"--skip={skip}", f"-n{PAGE + 1}"])[0])
            skip += len(value["commits"])
            if not value["hasMore"]:
                break
        _, listing, _ = time_git(repo, env, [f"-n{len(seen)}"])
        if seen != hashes_of(listing):
            raise RuntimeError("pages in a row: the pages differ from git log's listing")

        # The whole history: one check against git's order, then timed turns.
        _, listing, _ = time_git(repo, env, [])
        want = hashes_of(listing)
        pid = server.pid
        peak_reset = reset_peak(pid)
        _, _, _, answers = whole_history(port, token, repo)
        got = [c[0] for a in answers for c in a["commits"]]
        if got != want:
            raise RuntimeError("whole history: the chunks differ from git log --date-order")
        if sum(len(a["graph"]) for a in answers) != len(want):
            raise RuntimeError("whole history: one graph row per commit expected")
        git_first, git_whole, git_topo, git_peak = [], [], [], 0
        call_first, call_whole = [], []
        for _ in range(opts.runs):
            git_first.append(time_git(repo, env, [f"-n{PAGE}"])[0])
            t, _, peak_kib = time_git(repo, env, [])
            git_whole.append(t)
            git_peak = max(git_peak, peak_kib)
            git_topo.append(time_git(repo, env, [], ["--exclude=refs/stash", "--all", "--topo-order"])[0])
            first_t, whole_t, size, answers = whole_history(port, token, repo)
            call_first.append(first_t)
            call_whole.append(whole_t)
        peak = kib(pid, "VmHWM")
        rows.append(("first chunk", git_first, call_first, len(json.dumps(answers[0])), len(answers[0]["commits"])))
        rows.append(("whole history", git_whole, call_whole, size, len(want)))
        load_after = os.getloadavg()

        print(f"history: {len(want)} commits ({repo}); {opts.runs} runs, medians (min-max); "
              f"{len(answers)} chunks for the whole history; load average "
              f"{load_before[0]:.2f} before, {load_after[0]:.2f} after")
        print(f"{'':22}{'git log (s)':>24}{'korvane (s)':>24}{'ratio':>7}{'answer KiB':>12}{'B/row':>7}")
        for label, git_t, call_t, size, n in rows:
            ratio = statistics.median(call_t) / statistics.median(git_t)
            print(f"{label:22}{spread(git_t):>24}{spread(call_t):>24}{ratio:7.2f}{size / 1024:12.0f}"
                  f"{size / max(n, 1):7.0f}")
        print(f"{'whole, git topo-order':22}{spread(git_topo):>24}")
        print(f"pages in a row: {len(per_page_call)} pages down to skip {skip}: korvane per page "
              f"{spread(per_page_call)} s, the slowest after the first "
              f"{max(per_page_call[1:] or [0]):.3f} s; git's own page at those depths "
              f"{spread(per_page_git or [0])} s")
        print(f"server peak memory: {peak / 1024:.0f} MiB"
              + ("" if peak_reset else " (peak not reset: includes everything before)")
              + f"; git's own peak listing the whole history: {git_peak / 1024:.0f} MiB")
        first_page, first_chunk, whole = rows[0], rows[2], rows[3]
        med = statistics.median
        checks = [
            (f"first page <= {TARGET_PAGE}x git", med(first_page[2]) / med(first_page[1]) <= TARGET_PAGE),
            (f"first page answer <= {TARGET_PAGE_KB} KB", first_page[3] <= TARGET_PAGE_KB * 1000),
            (f"first chunk <= {TARGET_FIRST_CHUNK}x git -n {PAGE}",
             med(first_chunk[2]) / med(first_chunk[1]) <= TARGET_FIRST_CHUNK),
            (f"whole history <= {TARGET_WHOLE}x git", med(whole[2]) / med(whole[1]) <= TARGET_WHOLE),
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
