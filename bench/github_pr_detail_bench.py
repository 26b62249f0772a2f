#!/usr/bin/env python3
"""get_pr_detail and get_pr_with_ci of one busy pull request against a loopback GitHub. By hand only.

    bench/github_pr_detail_bench.py                          # builds the release preset, 9 runs
    bench/github_pr_detail_bench.py --no-build --korvane build/release/shell/korvane --runs 15

A GitHub stand-in on 127.0.0.1 answers POST /graphql with one pull request in GitHub's
GraphQL shape: 100 conversation comments, 30 reviews of 5 line comments each, 10 closing
issues and 40 check runs in the last commit's rollup (state SUCCESS, so no Actions lookups).
`korvane --serve` (temporary HOME) gets it as KORVANE_GITHUB_API_URL and a token through
GITHUB_TOKEN, for a repository whose origin is a GitHub URL. Each run times
POST /ipc/get_pr_detail {repoPath, prNumber, headRef} from sending to the last byte of the
answer and, back to back, curl sending the same GraphQL request to the stand-in; then the
same for get_pr_with_ci. Prints the medians per call, their ratio to curl, and checks that
every call cost exactly one GraphQL request and no REST request.
"""

import json
import os
import statistics
import subprocess
import time

from github_standin import TOKEN, Answer, Exchange, GithubStandin
from serve_bench import Bench, bench_options, call_value

NUMBER = 4242


def user(i):
    return {"login": f"dev{i % 9}", "avatarUrl": f"https://avatars/u/{i % 9}"}


def pull_request():
    text = "A reviewer's remark about this line and what to do instead. " * 4
    return {
        "number": NUMBER, "title": "Make the detail pane fast", "body": "Description. " * 200,
        "state": "OPEN", "isDraft": False, "headRefName": "topic/detail", "baseRefName": "main",
        "url": f"https://github.com/octo/bench/pull/{NUMBER}", "createdAt": "2026-01-02T03:04:05Z",
        "updatedAt": "2026-02-03T04:05:06Z", "additions": 1200, "deletions": 300, "changedFiles": 40,
        "mergedAt": None, "closedAt": None, "mergeable": "MERGEABLE", "reviewDecision": "APPROVED",
        "author": {"login": "dev1"}, "autoMergeRequest": None,
        "labels": {"nodes": [{"name": f"label-{k}", "color": "0e8a16"} for k in range(5)]},
        "comments": {"totalCount": 100, "nodes": [
            {"databaseId": 10_000 + i, "author": {"login": f"dev{i % 9}"}, "body": text,
             "createdAt": "2026-01-03T00:00:00Z", "updatedAt": "2026-01-03T00:00:00Z",
             "url": f"https://github.com/octo/bench/pull/{NUMBER}#issuecomment-{i}"} for i in range(100)]},
        "assignees": {"nodes": [user(i) for i in range(3)]},
        "reviewRequests": {"nodes": [{"requestedReviewer": user(i)} for i in range(3)]},
        "milestone": {"number": 3, "title": "Q1"},
        "closingIssuesReferences": {"nodes": [
            {"number": 100 + i, "title": f"Issue {i}", "state": "OPEN", "url": f"https://github.com/octo/bench/issues/{100 + i}",
             "createdAt": "2026-01-01T00:00:00Z", "updatedAt": "2026-01-02T00:00:00Z", "closedAt": None,
             "author": user(i), "assignees": {"nodes": [user(i + 1)]},
             "labels": {"nodes": [{"name": "bug", "color": "d73a4a", "description": "Something is wrong"}]},
             "milestone": {"number": 3, "title": "Q1", "state": "OPEN", "dueOn": None, "openIssues": 4, "closedIssues": 2},
             "comments": {"totalCount": i}} for i in range(10)]},
        "reviews": {"nodes": [
            {"databaseId": 20_000 + r, "author": {"login": f"dev{r % 9}"}, "state": "COMMENTED", "body": text,
             "submittedAt": "2026-01-04T00:00:00Z", "url": f"https://github.com/octo/bench/pull/{NUMBER}#review-{r}",
             "comments": {"nodes": [
                 {"databaseId": 30_000 + r * 10 + c, "author": {"login": f"dev{r % 9}"}, "body": text,
                  "path": f"src/file_{c}.cpp", "diffHunk": "@@ -1,4 +1,5 @@\n-old\n+new\n context", "originalLine": 3 + c,
                  "createdAt": "2026-01-04T00:00:00Z", "updatedAt": "2026-01-04T00:00:00Z",
                  "url": f"https://github.com/octo/bench/pull/{NUMBER}#discussion_r{r}{c}"} for c in range(5)]}}
            for r in range(30)]},
        "commits": {"nodes": [{"commit": {"statusCheckRollup": {"state": "SUCCESS", "contexts": {"nodes": [
            {"databaseId": 40_000 + k, "name": f"build ({k})", "status": "COMPLETED", "conclusion": "SUCCESS",
             "detailsUrl": f"https://github.com/octo/bench/runs/{k}", "startedAt": "2026-01-05T00:00:00Z",
             "completedAt": f"2026-01-05T00:{k:02d}:00Z"} for k in range(40)]}}}}]},
    }


ANSWER = json.dumps({"data": {"repository": {"pullRequest": pull_request()}}}).encode()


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


def measure(bench, port, token, command, args, base, runs):
    _, value, size = call_value(port, token, command, args)
    body_path = bench.work / f"{command}-graphql-body.json"
    body_path.write_bytes(last_body)
    curl_once(base + "/graphql", body_path)
    ours, raw = [], []
    for _ in range(runs):
        mark = github.mark()
        ours.append(call_value(port, token, command, args)[0])
        if cost_of(mark) != (1, 0):
            raise RuntimeError(f"one {command} call cost {cost_of(mark)} (GraphQL, REST) requests")
        raw.append(curl_once(base + "/graphql", body_path))
    k, c = statistics.median(ours), statistics.median(raw)
    print(f"{command}: answer {size} bytes, median {k * 1000:.2f} ms per call over {runs} runs; "
          f"curl, the same GraphQL request: {c * 1000:.2f} ms; ratio {k / c:.3f}; "
          f"one GraphQL request and no REST request per call")
    return value


def main():
    ap = bench_options(__doc__.split("\n")[0])
    ap.set_defaults(runs=9)
    opts = ap.parse_args()
    with github, Bench(opts, "github-pr-detail") as bench:
        base = github.base
        repo = make_repo(bench.work, bench.env)
        _, port, token = bench.serve()
        args = {"repoPath": str(repo), "prNumber": NUMBER, "headRef": "topic/detail"}
        detail = measure(bench, port, token, "get_pr_detail", args, base, opts.runs)
        if len(detail["reviewComments"]) != 150 or len(detail["ci"]["checkRuns"]) != 40:
            raise RuntimeError("the detail did not come from the GraphQL answer")
        measure(bench, port, token, "get_pr_with_ci", args, base, opts.runs)
        print(f"load: {os.getloadavg()}")


if __name__ == "__main__":
    main()
