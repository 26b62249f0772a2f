#!/usr/bin/env python3
"""get_workflow_run_detail polled against a loopback GitHub: first read vs unchanged polls. By hand only.

    bench/github_actions_bench.py                          # builds the release preset, 15 polls
    bench/github_actions_bench.py --no-build --korvane build/release/shell/korvane --runs 30

A GitHub stand-in on 127.0.0.1 serves one in-progress run and its 50 jobs (10 steps each) in
GitHub's REST shape, each with an ETag, and answers 304 without a body when the request's
If-None-Match matches. `korvane --serve` (temporary HOME) gets it as KORVANE_GITHUB_API_URL
and a token through GITHUB_TOKEN, for a repository whose origin is a GitHub URL and whose
working tree holds the run's workflow file (so the planned jobs are read as in real use).

The first call of POST /ipc/get_workflow_run_detail {repoPath, runId} reads both documents
in full; every later call (the page polls a run while it is open) must be answered by two
304s. Prints the time and the bytes the stand-in sent (status lines, headers and bodies) for
the first read and the median of the unchanged polls, and checks that the polled answer is
the first one. Target: an unchanged poll sends no body bytes and costs less than the first
read.
"""

import json
import os
import statistics
import subprocess

from github_standin import Answer, Exchange, GithubStandin
from serve_bench import Bench, bench_options, call_value

RUN_ID = 30433642
REPO = "/repos/octo/bench"


def step(n: int, done: bool):
    return {"name": f"Step number {n} of the job", "status": "completed" if done else "in_progress",
            "conclusion": "success" if done else None, "number": n,
            "started_at": "2026-01-20T17:42:40Z", "completed_at": "2026-01-20T17:44:39Z" if done else None}


def job(i: int):
    done = i < 30
    return {
        "id": 399444000 + i, "run_id": RUN_ID, "run_url": f"https://api.github.com{REPO}/actions/runs/{RUN_ID}",
        "node_id": f"MDEyOldvcmtmbG93IEpvYj{i:08d}", "head_sha": "f83a356604ae3c5d03e1b46ef4d1ca77d64a90b0",
        "url": f"https://api.github.com{REPO}/actions/jobs/{399444000 + i}",
        "html_url": f"https://github.com/octo/bench/runs/{RUN_ID}/jobs/{399444000 + i}",
        "status": "completed" if done else "in_progress", "conclusion": "success" if done else None,
        "started_at": "2026-01-20T17:42:40Z", "completed_at": "2026-01-20T17:44:39Z" if done else None,
        "name": f"test (shard {i})", "steps": [step(n, done or n < 5) for n in range(1, 11)],
        "check_run_url": f"https://api.github.com{REPO}/check-runs/{399444000 + i}",
        "labels": ["ubuntu-latest"], "runner_id": 1, "runner_name": "runner", "workflow_name": "CI",
        "head_branch": "main",
    }


RUN = {
    "id": RUN_ID, "name": "CI", "node_id": "MDEyOldvcmtmbG93IFJ1bjI2OTI4OQ==", "head_branch": "main",
    "head_sha": "acb5820ced9479c074f688cc328bf03f341a511d", "path": ".github/workflows/ci.yml",
    "run_number": 562, "event": "push", "status": "in_progress", "conclusion": None, "workflow_id": 159038,
    "html_url": f"https://github.com/octo/bench/actions/runs/{RUN_ID}",
    "created_at": "2026-01-22T19:33:08Z", "updated_at": "2026-01-22T19:33:08Z",
    "actor": {"login": "octocat", "id": 1},
}
DOCS = {
    f"{REPO}/actions/runs/{RUN_ID}": (json.dumps(RUN).encode(), '"run-etag-1"'),
    f"{REPO}/actions/runs/{RUN_ID}/jobs": (json.dumps({"total_count": 50, "jobs": [job(i) for i in range(50)]}).encode(),
                                          '"jobs-etag-1"'),
}
WORKFLOW = "on: push\njobs:\n  lint:\n    runs-on: ubuntu-latest\n  test:\n    runs-on: ubuntu-latest\n" \
           "  deploy:\n    name: Deploy\n    needs: test\n"


def answer_get(req: Exchange):
    if req.path not in DOCS:
        return None
    body, etag = DOCS[req.path]
    if req.headers.get("If-None-Match") == etag:
        return Answer(304, b"", {"ETag": etag})
    return Answer(200, body, {"ETag": etag})


github = GithubStandin(get=answer_get)


def make_repo(work, env):
    repo = work / "repo"
    (repo / ".github" / "workflows").mkdir(parents=True)
    (repo / ".github" / "workflows" / "ci.yml").write_text(WORKFLOW)
    for args in (["init", "-q", "-b", "main"],
                 ["remote", "add", "origin", "https://github.com/octo/bench.git"]):
        subprocess.run(["git", *args], cwd=repo, env=env, check=True)
    return repo


def measure(port, token, args):
    mark = github.mark()
    elapsed, value, size = call_value(port, token, "get_workflow_run_detail", args)
    _, statuses, sent = github.since(mark)
    return elapsed, value, size, sent, statuses


def main():
    ap = bench_options(__doc__.split("\n")[0])
    ap.set_defaults(runs=15)
    opts = ap.parse_args()
    with github, Bench(opts, "github-actions") as bench:
        repo = make_repo(bench.work, bench.env)
        _, port, token = bench.serve()
        args = {"repoPath": str(repo), "runId": RUN_ID}
        first_time, first, size, first_bytes, first_statuses = measure(port, token, args)
        if first_statuses != [200, 200] or len(first["jobs"]) != 52:
            raise RuntimeError(f"first read: statuses {first_statuses}, {len(first['jobs'])} jobs")
        times, sent = [], []
        for _ in range(opts.runs):
            elapsed, value, _, poll_bytes, statuses = measure(port, token, args)
            if statuses != [304, 304] or value != first:
                raise RuntimeError(f"an unchanged poll got {statuses} or another answer")
            times.append(elapsed)
            sent.append(poll_bytes)
        t, b = statistics.median(times), statistics.median(sent)
        print(f"get_workflow_run_detail, 50 jobs of 10 steps + 2 planned (answer {size} bytes)")
        print(f"first read:      {first_time * 1000:.2f} ms, {first_bytes} bytes from GitHub (2 x 200)")
        print(f"unchanged poll:  median {t * 1000:.2f} ms, {b:.0f} bytes from GitHub (2 x 304) over {opts.runs} polls")
        print(f"poll / first: time {t / first_time:.3f}, bytes {b / first_bytes:.4f}")
        print(f"load: {os.getloadavg()}")


if __name__ == "__main__":
    main()
