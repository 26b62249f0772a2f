#!/usr/bin/env python3
"""The log's side panels over browser mode against the git CLI doing the same job. By hand only.

    bench/log_panels_bench.py --fixture /tmp/h41-bench/history   # an existing long history
    bench/log_panels_bench.py --runs 9 --no-build --korvane /path/to/korvane

Clones the --fixture history (80k commits from bench/make_fixtures.py's `history`; made with
`--only history --scale 0.4` when missing), puts --linear commits on a branch of their own
on top of it, and times, in turns, from sending the request to the last byte of the answer:

  reflog   POST /ipc/get_reflog {repoPath, limit: 200} against
           `git reflog -n 200 --format=<hash, subject, time>`;
  rebase   POST /ipc/interactive_rebase over the last 50 commits (one reworded with a new
           message, one squashed, one dropped, the rest picked) against `git rebase -i` with
           the same todo handed in by a sequence editor; the branch is put back before every
           run and the outcome of both is checked to be the same list of subjects.

Prints the median times and ratios. No target: these are interactive one-shot calls whose cost
is git's own. On a busy machine the times swing: use more runs.
"""

import statistics
import subprocess
import sys
import time
from pathlib import Path

from serve_bench import ROOT, Bench, bench_options, call_value

REBASED = 50


def git(repo: Path, env: dict, *args: str) -> str:
    return subprocess.run(["git", *args], cwd=repo, env=env, check=True, stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL, text=True).stdout


def prepare(opts, work: Path, env: dict) -> tuple[Path, str]:
    if not (opts.fixture / ".git").exists() and not (opts.fixture / "HEAD").exists():
        subprocess.run([sys.executable, str(ROOT / "bench/make_fixtures.py"), str(opts.fixture.parent),
                        "--only", "history", "--scale", "0.4"], check=True)
    repo = work / "repo"
    subprocess.run(["git", "clone", "-q", "--local", str(opts.fixture), str(repo)], env=env, check=True)
    git(repo, env, "checkout", "-q", "-b", "panels")
    for i in range(opts.linear):
        # A file per commit: dropping one leaves the others applying cleanly.
        (repo / f"panels-{i}.txt").write_text(f"line {i}\n")
        git(repo, env, "add", f"panels-{i}.txt")
        git(repo, env, "commit", "-q", "--no-verify", "-m", f"Panel work {i}")
    return repo, git(repo, env, "rev-parse", "HEAD").strip()


def todo(repo: Path, env: dict, tip: str):
    """The page's lines and messages, and the same todo as git's own text."""
    rows = git(repo, env, "log", "--reverse", "--format=%H %s", f"{tip}~{REBASED}..{tip}").splitlines()
    lines, messages, cli = [], {}, []
    for i, row in enumerate(rows):
        h, subject = row.split(" ", 1)
        if i == 5:
            lines.append(f"reword {h} {subject}")
            messages[h] = f"{subject}, said better"
            cli += [f"pick {h} {subject}",
                    f"exec printf '%s\\n' '{subject}, said better' | git commit --amend --allow-empty --no-verify --cleanup=whitespace -F -"]
        elif i == 6:
            lines.append(f"squash {h} {subject}")
            cli.append(lines[-1])
        elif i == 7:
            lines.append(f"# drop {h} {subject}")
            cli.append(lines[-1])
        else:
            lines.append(f"pick {h} {subject}")
            cli.append(lines[-1])
    return lines, messages, "\n".join(cli) + "\n"


def main():
    ap = bench_options(__doc__.splitlines()[0])
    ap.add_argument("--fixture", type=Path, default=Path("/tmp/h41-bench/history"))
    ap.add_argument("--linear", type=int, default=250)
    opts = ap.parse_args()
    with Bench(opts, "panels") as b:
        repo, tip = prepare(opts, b.work, b.env)
        _, port, token = b.serve()
        lines, messages, cli_todo = todo(repo, b.env, tip)
        todo_file = b.work / "todo"
        todo_file.write_text(cli_todo)
        onto = f"{tip}~{REBASED}"
        times = {"reflog": ([], []), "rebase": ([], [])}
        for _ in range(opts.runs):
            t, value, _ = call_value(port, token, "get_reflog", {"repoPath": str(repo), "limit": 200})
            assert len(value["entries"]) == 200
            start = time.perf_counter()
            out = git(repo, b.env, "reflog", "-n", "200", "--format=%H%x1f%gs%x1f%ct")
            g = time.perf_counter() - start
            assert len(out.splitlines()) == 200
            times["reflog"][0].append(t)
            times["reflog"][1].append(g)

            git(repo, b.env, "reset", "-q", "--hard", tip)
            t, value, _ = call_value(port, token, "interactive_rebase",
                                     {"repoPath": str(repo), "onto": onto, "instructions": lines, "messages": messages})
            assert value["success"] is True, value
            ours = git(repo, b.env, "log", "--format=%s", f"{onto}..HEAD")
            git(repo, b.env, "reset", "-q", "--hard", tip)
            env = dict(b.env, GIT_SEQUENCE_EDITOR=f"cp {todo_file}", GIT_EDITOR="true")
            start = time.perf_counter()
            git(repo, env, "-c", "core.commentChar=#", "-c", "rebase.missingCommitsCheck=ignore",
                "rebase", "--interactive", onto)
            g = time.perf_counter() - start
            assert git(repo, b.env, "log", "--format=%s", f"{onto}..HEAD") == ours
            times["rebase"][0].append(t)
            times["rebase"][1].append(g)
        for name, (k, g) in times.items():
            km, gm = statistics.median(k), statistics.median(g)
            print(f"{name:7s} korvane {km * 1000:8.1f} ms   git {gm * 1000:8.1f} ms   ratio {km / gm:5.2f}")


if __name__ == "__main__":
    main()
