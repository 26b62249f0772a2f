#!/usr/bin/env python3
"""upload_release_asset of a 2 GB file to a loopback receiver. By hand only.

    bench/github_asset_upload_bench.py                       # builds the release preset, 3 runs
    bench/github_asset_upload_bench.py --no-build --runs 5 --size-mib 512

A receiver on 127.0.0.1 stands in for GitHub's uploads host (korvane sends uploads to the
API base when KORVANE_GITHUB_API_URL is set): it reads each body in 1 MiB chunks, drops it,
and answers 201 with an asset object carrying the byte count. `korvane --serve` (temporary
HOME) gets the receiver as KORVANE_GITHUB_API_URL and a token through GITHUB_TOKEN, for a
repository whose origin is a GitHub URL. Each run times POST /ipc/upload_release_asset
{repoPath, releaseId, filePath} from sending to the last byte of the answer, with the peak
resident memory of the korvane process during the call (VmHWM after resetting it; sampled
VmRSS where the kernel refuses the reset), and, back to back, `curl --upload-file` (streamed, sent as POST) of
the same file to the same receiver. Prints the medians, their ratio and the largest peak.
Target: korvane's peak RSS under 100 MB (the file is streamed, never held in memory).
"""

import json
import os
import statistics
import subprocess
import threading
import time

from github_standin import TOKEN, Answer, Exchange, GithubStandin
from serve_bench import Bench, bench_options, kib, reset_peak, time_call

PEAK_LIMIT_MB = 100
CHUNK = 1 << 20


received = []


def answer_post(req: Exchange):
    left = req.length
    got = 0
    while left > 0:
        chunk = req.rfile.read(min(CHUNK, left))
        if not chunk:
            break
        got += len(chunk)
        left -= len(chunk)
    received.append(got)
    return Answer(201, {"id": len(received), "name": "bench.bin", "size": got})


github = GithubStandin(post=answer_post)


def make_repo(work, env):
    repo = work / "repo"
    repo.mkdir()
    for args in (["init", "-q", "-b", "main"],
                 ["remote", "add", "origin", "https://github.com/octo/bench.git"]):
        subprocess.run(["git", *args], cwd=repo, env=env, check=True)
    return repo


def make_file(path, size: int):
    # Real bytes, not a sparse file: both sides must read them from the page cache or disk.
    block = os.urandom(CHUNK)
    with open(path, "wb") as f:
        for _ in range(size // CHUNK):
            f.write(block)
        f.write(block[: size % CHUNK])


def curl_once(url: str, path):
    start = time.perf_counter()
    subprocess.run(["curl", "-sS", "-o", "/dev/null", "-X", "POST",
                    "-H", f"Authorization: Bearer {TOKEN}",
                    "-H", "Accept: application/vnd.github+json",
                    "-H", "User-Agent: korvane",
                    "-H", "X-GitHub-Api-Version: 2022-11-28",
                    "-H", "Content-Type: application/octet-stream",
                    "-H", "Expect:",
                    # Streamed from the file, as the client does: --data-binary would read it
                    # whole first, which curl refuses beyond 2 GB.
                    "--upload-file", str(path), url], check=True)
    return time.perf_counter() - start


def timed_upload(pid: int, port: int, token: str, args: dict):
    """Seconds, the answer, and the peak RSS of `pid` in KiB during the call."""
    exact = reset_peak(pid)
    sampled = [kib(pid, "VmRSS")]
    done = threading.Event()

    def sample():
        while not done.is_set():
            try:
                sampled.append(kib(pid, "VmRSS"))
            except (OSError, RuntimeError):
                return
            time.sleep(0.01)

    sampler = threading.Thread(target=sample, daemon=True)
    sampler.start()
    try:
        elapsed, answer = time_call(port, token, "upload_release_asset", args)
    finally:
        done.set()
        sampler.join()
    peak = max(kib(pid, "VmHWM"), max(sampled)) if exact else max(sampled)
    reply = json.loads(answer)
    if not reply.get("ok"):
        raise RuntimeError(f"upload_release_asset failed: {reply.get('error')}")
    return elapsed, reply["value"], peak


def main():
    ap = bench_options(__doc__.split("\n")[0])
    ap.add_argument("--size-mib", type=int, default=2048)
    ap.set_defaults(runs=3)
    opts = ap.parse_args()
    size = opts.size_mib << 20
    with github, Bench(opts, "asset-upload") as bench:
        base = github.base
        repo = make_repo(bench.work, bench.env)
        path = bench.work / "bench.bin"
        make_file(path, size)
        proc, port, token = bench.serve()
        args = {"repoPath": str(repo), "releaseId": 1, "filePath": str(path)}
        url = f"{base}/repos/octo/bench/releases/1/assets?name=bench.bin"
        ours, raw, peaks = [], [], []
        for _ in range(opts.runs):
            elapsed, value, peak = timed_upload(proc.pid, port, token, args)
            if value.get("size") != size or received[-1] != size:
                raise RuntimeError(f"the receiver got {received[-1]} of {size} bytes")
            ours.append(elapsed)
            peaks.append(peak)
            raw.append(curl_once(url, path))
        k, c = statistics.median(ours), statistics.median(raw)
        peak_mb = max(peaks) / 1024
        print(f"upload_release_asset, {opts.size_mib} MiB: median {k:.2f} s over {opts.runs} runs "
              f"({size / k / 2**20:.0f} MiB/s)")
        print(f"curl --upload-file (POST), the same file: median {c:.2f} s")
        print(f"ratio {k / c:.3f}")
        print(f"korvane peak RSS during the upload: {peak_mb:.1f} MB (limit {PEAK_LIMIT_MB} MB) "
              f"{'ok' if peak_mb < PEAK_LIMIT_MB else 'OVER'}")
        print(f"load: {os.getloadavg()}")


if __name__ == "__main__":
    main()
