#!/usr/bin/env python3
"""clone_repository through browser mode's IPC against plain `git clone --progress`, both
cloning the clonesrc fixture (about 100k objects) through a file:// URL, run back to back.
Also counts the "clone-progress" events that reach the page (the /events stream) and their
rate, next to the progress redraws git itself printed.

    bench/clone_bench.py [--runs 5] [--no-build] [--fixtures DIR]
"""

import http.client
import json
import shutil
import statistics
import subprocess
import sys
import threading
import time
from pathlib import Path

from serve_bench import ROOT, Bench, bench_options, call_value

FIXTURES = Path("/tmp/korvane-bench")


class EventCounter:
    """Reads the /events stream on a thread and keeps the arrival time of each clone-progress
    event."""

    def __init__(self, port: int, token: str):
        self.times = []
        self.lock = threading.Lock()
        self.conn = http.client.HTTPConnection("127.0.0.1", port, timeout=600)
        self.conn.request("GET", f"/events?token={token}")
        self.resp = self.conn.getresponse()
        if self.resp.status != 200:
            raise RuntimeError(f"/events answered {self.resp.status}")
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        try:
            for raw in self.resp:
                line = raw.decode(errors="replace").strip()
                if line.startswith("data: ") and '"clone-progress"' in line:
                    with self.lock:
                        self.times.append(time.perf_counter())
        except Exception:  # the stream closes with the server
            pass

    def take(self):
        with self.lock:
            out, self.times = self.times, []
        return out


def progress_redraws(stderr: bytes) -> int:
    return sum(1 for piece in stderr.replace(b"\r\n", b"\n").replace(b"\r", b"\n").split(b"\n")
               if piece.strip() and not piece.startswith(b"remote:"))


def main():
    ap = bench_options(__doc__.split("\n")[0])
    ap.add_argument("--fixtures", type=Path, default=FIXTURES)
    opts = ap.parse_args()
    subprocess.run([sys.executable, str(ROOT / "bench/make_fixtures.py"), str(opts.fixtures),
                    "--only", "clonesrc"], check=True)
    url = f"file://{(opts.fixtures / 'clonesrc').resolve()}"

    with Bench(opts, "clone") as bench:
        _, port, token = bench.serve()
        events = EventCounter(port, token)
        ours, theirs, counts, rates, redraws = [], [], [], [], []
        for run in range(opts.runs):
            for who in ("git", "korvane") if run % 2 == 0 else ("korvane", "git"):
                dest = bench.work / f"{who}-{run}"
                if who == "git":
                    start = time.perf_counter()
                    done = subprocess.run(["git", "clone", "--progress", "--", url, str(dest)],
                                          env=bench.env, stdout=subprocess.DEVNULL,
                                          stderr=subprocess.PIPE, check=True)
                    theirs.append(time.perf_counter() - start)
                    redraws.append(progress_redraws(done.stderr))
                else:
                    events.take()
                    elapsed, value, _ = call_value(port, token, "clone_repository",
                                                   {"url": url, "destination": str(dest),
                                                    "shallow": False})
                    time.sleep(0.2)  # events still in flight to the stream
                    got = events.take()
                    ours.append(elapsed)
                    counts.append(len(got))
                    rates.append(len(got) / elapsed)
                    if value != str(dest.resolve()):
                        raise RuntimeError(f"clone answered {value!r}")
                shutil.rmtree(dest)

    med_ours, med_git = statistics.median(ours), statistics.median(theirs)
    print(f"clone of {url} ({opts.runs} runs each, alternating)")
    print(f"  git clone --progress     median {med_git:7.3f} s  "
          f"({statistics.median(redraws):.0f} progress redraws)")
    print(f"  clone_repository (IPC)   median {med_ours:7.3f} s")
    print(f"  ratio                    {med_ours / med_git:7.3f}x")
    print(f"  clone-progress events    median {statistics.median(counts):.0f} per clone, "
          f"{statistics.median(rates):.1f} per second (max {max(rates):.1f})")


if __name__ == "__main__":
    main()
