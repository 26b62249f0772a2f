#!/usr/bin/env python3
"""get_file_diff over browser mode against `git diff` on one large text change. By hand only.

    bench/file_diff_bench.py                   # builds the release preset, 5 timed runs
    bench/file_diff_bench.py --runs 9 --lines 400000
    bench/file_diff_bench.py --no-build --korvane /path/to/korvane   # compare another build

Makes a repository holding one text file of --lines lines (about 50 bytes each, so 200k lines
is about 10 MB), commits it, changes every other line in the work tree, then times

  - `git diff -- big.txt` on that repository, output to a pipe, and
  - POST /ipc/get_file_diff {repoPath, file, staged: false} to `korvane --serve --port 0`
    (temporary HOME), from sending the request to the last byte of the answer,

in turns, and prints the median times, the answer size against the raw diff size, and the
peak resident memory of each side (git's from GNU time when /usr/bin/time exists, the
server's as VmHWM minus the VmRSS it had before the call; the peak is reset through
/proc/<pid>/clear_refs before each call when the kernel allows it). Targets: time and answer
size each at most 1.5 times git's. On a busy machine the times swing: use more runs.
"""

import json
import statistics
import subprocess
import sys
import time
from pathlib import Path

from serve_bench import Bench, bench_options, kib, reset_peak, time_call

TARGET = 1.5


def make_repo(repo: Path, lines: int, env: dict):
    def git(*args):
        subprocess.run(["git", *args], cwd=repo, env=env, check=True, stdout=subprocess.DEVNULL)

    repo.mkdir()
    git("init", "-q", "-b", "main")
    # Lines differ from each other, so the diff pairs each changed line with its own original.
    row = "line {:07d} of the benchmark file, some padding text\n"
    (repo / "big.txt").write_text("".join(row.format(i) for i in range(lines)))
    git("add", "big.txt")
    git("commit", "-q", "-m", "base")
    changed = "LINE {:07d} of the benchmark file, changed padding text\n"
    (repo / "big.txt").write_text(
        "".join((changed if i % 2 else row).format(i) for i in range(lines)))


def time_git(repo: Path, env: dict):
    start = time.perf_counter()
    out = subprocess.run(["git", "diff", "--", "big.txt"], cwd=repo, env=env,
                         stdout=subprocess.PIPE, check=True).stdout
    return time.perf_counter() - start, out


def git_peak_kib(repo: Path, env: dict, work: Path):
    """git's peak RSS. A child forked from this process inherits its high-water mark across
    exec, so the measuring parent must be small: GNU time, when it is installed."""
    if not Path("/usr/bin/time").exists():
        return None
    report = work / "git.time"
    subprocess.run(["/usr/bin/time", "-f", "%M", "-o", str(report), "git", "diff", "--",
                    "big.txt"], cwd=repo, env=env, stdout=subprocess.DEVNULL, check=True)
    return int(report.read_text().split()[-1])


def main():
    ap = bench_options(__doc__.splitlines()[0])
    ap.add_argument("--lines", type=int, default=200_000)
    opts = ap.parse_args()

    with Bench(opts, "diff") as bench:
        work, env = bench.work, bench.env
        repo = work / "repo"
        make_repo(repo, opts.lines, env)
        server, port, token = bench.serve()
        args = {"repoPath": str(repo), "file": "big.txt", "staged": False}

        # One untimed round each: page cache, the repository pool, first allocations.
        _, raw = time_git(repo, env)
        _, answer = time_call(port, token, "get_file_diff", args)
        reply = json.loads(answer)
        if not reply.get("ok"):
            raise RuntimeError(f"get_file_diff failed: {reply.get('error')}")
        if reply["value"]["raw"].encode() != raw:
            raise RuntimeError("the answer's raw text differs from git diff's output")

        git_times, git_rss, call_times, peaks = [], [], [], []
        peak_reset = True
        for _ in range(opts.runs):
            t, _ = time_git(repo, env)
            git_times.append(t)
            git_rss.append(git_peak_kib(repo, env, work))
            before = kib(server.pid, "VmRSS")
            peak_reset = reset_peak(server.pid) and peak_reset
            t, answer = time_call(port, token, "get_file_diff", args)
            call_times.append(t)
            peaks.append(kib(server.pid, "VmHWM") - before)

        git_t, call_t = statistics.median(git_times), statistics.median(call_times)
        git_mb = statistics.median(git_rss) / 1024 if None not in git_rss else None
        peak_mb = statistics.median(peaks) / 1024
        raw_mb, answer_mb = len(raw) / 2**20, len(answer) / 2**20
        print(f"file: {opts.lines} lines, every other line changed; {opts.runs} runs, medians")
        print(f"{'':22}{'git diff':>12}{'get_file_diff':>16}{'ratio':>9}")
        print(f"{'time (s)':22}{git_t:12.3f}{call_t:16.3f}{call_t / git_t:9.2f}")
        print(f"{'bytes (MiB)':22}{raw_mb:12.2f}{answer_mb:16.2f}{answer_mb / raw_mb:9.2f}")
        note = "" if peak_reset else "  (peak not reset: an upper bound)"
        if git_mb is None:
            print(f"{'peak RSS (MiB)':22}{'?':>12}{peak_mb:16.1f}{'':9}{note}  (no /usr/bin/time)")
        else:
            print(f"{'peak RSS (MiB)':22}{git_mb:12.1f}{peak_mb:16.1f}{peak_mb / git_mb:9.2f}"
                  f"{note}")
        print(f"server peak over its resting size: {peak_mb / raw_mb:.2f} x the raw diff")
        ok = call_t / git_t <= TARGET and answer_mb / raw_mb <= TARGET
        print(f"targets (time and size <= {TARGET}x git diff): {'met' if ok else 'NOT met'}")
        return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
