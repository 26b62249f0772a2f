#!/usr/bin/env python3
"""get_file_diff over browser mode against `git diff` on one large text change. By hand only.

    bench/file_diff_bench.py                   # builds the release preset, 5 timed runs
    bench/file_diff_bench.py --runs 9 --lines 400000
    bench/file_diff_bench.py --no-build --korvane /path/to/korvane   # compare another build
    bench/file_diff_bench.py --staged-new      # the file new and staged instead

Makes a repository holding one text file of --lines lines (about 55 bytes each, so 200k lines
is about 11 MB), commits it, changes every other line in the work tree (with --staged-new: adds
the file as a new one to the index of a repository whose commit holds only a small file), then
times, in turns:

  - `git diff -- big.txt` on that repository (`git diff --cached`), output to a pipe;
  - POST /ipc/get_file_diff {repoPath, file, staged} to `korvane --serve --port 0`
    (temporary HOME), from sending the request to the last byte of the answer: a diff past
    the answer limit answers its large form (header, sizes, counts) instead of its text;
  - the pages "Load Full Diff" fetches: get_file_diff with pageOffset 0, then each
    nextOffset until it is null, one after another.

It checks that the large form counts what git printed and that the pages, put end to end,
are git's output byte for byte, then prints the median times, the answer sizes against the
raw diff's size, and the peak resident memory of each side (git's from GNU time when
/usr/bin/time exists, the server's as VmHWM minus the VmRSS it had before the calls; the
peak is reset through /proc/<pid>/clear_refs before each call when the kernel allows it).
Targets: the first answer and each page in at most 1.5 times git's time, the pages' answers
together at most 1.1 times the raw diff. On a busy machine the times swing: use more runs.
"""

import json
import statistics
import subprocess
import sys
import time
from pathlib import Path

from serve_bench import Bench, bench_options, kib, reset_peak, time_call

TIME_TARGET = 1.5
SIZE_TARGET = 1.1


def make_repo(repo: Path, lines: int, env: dict, staged_new: bool = False):
    def git(*args):
        subprocess.run(["git", *args], cwd=repo, env=env, check=True, stdout=subprocess.DEVNULL)

    repo.mkdir()
    git("init", "-q", "-b", "main")
    # Lines differ from each other, so the diff pairs each changed line with its own original.
    row = "line {:07d} of the benchmark file, some padding text\n"
    if staged_new:
        (repo / "README").write_text("a small file for the first commit\n")
        git("add", "README")
        git("commit", "-q", "-m", "base")
        (repo / "big.txt").write_text("".join(row.format(i) for i in range(lines)))
        git("add", "big.txt")
        return
    (repo / "big.txt").write_text("".join(row.format(i) for i in range(lines)))
    git("add", "big.txt")
    git("commit", "-q", "-m", "base")
    changed = "LINE {:07d} of the benchmark file, changed padding text\n"
    (repo / "big.txt").write_text(
        "".join((changed if i % 2 else row).format(i) for i in range(lines)))


def git_diff(staged: bool):
    return ["git", "diff", *(["--cached"] if staged else []), "--", "big.txt"]


def time_git(repo: Path, env: dict, staged: bool):
    start = time.perf_counter()
    out = subprocess.run(git_diff(staged), cwd=repo, env=env,
                         stdout=subprocess.PIPE, check=True).stdout
    return time.perf_counter() - start, out


def git_peak_kib(repo: Path, env: dict, work: Path, staged: bool):
    """git's peak RSS. A child forked from this process inherits its high-water mark across
    exec, so the measuring parent must be small: GNU time, when it is installed."""
    if not Path("/usr/bin/time").exists():
        return None
    report = work / "git.time"
    subprocess.run(["/usr/bin/time", "-f", "%M", "-o", str(report), *git_diff(staged)],
                   cwd=repo, env=env, stdout=subprocess.DEVNULL, check=True)
    return int(report.read_text().split()[-1])


def counts(raw: bytes):
    """Rows, added, removed and hunks as the viewer counts them: from the first hunk header
    to the last line that is not empty."""
    lines = raw.split(b"\n")
    first = next((i for i, line in enumerate(lines) if line.startswith(b"@@")), len(lines))
    body = lines[first:]
    while body and body[-1] in (b"", b"\r"):
        body.pop()
    return {"rows": len(body),
            "added": sum(1 for line in body if line.startswith(b"+")),
            "removed": sum(1 for line in body if line.startswith(b"-")),
            "hunks": sum(1 for line in body if line.startswith(b"@@ -"))}


def size(n):
    return "none" if n is None else f"{n:,} B"


def load_pages(port: int, token: str, args: dict):
    """All pages, one after another: seconds, the joined text, each page's seconds and the
    answers' bytes."""
    offset, texts, times, size = 0, [], [], 0
    start = time.perf_counter()
    while offset is not None:
        t, answer = time_call(port, token, "get_file_diff", dict(args, pageOffset=offset))
        reply = json.loads(answer)
        if not reply.get("ok"):
            raise RuntimeError(f"page at {offset} failed: {reply.get('error')}")
        texts.append(reply["value"]["raw"])
        times.append(t)
        size += len(answer)
        offset = reply["value"]["nextOffset"]
    return time.perf_counter() - start, "".join(texts).encode(), times, size


def main():
    ap = bench_options(__doc__.splitlines()[0])
    ap.add_argument("--lines", type=int, default=200_000)
    ap.add_argument("--staged-new", action="store_true")
    opts = ap.parse_args()
    staged = opts.staged_new

    with Bench(opts, "diff") as bench:
        work, env = bench.work, bench.env
        repo = work / "repo"
        make_repo(repo, opts.lines, env, staged)
        server, port, token = bench.serve()
        args = {"repoPath": str(repo), "file": "big.txt", "staged": staged}

        # One untimed round each: page cache, the repository pool, first allocations; and
        # the checks of what the answers hold.
        _, raw = time_git(repo, env, staged)
        _, answer = time_call(port, token, "get_file_diff", args)
        reply = json.loads(answer)
        if not reply.get("ok"):
            raise RuntimeError(f"get_file_diff failed: {reply.get('error')}")
        value = reply["value"]
        if value["status"] == "binary":
            raise RuntimeError("a text change answered as binary")
        large = value.get("large")
        if large is None:
            if value["raw"].encode() != raw:
                raise RuntimeError("the answer's raw text differs from git diff's output")
        else:
            want = dict(counts(raw), diffBytes=len(raw))
            got = {k: large[k] for k in want}
            if got != want:
                raise RuntimeError(f"the large form counts {got}, git printed {want}")
            _, joined, _, _ = load_pages(port, token, args)
            if joined != raw:
                raise RuntimeError("the pages put together differ from git diff's output")

        git_times, git_rss, call_times, peaks = [], [], [], []
        all_times, page_times, page_peaks = [], [], []
        pages_size = 0
        peak_reset = True
        for _ in range(opts.runs):
            t, _ = time_git(repo, env, staged)
            git_times.append(t)
            git_rss.append(git_peak_kib(repo, env, work, staged))
            before = kib(server.pid, "VmRSS")
            peak_reset = reset_peak(server.pid) and peak_reset
            t, answer = time_call(port, token, "get_file_diff", args)
            call_times.append(t)
            peaks.append(kib(server.pid, "VmHWM") - before)
            if large is not None:
                before = kib(server.pid, "VmRSS")
                peak_reset = reset_peak(server.pid) and peak_reset
                t, _, times, pages_size = load_pages(port, token, args)
                all_times.append(t)
                page_times.extend(times)
                page_peaks.append(kib(server.pid, "VmHWM") - before)

        git_t, call_t = statistics.median(git_times), statistics.median(call_times)
        git_mb = statistics.median(git_rss) / 1024 if None not in git_rss else None
        peak_mb = statistics.median(peaks) / 1024
        raw_mb, answer_mb = len(raw) / 2**20, len(answer) / 2**20
        change = "new and staged" if staged else "every other line changed"
        print(f"file: {opts.lines} lines, {change}; raw diff {raw_mb:.2f} MiB; "
              f"{opts.runs} runs, medians")
        if large is not None:
            print(f"answer: the large form ({large['rows']:,} rows, +{large['added']:,} "
                  f"-{large['removed']:,}, {large['hunks']} hunks; old {size(large['oldBytes'])}, "
                  f"new {size(large['newBytes'])}); the text in {len(page_times) // opts.runs} pages")
        print(f"{'':26}{'git diff':>12}{'korvane':>12}{'ratio':>9}")
        print(f"{'first answer (s)':26}{git_t:12.3f}{call_t:12.3f}{call_t / git_t:9.2f}")
        print(f"{'first answer (MiB)':26}{raw_mb:12.2f}{answer_mb:12.4f}{answer_mb / raw_mb:9.4f}")
        ok = call_t / git_t <= TIME_TARGET and answer_mb / raw_mb <= SIZE_TARGET
        if large is not None:
            page_t, all_t = statistics.median(page_times), statistics.median(all_times)
            pages_mb = pages_size / 2**20
            print(f"{'one page (s)':26}{git_t:12.3f}{page_t:12.3f}{page_t / git_t:9.2f}")
            print(f"{'all pages in turn (s)':26}{git_t:12.3f}{all_t:12.3f}{all_t / git_t:9.2f}")
            print(f"{'all pages (MiB)':26}{raw_mb:12.2f}{pages_mb:12.2f}{pages_mb / raw_mb:9.2f}")
            ok = ok and page_t / git_t <= TIME_TARGET and pages_mb / raw_mb <= SIZE_TARGET
        note = "" if peak_reset else "  (peak not reset: an upper bound)"
        git_col = f"{git_mb:12.1f}" if git_mb is not None else f"{'?':>12}"
        print(f"{'peak RSS, answer (MiB)':26}{git_col}{peak_mb:12.1f}{note}")
        if large is not None:
            print(f"{'peak RSS, pages (MiB)':26}{git_col}{statistics.median(page_peaks) / 1024:12.1f}"
                  f"{note}")
        print(f"targets (first answer and each page <= {TIME_TARGET}x git diff's time, "
              f"answers <= {SIZE_TARGET}x its size): {'met' if ok else 'NOT met'}")
        return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
