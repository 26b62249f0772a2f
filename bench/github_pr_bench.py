#!/usr/bin/env python3
"""list_prs_with_ci for 50 pull requests against a loopback GitHub. By hand only.

    bench/github_pr_bench.py                          # builds the release preset, 9 runs
    bench/github_pr_bench.py --no-build --korvane build/rel-revert/shell/korvane --runs 15

A GitHub stand-in on 127.0.0.1 answers POST /graphql with 50 pull requests in GitHub's
GraphQL shape (labels, assignees, review requests, milestones and the status-check rollup of
each head); `korvane --serve` (temporary HOME) gets it as KORVANE_GITHUB_API_URL and a token
through GITHUB_TOKEN, for a repository whose origin is a GitHub URL. Each run times
POST /ipc/list_prs_with_ci {repoPath} from sending to the last byte of the answer, and, back
to back, curl sending the same GraphQL request (the body korvane sent, captured by the
stand-in) to the stand-in. Prints both medians, their ratio, and how many GraphQL and REST
requests one call cost (must be exactly one GraphQL request and no REST request).
Target: korvane at most 10% over curl.
"""

import json
import os
import statistics
import subprocess
import time

from github_standin import TOKEN, Answer, Exchange, GithubStandin
from serve_bench import Bench, bench_options, call_value

TARGET_RATIO = 1.10
ROLLUPS = ["SUCCESS", "FAILURE", "PENDING", "ERROR", "EXPECTED", None]


def pr_node(i: int):
    state = "OPEN" if i % 5 else ("MERGED" if i % 10 else "CLOSED")
    rollup = ROLLUPS[i % len(ROLLUPS)]
    return {
        "number": 1000 - i, "title": f"Change number {i}: make things faster and safer",
        "body": ("A longer description of the change. " * 20) + str(i),
        "state": state, "isDraft": i % 7 == 0, "headRefName": f"topic/change-{i}",
        "baseRefName": "main", "url": f"https://github.com/octo/bench/pull/{1000 - i}",
        "createdAt": "2026-01-02T03:04:05Z", "updatedAt": f"2026-02-{1 + i % 28:02d}T10:00:00Z",
        "additions": 10 * i, "deletions": 3 * i, "changedFiles": 1 + i % 9,
        "mergedAt": "2026-02-03T00:00:00Z" if state == "MERGED" else None,
        "closedAt": None if state == "OPEN" else "2026-02-03T00:00:00Z",
        "reviewDecision": "REVIEW_REQUIRED", "author": {"login": f"dev{i % 7}"},
        "autoMergeRequest": {"mergeMethod": "SQUASH", "enabledBy": {"login": "dev1"}} if i % 4 == 0 else None,
        "labels": {"nodes": [{"name": f"label-{k}", "color": "0e8a16"} for k in range(i % 4)]},
        "comments": {"totalCount": i % 12},
        "assignees": {"nodes": [{"login": f"dev{i % 3}", "avatarUrl": f"https://avatars/u/{i % 3}"}]},
        "reviewRequests": {"nodes": [{"requestedReviewer": {"login": "dev5", "avatarUrl": "https://avatars/u/5"}},
                                     {"requestedReviewer": {}}]},
        "milestone": {"number": 3, "title": "Q1"} if i % 3 == 0 else None,
        "headRef": None if rollup is None else
        {"target": {"statusCheckRollup": {"state": rollup}}},
    }


ANSWER = json.dumps({"data": {"repository": {"pullRequests": {"nodes": [pr_node(i) for i in range(50)]}}}}).encode()


last_body = b""


def answer_post(req: Exchange):
    global last_body
    if req.path != "/graphql":
        return None
    last_body = req.body()
    return Answer(200, ANSWER)


github = GithubStandin(post=answer_post)


def cost_of(mark):
    """GraphQL requests and REST requests since `mark`."""
    requests = github.since(mark)[0]
    graphql = sum(1 for method, target in requests if method == "POST" and target == "/graphql")
    return graphql, len(requests) - graphql


def make_repo(work, env):
    repo = work / "repo"
    repo.mkdir()
    for args in (["init", "-q", "-b", "main"],
                 ["remote", "add", "origin", "https://github.com/octo/bench.git"]):
        subprocess.run(["git", *args], cwd=repo, env=env, check=True)
    return repo


def curl_once(url: str, body_path):
    start = time.perf_counter()
    subprocess.run(["curl", "-sS", "-o", "/dev/null", "-X", "POST",
                    "-H", f"Authorization: Bearer {TOKEN}",
                    "-H", "Accept: application/vnd.github+json",
                    "-H", "User-Agent: korvane",
                    "-H", "X-GitHub-Api-Version: 2022-11-28",
                    "-H", "Content-Type: application/json",
                    "--data-binary", f"@{body_path}", url], check=True)
    return time.perf_counter() - start


def main():
    ap = bench_options(__doc__.split("\n")[0])
    ap.set_defaults(runs=9)
    opts = ap.parse_args()
    with github, Bench(opts, "github-pr") as bench:
        base = github.base
        repo = make_repo(bench.work, bench.env)
        _, port, token = bench.serve()
        args = {"repoPath": str(repo)}
        # The first call resolves the remote (remembered afterwards) and warms the pool.
        _, value, size = call_value(port, token, "list_prs_with_ci", args)
        if len(value["prs"]) != 50 or not value["ciSummaries"]:
            raise RuntimeError("the list with CI did not come from the GraphQL answer")
        body_path = bench.work / "graphql-body.json"
        body_path.write_bytes(last_body)
        curl_once(base + "/graphql", body_path)
        ours, raw = [], []
        for _ in range(opts.runs):
            mark = github.mark()
            ours.append(call_value(port, token, "list_prs_with_ci", args)[0])
            if cost_of(mark) != (1, 0):
                raise RuntimeError(f"one call cost {cost_of(mark)} (GraphQL, REST) requests")
            raw.append(curl_once(base + "/graphql", body_path))
        k, c = statistics.median(ours), statistics.median(raw)
        print(f"list_prs_with_ci, 50 pull requests ({len(value['ciSummaries'])} CI summaries, "
              f"answer {size} bytes): median {k * 1000:.2f} ms over {opts.runs} runs")
        print(f"curl, the same GraphQL request:  median {c * 1000:.2f} ms")
        print(f"ratio {k / c:.3f} (target <= {TARGET_RATIO}); one GraphQL request per call, no REST request")
        print(f"load: {os.getloadavg()}")


if __name__ == "__main__":
    main()
