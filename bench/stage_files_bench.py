#!/usr/bin/env python3
"""stage_files, unstage_files and discard_files of many paths over browser mode against the
git CLI doing the same job. By hand only.

    bench/stage_files_bench.py                    # builds the release preset, 5 timed runs
    bench/stage_files_bench.py --files 20000 --runs 9
    bench/stage_files_bench.py --no-build --korvane /path/to/korvane   # compare another build

Makes a repository of --files small text files in 100 directories, commits them and changes
every one in the work tree. Then, in turns, it times each operation on the list of all
the changed paths against git's fastest whole-tree form of the same job:

  - POST /ipc/stage_files   {repoPath, files}  against `git add -u`
  - POST /ipc/unstage_files {repoPath, files}  against `git reset -q`      (all staged first)
  - POST /ipc/discard_files {repoPath, files}  against `git checkout -- .` (all changed first)

each call to `korvane --serve --port 0` (temporary HOME) timed from sending the request to
the last byte of the answer. The untimed steps between runs put the repository back in the
state the next step starts from. Prints the median times and ratios, the answer sizes, and
the peak resident memory of each side (git's from GNU time when /usr/bin/time exists, the
server's as VmHWM minus the VmRSS it had before the call; the peak is reset through
/proc/<pid>/clear_refs before each call when the kernel allows it). Target: stage_files at
most 1.5 times `git add -u`. On a busy machine the times swing: use more runs.

discard_files answers per path (what was discarded, what failed and why), so it may do work
per path that the whole-tree checkout does not; --discard-runs sets its runs apart (0 skips it).
"""

import json
import statistics
import subprocess
import sys
import time
from pathlib import Path

from serve_bench import Bench, bench_options, kib, reset_peak, time_call

TARGET = 1.5
DIRS = 100


def paths_of(files: int):
    return [f"d{i % DIRS:02d}/file-{i:05d}.txt" for i in range(files)]


def write_all(repo: Path, paths, version: str):
    for i, p in enumerate(paths):
        (repo / p).write_text(f"{version} of file {i}\nsome more text on a second line\n")


def make_repo(repo: Path, paths, env: dict):
    repo.mkdir()
    for d in range(DIRS):
        (repo / f"d{d:02d}").mkdir()
    git(repo, env, "init", "-q", "-b", "main")
    write_all(repo, paths, "v1")
    git(repo, env, "add", "-A")
    git(repo, env, "commit", "-q", "-m", "base")
    write_all(repo, paths, "v2")


def git(repo: Path, env: dict, *args) -> bytes:
    return subprocess.run(["git", *args], cwd=repo, env=env, check=True,
                          stdout=subprocess.PIPE).stdout


def time_git(repo: Path, env: dict, args):
    start = time.perf_counter()
    subprocess.run(["git", *args], cwd=repo, env=env, check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - start


def git_peak_kib(repo: Path, env: dict, work: Path, args):
    """git's peak RSS. A child forked from this process inherits its high-water mark across
    exec, so the measuring parent must be small: GNU time, when it is installed."""
    if not Path("/usr/bin/time").exists():
        return None
    report = work / "git.time"
    subprocess.run(["/usr/bin/time", "-f", "%M", "-o", str(report), "git", *args], cwd=repo,
                   env=env, stdout=subprocess.DEVNULL, check=True)
    return int(report.read_text().split()[-1])


def staged_count(repo: Path, env: dict) -> int:
    return git(repo, env, "diff", "--cached", "--name-only", "-z").count(b"\0")


def changed_count(repo: Path, env: dict) -> int:
    return git(repo, env, "diff", "--name-only", "-z").count(b"\0")


class Operation:
    """One operation: how to prepare the repository, git's command, the command to call and
    how to check that it did its job."""

    def __init__(self, name, command, git_args, prepare, done):
        self.name, self.command, self.git_args = name, command, git_args
        self.prepare, self.done = prepare, done


def measure(op: Operation, runs: int, repo: Path, env: dict, work: Path, server, port, token,
            args):
    git_times, git_rss, call_times, peaks, sizes = [], [], [], [], []
    peak_reset = True
    for _ in range(runs):
        op.prepare()
        git_times.append(time_git(repo, env, op.git_args))
        if not op.done():
            raise RuntimeError(f"git {' '.join(op.git_args)} did not do the job")
        op.prepare()
        git_rss.append(git_peak_kib(repo, env, work, op.git_args))
        op.prepare()
        before = kib(server.pid, "VmRSS")
        peak_reset = reset_peak(server.pid) and peak_reset
        t, answer = time_call(port, token, op.command, args)
        reply = json.loads(answer)
        if not reply.get("ok"):
            raise RuntimeError(f"{op.command} failed: {reply.get('error')}")
        if not op.done():
            raise RuntimeError(f"{op.command} answered but did not do the job")
        call_times.append(t)
        peaks.append(kib(server.pid, "VmHWM") - before)
        sizes.append(len(answer))
    return {
        "git": statistics.median(git_times),
        "call": statistics.median(call_times),
        "git_mb": statistics.median(git_rss) / 1024 if None not in git_rss else None,
        "peak_mb": statistics.median(peaks) / 1024,
        "answer": statistics.median(sizes),
        "peak_reset": peak_reset,
    }


def main():
    ap = bench_options(__doc__.splitlines()[0])
    ap.add_argument("--discard-runs", type=int, default=1)
    ap.add_argument("--files", type=int, default=10_000)
    opts = ap.parse_args()

    with Bench(opts, "stage") as bench:
        work, env = bench.work, bench.env
        repo = work / "repo"
        paths = paths_of(opts.files)
        make_repo(repo, paths, env)
        server, port, token = bench.serve()
        args = {"repoPath": str(repo), "files": paths}
        n = len(paths)

        # Each preparation starts from the same picture: every file changed, nothing staged.
        def changed():
            git(repo, env, "reset", "-q")
            write_all(repo, paths, "v2")

        def staged():
            changed()
            git(repo, env, "add", "-u")

        ops = [
            (Operation("stage", "stage_files", ["add", "-u"], changed,
                       lambda: staged_count(repo, env) == n), opts.runs),
            (Operation("unstage", "unstage_files", ["reset", "-q"], staged,
                       lambda: staged_count(repo, env) == 0 and changed_count(repo, env) == n),
             opts.runs),
            (Operation("discard", "discard_files", ["checkout", "--", "."], changed,
                       lambda: staged_count(repo, env) == 0 and changed_count(repo, env) == 0),
             opts.discard_runs),
        ]
        # One untimed round of each: page cache, the repository pool, first allocations.
        for op, runs in ops:
            if runs > 0:
                measure(op, 1, repo, env, work, server, port, token, args)

        print(f"{n} changed files in {DIRS} directories, every path in the list; medians of "
              f"{opts.runs} runs ({opts.discard_runs} for discard)")
        print(f"{'':10}{'git (s)':>9}{'korvane (s)':>13}{'ratio':>8}{'answer (B)':>12}"
              f"{'git peak (MiB)':>16}{'server peak (MiB)':>19}")
        ok = True
        for op, runs in ops:
            if runs <= 0:
                continue
            r = measure(op, runs, repo, env, work, server, port, token, args)
            ratio = r["call"] / r["git"]
            git_mb = "?" if r["git_mb"] is None else f"{r['git_mb']:.1f}"
            note = "" if r["peak_reset"] else " (peak not reset: an upper bound)"
            print(f"{op.name:10}{r['git']:9.3f}{r['call']:13.3f}{ratio:8.2f}{r['answer']:12.0f}"
                  f"{git_mb:>16}{r['peak_mb']:19.1f}{note}")
            if op.name == "stage":
                ok = ratio <= TARGET
        print(f"target (stage_files <= {TARGET}x git add -u): {'met' if ok else 'NOT met'}")
        return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
