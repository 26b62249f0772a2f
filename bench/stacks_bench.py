#!/usr/bin/env python3
"""The stacked-branch commands over browser mode against the git CLI. By hand only.

    bench/stacks_bench.py                        # builds the release preset, 5 timed runs
    bench/stacks_bench.py --no-build --korvane build/rel-x/shell/korvane

Needs the stacks and safety fixtures (bench/make_fixtures.py --only stacks,safety).

Rows, each the median of --runs calls on one server after an untimed first call:
  - list: stack_list of 10 stacks of 10 branches (stacks fixture), against a script that
    tests each branch with its own "git rev-parse --verify" run (100 runs), the way a
    listing that starts one git per branch works (target: well under it: one batched run);
  - status: stack_status of one stack of 10 branches whose lowest branch is behind main,
    against a script making the git runs a status needs branch by branch (rev-parse
    --verify, rev-list --left-right --count, diff --shortstat, diff --name-only, and
    merge-base plus merge-tree for the branch that is behind) (target: at most 1.5x);
  - suggest: stack_suggest over the 300 local branches of the safety fixture (about 100k
    commits), against one "git rev-list --parents" walk of all their tips (target: seconds).
Each script runs under sh, so it pays one shell start and one git start per run, as the
commands pay one git start per run.
"""

import shlex
import shutil
import statistics
import subprocess
import sys
import time
from pathlib import Path

from serve_bench import Bench, bench_options, call_value

STATUS_TARGET = 1.5
SUGGEST_TARGET_S = 10.0


def script_median(script: str, runs: int, env) -> float:
    times = []
    for _ in range(runs + 1):
        start = time.perf_counter()
        subprocess.run(["sh", "-c", script], check=True, env=env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        times.append(time.perf_counter() - start)
    return statistics.median(times[1:])


def call_median(port, token, command, args, runs):
    _, value, size = call_value(port, token, command, args)
    times = [call_value(port, token, command, args)[0] for _ in range(runs)]
    return statistics.median(times), value, size


def git_line(repo: Path, *args) -> str:
    return "git -C " + shlex.quote(str(repo)) + " " + " ".join(shlex.quote(a) for a in args)


def status_script(repo: Path, base: str, branches, behind) -> str:
    lines = []
    parent = base
    for b in branches:
        rng = f"{parent}...{b}"
        lines.append(git_line(repo, "rev-parse", "--verify", b))
        lines.append(git_line(repo, "rev-list", "--left-right", "--count", rng))
        if b in behind:
            lines.append(f"M=$({git_line(repo, 'merge-base', b, parent)})")
            lines.append(f"{git_line(repo, 'merge-tree')} \"$M\" {shlex.quote(b)} "
                         f"{shlex.quote(parent)}")
        lines.append(git_line(repo, "diff", "--shortstat", rng))
        lines.append(git_line(repo, "diff", "--name-only", rng))
        parent = b
    return "\n".join(lines)


def main():
    ap = bench_options(__doc__.splitlines()[0])
    ap.add_argument("--fixtures", type=Path, default=Path("/tmp/korvane-bench"))
    opts = ap.parse_args()
    for name in ("stacks", "safety"):
        if not (opts.fixtures / name / ".korvane-fixture").exists():
            sys.exit(f"no {name} fixture: run bench/make_fixtures.py --only {name}")

    with Bench(opts, "stacks") as bench:
        repo = bench.work / "stacks"
        shutil.copytree(opts.fixtures / "stacks", repo, symlinks=True)
        safety = opts.fixtures / "safety"
        _, port, token = bench.serve()

        stacks = {}
        for s in range(10):
            branches = [f"stack-{s}/part-{b:02d}" for b in range(10)]
            stacks[f"s{s}"] = branches
            call_value(port, token, "stack_create", {"repoPath": str(repo), "name": f"s{s}",
                                                     "base": "main", "branches": branches})
        rows = []

        ours, value, size = call_median(port, token, "stack_list", {"repoPath": str(repo)},
                                        opts.runs)
        assert sum(len(s["branches"]) for s in value["stacks"]) == 100, value
        each = "\n".join(git_line(repo, "rev-parse", "--verify", b)
                         for bs in stacks.values() for b in bs)
        rows.append(("list", ours, script_median(each, opts.runs, bench.env), size))

        ours, value, size = call_median(port, token, "stack_status",
                                        {"repoPath": str(repo), "name": "s0"}, opts.runs)
        behind = {e["name"] for e in value["branches"] if e["commitsBehind"] > 0}
        assert value["health"] == "needs_rebase" and behind, value
        script = status_script(repo, "main", stacks["s0"], behind)
        rows.append(("status", ours, script_median(script, opts.runs, bench.env), size))

        tips = subprocess.run(["git", "-C", str(safety), "for-each-ref", "--format=%(objectname)",
                               "refs/heads/"], check=True, env=bench.env, stdout=subprocess.PIPE,
                              text=True).stdout
        ours, value, size = call_median(port, token, "stack_suggest",
                                        {"repoPath": str(safety), "protected": ["main"]},
                                        max(1, opts.runs // 2))
        walk = f"printf '%s' {shlex.quote(tips)} | {git_line(safety, 'rev-list', '--parents', '--stdin')}"
        rows.append(("suggest", ours, script_median(walk, 1, bench.env), size))
        suggestions = len(value["suggestions"])

    print(f"{'row':8} {'korvane':>10} {'baseline':>11} {'ratio':>6} {'answer':>8}")
    ok = True
    for name, ours, theirs, size in rows:
        ratio = ours / theirs
        print(f"{name:8} {ours * 1000:8.1f}ms {theirs * 1000:9.1f}ms {ratio:6.2f} {size:7}B")
        if name == "status" and ratio > STATUS_TARGET:
            ok = False
        if name == "list" and ratio > 1.0:
            ok = False
        if name == "suggest" and ours > SUGGEST_TARGET_S:
            ok = False
    print(f"suggest: {suggestions} suggestions over 300 branches")
    print("baselines: 100 rev-parse runs (list), the status's git runs (status), one "
          "rev-list --parents walk of every tip (suggest)")
    print(f"targets: list below its baseline, status <= {STATUS_TARGET}x, suggest under "
          f"{SUGGEST_TARGET_S:.0f} s: {'met' if ok else 'NOT met'}")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
