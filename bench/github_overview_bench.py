#!/usr/bin/env python3
"""get_overview_stats against a loopback GitHub that answers every request after a delay. By hand only.

    bench/github_overview_bench.py                         # builds the release preset, 7 runs
    bench/github_overview_bench.py --no-build --latency-ms 300 --runs 9

A GitHub stand-in on 127.0.0.1 answers the overview's GraphQL query and its REST reads
(languages, rate limit, contributors, and the organisation's Actions and storage billing),
each after --latency-ms (default 200). `korvane --serve` (temporary HOME) gets it as
KORVANE_GITHUB_API_URL and a token through GITHUB_TOKEN. Each run times
POST /ipc/get_overview_stats {repoPath} from sending to the last byte of the answer, and, back
to back, curl sending one of the same GETs to the stand-in: the slowest single request.
Two repositories: one owned by a user (every request independent: GraphQL, languages, rate
limit and contributors in flight together) and one owned by an organisation (its two billing
reads can only start once the repository query said the owner is an organisation).
Prints the medians, the ratio of the overview to the slowest single request, and the most
requests the stand-in saw in flight at once. Target: at most 1.2x for the user's repository.
"""

import json
import os
import statistics
import subprocess
import time

from github_standin import TOKEN, Answer, Exchange, GithubStandin
from serve_bench import Bench, bench_options, call_value

TARGET_RATIO = 1.20


def repository(owner_type: str, name: str):
    return {
        "owner": {"__typename": owner_type}, "nameWithOwner": name, "description": "bench",
        "stargazerCount": 10, "forkCount": 2, "openIssues": {"totalCount": 3},
        "watchers": {"totalCount": 4}, "diskUsage": 1000, "defaultBranchRef": {"name": "main"},
        "primaryLanguage": {"name": "C++"}, "isArchived": False, "isPrivate": False,
        "createdAt": "2020-01-01T00:00:00Z", "pushedAt": "2026-01-01T00:00:00Z",
        "url": f"https://github.com/{name}", "openPrs": {"totalCount": 7},
        "hasVulnerabilityAlertsEnabled": True,
        "vulnerabilityAlerts": {"totalCount": 2, "nodes": [
            {"securityVulnerability": {"severity": "HIGH"}},
            {"securityVulnerability": {"severity": "LOW"}}]},
        "latestRelease": {"tagName": "v1.0.0", "name": "v1", "publishedAt": "2026-01-01T00:00:00Z",
                          "url": f"https://github.com/{name}/releases/v1.0.0",
                          "isPrerelease": False, "isDraft": False},
    }


REST = {
    "/rate_limit": {"resources": {"core": {"limit": 5000, "used": 1, "remaining": 4999, "reset": 1691591363}}},
    "languages": {"C++": 100000, "Python": 2000},
    "contributors": [{"login": f"dev{i}", "avatar_url": f"https://avatars/u/{i}", "contributions": 100 - i}
                     for i in range(10)],
    "actions": {"total_minutes_used": 305, "total_paid_minutes_used": 0, "included_minutes": 3000,
                "minutes_used_breakdown": {"UBUNTU": 205, "MACOS": 10, "WINDOWS": 90}},
    "shared-storage": {"days_left_in_billing_cycle": 20, "estimated_paid_storage_for_month": 15,
                       "estimated_storage_for_month": 40},
}


def answer_post(req: Exchange):
    if req.path != "/graphql":
        return None
    body = json.loads(req.body() or b"{}")
    owner = body.get("variables", {}).get("owner", "")
    name = f"{owner}/{body.get('variables', {}).get('name', '')}"
    kind = "Organization" if owner == "acme" else "User"
    return Answer(200, {"data": {"repository": repository(kind, name)}})


def answer_get(req: Exchange):
    key = req.path if req.path in REST else req.path.rsplit("/", 1)[-1]
    return Answer(200, REST[key]) if key in REST else None


github = GithubStandin(get=answer_get, post=answer_post)


def make_repo(work, env, name: str, origin: str):
    repo = work / name
    repo.mkdir()
    for args in (["init", "-q", "-b", "main"], ["remote", "add", "origin", origin]):
        subprocess.run(["git", *args], cwd=repo, env=env, check=True)
    return repo


def curl_once(url: str):
    start = time.perf_counter()
    subprocess.run(["curl", "-sS", "-o", "/dev/null",
                    "-H", f"Authorization: Bearer {TOKEN}",
                    "-H", "Accept: application/vnd.github+json",
                    "-H", "User-Agent: korvane",
                    "-H", "X-GitHub-Api-Version: 2022-11-28", url], check=True)
    return time.perf_counter() - start


def main():
    ap = bench_options(__doc__.split("\n")[0])
    ap.add_argument("--latency-ms", type=int, default=200)
    ap.set_defaults(runs=7)
    opts = ap.parse_args()
    github.latency = opts.latency_ms / 1000
    with github, Bench(opts, "github-overview") as bench:
        base = github.base
        repos = {
            "user": make_repo(bench.work, bench.env, "user", "https://github.com/octo/bench.git"),
            "organisation": make_repo(bench.work, bench.env, "org", "https://github.com/acme/bench.git"),
        }
        _, port, token = bench.serve()
        single = []
        for kind, repo in repos.items():
            args = {"repoPath": str(repo)}
            # The first call resolves the remote (remembered afterwards) and warms the pool.
            _, value, size = call_value(port, token, "get_overview_stats", args)
            if value["openPrCount"] != 7 or not value["topContributors"]:
                raise RuntimeError(f"the overview did not come from the stand-in: {value}")
            if (value["actionsBilling"] is None) != (kind == "user"):
                raise RuntimeError(f"billing of the {kind}'s repository: {value['actionsBilling']}")
            times, most, sent = [], [], []
            for _ in range(opts.runs):
                github.reset_most_in_flight()
                mark = github.mark()
                times.append(call_value(port, token, "get_overview_stats", args)[0])
                most.append(github.most_in_flight)
                sent.append(len(github.since(mark)[0]))
                single.append(curl_once(base + "/rate_limit"))
            s = statistics.median(single)
            k = statistics.median(times)
            target = f" (target <= {TARGET_RATIO})" if kind == "user" else \
                " (the billing reads wait for the repository query)"
            print(f"get_overview_stats, {kind}'s repository ({max(sent)} requests, answer {size} bytes): "
                  f"median {k * 1000:.1f} ms over {opts.runs} runs; at most {max(most)} in flight")
            print(f"  slowest single request (curl, {opts.latency_ms} ms latency): median {s * 1000:.1f} ms")
            print(f"  ratio {k / s:.2f}{target}")
        print(f"load: {os.getloadavg()}")


if __name__ == "__main__":
    main()
