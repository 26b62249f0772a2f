#!/usr/bin/env python3
"""get_commit_log over browser mode against the `git log` that reads the same page. By hand only.

    bench/commit_log_bench.py                   # builds the release preset, 5 timed runs
    bench/commit_log_bench.py --runs 9 --commits 200000
    bench/commit_log_bench.py --no-build --korvane /path/to/korvane   # compare another build

Makes a repository of --commits commits (streamed to git fast-import: a main line and a few
topic lines that fork from it and are merged back, so the page has a graph to lay out), writes
its commit-graph file as `git gc` would, then times, in turns,

  - `git log --all --date-order -z <the log format> --skip=S --max-count=301`, output to a
    pipe, and
  - POST /ipc/get_commit_log {repoPath, count: 300, skip: S} to `korvane --serve --port 0`
    (temporary HOME), from sending the request to the last byte of the answer,

for the first page (S = 0) and a deep one (S = --deep), and prints the median times and their
ratio. The answer carries the graph rows beside the commits, so it costs more than git's own
listing; the target is at most 1.5 times git's time. On a busy machine the times swing: use
more runs.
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

from serve_bench import GIT_ENV, ROOT, build, start_server, stop, time_call

TARGET = 1.5
PAGE = 300
LOG_FORMAT = "--format=%H%x1f%h%x1f%s%x1f%aN%x1f%aE%x1f%at%x1f%cN%x1f%P%x1f%D"
TOPICS = 8


def fast_import_stream(commits: int):
    """A main line with TOPICS topic lines; each topic forks from main, gets a few commits and
    is merged back, then starts again from the new main."""
    out = []
    mark = 0
    main_tip = None
    topic_tip = [None] * TOPICS
    topic_len = [0] * TOPICS
    when = 1_500_000_000

    def commit(ref, parents, message):
        nonlocal mark, when
        mark += 1
        when += 60
        out.append(f"commit {ref}\nmark :{mark}\n"
                   f"author Bench <bench@example.com> {when} +0000\n"
                   f"committer Bench <bench@example.com> {when} +0000\n"
                   f"data {len(message)}\n{message}\n")
        if parents:
            out.append(f"from :{parents[0]}\n")
            for p in parents[1:]:
                out.append(f"merge :{p}\n")
        out.append(f"M 644 inline f{mark % 97}.txt\ndata {len(str(mark))}\n{mark}\n\n")
        return mark

    for n in range(commits):
        lane = n % (TOPICS + 1)
        if lane == TOPICS or main_tip is None:
            main_tip = commit("refs/heads/main", [main_tip] if main_tip else [], f"main {n}")
            continue
        if topic_tip[lane] is None:
            topic_tip[lane] = main_tip
        if topic_len[lane] >= 5 + lane:
            main_tip = commit("refs/heads/main", [main_tip, topic_tip[lane]], f"merge topic {lane}")
            topic_tip[lane] = main_tip
            topic_len[lane] = 0
            continue
        topic_tip[lane] = commit(f"refs/heads/topic-{lane}", [topic_tip[lane]],
                                 f"topic {lane} change {n}")
        topic_len[lane] += 1
    # Branch refs for the topics that were merged last, so every lane has a ref.
    for lane, tip in enumerate(topic_tip):
        if tip is not None:
            out.append(f"reset refs/heads/topic-{lane}\nfrom :{tip}\n\n")
    return "".join(out).encode()


def make_repo(repo: Path, commits: int, env: dict):
    def git(*args, **kw):
        subprocess.run(["git", *args], cwd=repo, env=env, check=True,
                       stdout=subprocess.DEVNULL, **kw)

    repo.mkdir()
    git("init", "-q", "-b", "main")
    git("fast-import", "--quiet", input=fast_import_stream(commits))
    git("reset", "-q", "--hard", "main")
    git("commit-graph", "write", "--reachable")


def time_git(repo: Path, env: dict, skip: int):
    start = time.perf_counter()
    out = subprocess.run(["git", "log", "--all", "--date-order", "-z", LOG_FORMAT,
                          f"--skip={skip}", f"--max-count={PAGE + 1}"],
                         cwd=repo, env=env, stdout=subprocess.PIPE, check=True).stdout
    return time.perf_counter() - start, out


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--commits", type=int, default=100_000)
    ap.add_argument("--deep", type=int, default=30_000)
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
        repo = work / "repo"
        make_repo(repo, opts.commits, env)
        server, port, token = start_server(opts.korvane, work / "home", work / "server.out")

        rows = []
        for label, skip in (("first page", 0), (f"skip {opts.deep}", opts.deep)):
            args = {"repoPath": str(repo), "count": PAGE, "skip": skip}
            # One untimed round each: page cache, the repository pool, first allocations.
            _, listing = time_git(repo, env, skip)
            _, answer = time_call(port, token, "get_commit_log", args)
            reply = json.loads(answer)
            if not reply.get("ok"):
                raise RuntimeError(f"get_commit_log failed: {reply.get('error')}")
            got = [c["hash"] for c in reply["value"]["commits"]]
            want = [r.split(b"\x1f", 1)[0].decode() for r in listing.split(b"\0") if r][:PAGE]
            if got != want:
                raise RuntimeError(f"{label}: the answer's commits differ from git log's")

            git_times, call_times = [], []
            for _ in range(opts.runs):
                git_times.append(time_git(repo, env, skip)[0])
                t, answer = time_call(port, token, "get_commit_log", args)
                call_times.append(t)
            rows.append((label, statistics.median(git_times), statistics.median(call_times),
                         len(answer)))

        print(f"history: {opts.commits} commits, {TOPICS} topic lines, commit-graph written; "
              f"{opts.runs} runs, medians")
        print(f"{'':18}{'git log (s)':>13}{'get_commit_log (s)':>20}{'ratio':>8}{'answer KiB':>12}")
        ok = True
        for label, git_t, call_t, size in rows:
            print(f"{label:18}{git_t:13.3f}{call_t:20.3f}{call_t / git_t:8.2f}{size / 1024:12.0f}")
            ok = ok and call_t / git_t <= TARGET
        print(f"target (time <= {TARGET}x git log): {'met' if ok else 'NOT met'}")
        return 0 if ok else 1
    finally:
        if server is not None:
            stop(server)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
