#!/usr/bin/env python3
"""The conflict radar over browser mode against the same analysis done with the git CLI. By hand only.

    bench/radar_bench.py                      # builds the release preset, 5 timed runs
    bench/radar_bench.py --runs 3
    bench/radar_bench.py --no-build --korvane /path/to/korvane   # another build
    bench/radar_bench.py --fixtures DIR       # where the fixture repository is kept

Builds (once, deterministic) the `radar` fixture: 600 files of 300 lines on main, 100 local
branches forked from main, each rewriting a few line ranges of 3 to 15 files, and main moved
on afterwards in 80 files, so most pairs share files and many share lines. Then times, in turns,

  scan    POST /ipc/radar_scan {repoPath}: every branch against main;
  quick   POST /ipc/radar_quick_scan {repoPath};
  cli     the straightforward analysis with the git CLI, one branch after another: merge-base,
          two name-only diffs, a zero-context diff per shared file and side, the last commit and
          the commit count (the work a one-at-a-time scan does).

Prints the medians and the ratio cli / scan. Target: the full scan of 100 branches in a few
seconds (at most --target, 10 s).
"""

import statistics
import subprocess
import sys
import time
from pathlib import Path

from make_fixtures import STAMP, FastImport, Rng, git, init_repo, stamp
from serve_bench import Bench, bench_options, call_value

FILES = 600
LINES = 300
BRANCHES = 100


def base_lines(f):
    return [f"/* file {f} line {i} */ int v{f}_{i} = {i};" for i in range(1, LINES + 1)]


def rewrite(rng, lines, tag):
    out = list(lines)
    for _ in range(1 + rng.below(4)):
        start = rng.below(LINES - 10)
        for i in range(start, start + 1 + rng.below(5)):
            out[i] = f"{out[i]} /* {tag} */"
    return out


def make_radar(root: Path) -> Path:
    repo = root / "radar"
    init_repo(repo)
    rng = Rng(0x52414441)
    files = {f: base_lines(f) for f in range(FILES)}
    path = lambda f: f"src/mod_{f:03d}.c"  # noqa: E731
    text = lambda lines: "\n".join(lines) + "\n"  # noqa: E731
    who = ("Ada Brightwater", "ada@example.com")
    when = 1_500_000_000
    fi = FastImport(repo)
    fi.commit("refs/heads/main", 1, who, when, "base",
              [], [(path(f), text(files[f])) for f in range(FILES)])
    mark = 2
    for b in range(BRANCHES):
        changes = []
        for f in sorted({rng.below(FILES) for _ in range(3 + rng.below(13))}):
            changes.append((path(f), text(rewrite(rng, files[f], f"branch {b}"))))
        fi.commit(f"refs/heads/topic/{b:03d}", mark, who, when + 60 * b,
                  f"work on topic {b}", [1], changes)
        mark += 1
    moved = sorted({rng.below(FILES) for _ in range(80)})
    fi.commit("refs/heads/main", mark, who, when + 10_000, "main moves on", [1],
              [(path(f), text(rewrite(rng, files[f], "main"))) for f in moved])
    fi.finish()
    git(repo, "reset", "-q", "--hard", "main")
    stamp(repo, branches=BRANCHES, files=FILES)
    return repo


def fixture(root: Path) -> Path:
    repo = root / "radar"
    if not (repo / STAMP).exists():
        root.mkdir(parents=True, exist_ok=True)
        make_radar(root)
    return repo


def run(repo, env, *args):
    return subprocess.run(["git", *args], cwd=repo, env=env, check=False,
                          stdout=subprocess.PIPE).stdout


def cli_scan(repo: Path, env: dict) -> float:
    start = time.perf_counter()
    heads = run(repo, env, "for-each-ref", "--format=%(refname:short)", "refs/heads/").split()
    for b in (h.decode() for h in heads if h != b"main"):
        base = run(repo, env, "merge-base", "main", b).strip().decode()
        if not base:
            continue
        a_files = set(run(repo, env, "diff", "--name-only", "-z", f"{base}..main").split(b"\0"))
        b_files = set(run(repo, env, "diff", "--name-only", "-z", f"{base}..{b}").split(b"\0"))
        for f in (a_files & b_files) - {b""}:
            for side in ("main", b):
                run(repo, env, "diff", "-U0", f"{base}..{side}", "--", f.decode())
        run(repo, env, "log", "-1", "--format=%an%x1f%ar", b)
        run(repo, env, "rev-list", "--count", f"{base}..{b}")
    return time.perf_counter() - start


def call(port, token, command, args):
    return call_value(port, token, command, args)[:2]


def main():
    ap = bench_options(__doc__.splitlines()[0])
    ap.add_argument("--fixtures", type=Path, default=Path("/tmp/korvane-bench"))
    ap.add_argument("--target", type=float, default=10.0, help="seconds for the full scan")
    opts = ap.parse_args()

    with Bench(opts, "radar") as bench:
        repo = fixture(opts.fixtures)
        _, port, token = bench.serve()
        args = {"repoPath": str(repo)}
        _, value = call(port, token, "radar_scan", args)  # untimed: page cache, pool
        severities = {}
        for b in value["branches"]:
            severities[b["severity"]] = severities.get(b["severity"], 0) + 1
        scan_t, quick_t, cli_t = [], [], []
        for _ in range(opts.runs):
            scan_t.append(call(port, token, "radar_scan", args)[0])
            quick_t.append(call(port, token, "radar_quick_scan", args)[0])
            cli_t.append(cli_scan(repo, bench.env))
        s, q, c = (statistics.median(t) for t in (scan_t, quick_t, cli_t))
        print(f"{repo}; {len(value['branches'])} pairs {severities}; {opts.runs} runs, medians")
        print(f"{'scan (s)':>10}{'per pair (ms)':>15}{'quick (s)':>11}{'cli (s)':>9}{'cli/scan':>10}")
        print(f"{s:10.3f}{1000 * s / max(1, len(value['branches'])):15.1f}{q:11.3f}{c:9.3f}"
              f"{c / s:10.1f}")
        ok = s <= opts.target
        print(f"target (full scan <= {opts.target} s): {'met' if ok else 'NOT met'}")
        return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
