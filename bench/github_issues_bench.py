#!/usr/bin/env python3
"""Opening the issues view over 1,000 issues with its two counts, against a loopback GitHub. By hand only.

    bench/github_issues_bench.py                          # builds the release preset, 9 runs
    bench/github_issues_bench.py --no-build --korvane build/release/shell/korvane --runs 15

A GitHub stand-in on 127.0.0.1 serves the open issues of a repository as GitHub does: pages
of 100 at /repos/{owner}/{repo}/issues with rel="next" Link headers (1,000 issues and 60 pull
requests mixed in, each element GitHub's published issue example renumbered), and
/search/issues with a total_count. `korvane --serve` (temporary HOME) gets it as
KORVANE_GITHUB_API_URL and a token through GITHUB_TOKEN, for a repository whose origin is a
GitHub URL. Each run times, through the IPC layer, what the view asks for when it opens:
list_issues {state: open} and the two counts, count_issues {state: open} and {state: closed},
each from sending to the last byte of its answer, summed. Back to back, curl (one process,
one kept-alive connection) fetches the same requests korvane sent, captured by the stand-in.
Prints both medians, the parse-and-map overhead ((korvane - curl) / curl, curl's time being
the sum of its transfers as it reports them, without its own start) and how many
requests one opening cost: the list's pages plus exactly one request per count.
Target: overhead under 15%.
"""

import json
import os
import statistics
import subprocess
import time
from pathlib import Path

from github_standin import TOKEN, Answer, Exchange, GithubStandin
from serve_bench import Bench, bench_options, call_value

TARGET_OVERHEAD = 0.15
ISSUES = 1000
PULLS = 60
PER_PAGE = 100
CLOSED = 4321
EXAMPLES = Path(__file__).resolve().parent.parent / "ui/node_modules/@octokit/openapi/generated/api.github.com.json"


def items():
    template = json.loads(EXAMPLES.read_text())["components"]["examples"]["issue"]["value"]
    out = []
    total = ISSUES + PULLS
    pulls = set(list(range(7, total, total // PULLS))[:PULLS])
    for i in range(total):
        item = json.loads(json.dumps(template))
        item["number"] = 5000 - i
        item["id"] = 10_000 + i
        item["title"] = f"Issue {i}: the view must stay fast with many issues"
        item["body"] = ("A longer description of the problem. " * 15) + str(i)
        if i not in pulls:
            item.pop("pull_request", None)
        out.append(item)
    return out


ITEMS = items()
PAGES = [json.dumps(ITEMS[k:k + PER_PAGE]).encode() for k in range(0, len(ITEMS), PER_PAGE)]


def answer_get(req: Exchange):
    if req.path == "/search/issues":
        total = ISSUES if "state%3Aopen" in req.query else CLOSED
        return Answer(200, {"total_count": total, "incomplete_results": False, "items": []})
    if req.path in ("/repos/octo/bench/issues", "/repositories/1/issues"):
        page = int(req.param("page", "1"))
        headers = {}
        if page < len(PAGES):
            nxt = f"{github.base}/repositories/1/issues?per_page=100&state=open&page={page + 1}"
            last = f"{github.base}/repositories/1/issues?per_page=100&state=open&page={len(PAGES)}"
            headers["Link"] = f'<{nxt}>; rel="next", <{last}>; rel="last"'
        return Answer(200, PAGES[page - 1], headers)
    return None


github = GithubStandin(get=answer_get)


def cost_of(requests):
    """Pages, searches and anything else among the requests of one opening."""
    counts = {"pages": 0, "search": 0, "other": 0}
    for _, target in requests:
        path = target.partition("?")[0]
        if path == "/search/issues":
            counts["search"] += 1
        elif path in ("/repos/octo/bench/issues", "/repositories/1/issues"):
            counts["pages"] += 1
        else:
            counts["other"] += 1
    return counts


def make_repo(work, env):
    repo = work / "repo"
    repo.mkdir()
    for args in (["init", "-q", "-b", "main"],
                 ["remote", "add", "origin", "https://github.com/octo/bench.git"]):
        subprocess.run(["git", *args], cwd=repo, env=env, check=True)
    return repo


def open_view(port, token, repo):
    """The three calls of the view, one after the other: seconds, the list and the counts."""
    # Each call's own time, sending to last byte: this script's decoding of the answers is no
    # part of what the view waits for.
    t1, listed, _ = call_value(port, token, "list_issues", {"repoPath": str(repo), "state": "open"})
    t2, open_count, _ = call_value(port, token, "count_issues", {"repoPath": str(repo), "state": "open"})
    t3, closed_count, _ = call_value(port, token, "count_issues", {"repoPath": str(repo), "state": "closed"})
    return t1 + t2 + t3, listed, open_count, closed_count


def curl_once(base: str, targets):
    args = ["curl", "-sS", "--fail",
            "-H", f"Authorization: Bearer {TOKEN}",
            "-H", "Accept: application/vnd.github+json",
            "-H", "User-Agent: korvane",
            "-H", "X-GitHub-Api-Version: 2022-11-28"]
    for t in targets:
        args += ["-o", "/dev/null", "-w", "%{time_total}\\n", base + t]
    start = time.perf_counter()
    out = subprocess.run(args, check=True, capture_output=True, text=True).stdout
    wall = time.perf_counter() - start
    # curl's own time for each transfer, summed: the network time without its process start.
    transfers = sum(float(line) for line in out.split())
    return wall, transfers


def main():
    ap = bench_options(__doc__.split("\n")[0])
    ap.set_defaults(runs=9)
    opts = ap.parse_args()
    with github, Bench(opts, "github-issues") as bench:
        base = github.base
        repo = make_repo(bench.work, bench.env)
        _, port, token = bench.serve()
        # The first opening resolves the remote (remembered afterwards) and warms the pool.
        mark = github.mark()
        _, listed, open_count, closed_count = open_view(port, token, repo)
        if len(listed) != ISSUES or open_count != ISSUES or closed_count != CLOSED:
            raise RuntimeError(f"got {len(listed)} issues, counts {open_count}/{closed_count}")
        targets = [target for _, target in github.since(mark)[0]]
        curl_once(base, targets)
        ours, raw, transfers = [], [], []
        for _ in range(opts.runs):
            mark = github.mark()
            ours.append(open_view(port, token, repo)[0])
            cost = cost_of(github.since(mark)[0])
            if cost != {"pages": len(PAGES), "search": 2, "other": 0}:
                raise RuntimeError(f"one opening cost {cost}")
            wall, net = curl_once(base, targets)
            raw.append(wall)
            transfers.append(net)
        k, w, c = statistics.median(ours), statistics.median(raw), statistics.median(transfers)
        print(f"issues view: list_issues ({ISSUES} issues, {PULLS} pull requests left out, "
              f"{len(PAGES)} pages) + 2 x count_issues: median {k * 1000:.2f} ms over {opts.runs} runs")
        print(f"curl, the same {len(targets)} requests on one connection: median {c * 1000:.2f} ms "
              f"in its transfers ({w * 1000:.2f} ms with its process start)")
        print(f"overhead over the transfers {(k - c) / c * 100:.1f}% (target < {TARGET_OVERHEAD * 100:.0f}%); "
              f"{len(PAGES)} page requests and one search request per count")
        print(f"load: {os.getloadavg()}")


if __name__ == "__main__":
    main()
