"""What the command benchmarks share: the release build, a `korvane --serve` on a temporary
HOME, one timed IPC call, and a fixed git identity and dates for the fixtures."""

import argparse
import http.client
import json
import os
import re
import shutil
import subprocess
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
URL_LINE = re.compile(r"^Korvane is serving on http://127\.0\.0\.1:(\d+)/#token=([0-9a-f]{32,})$")
GIT_ENV = {
    "GIT_CONFIG_NOSYSTEM": "1",
    "GIT_AUTHOR_NAME": "Bench", "GIT_AUTHOR_EMAIL": "bench@example.com",
    "GIT_COMMITTER_NAME": "Bench", "GIT_COMMITTER_EMAIL": "bench@example.com",
    "GIT_AUTHOR_DATE": "1500000000 +0000", "GIT_COMMITTER_DATE": "1500000000 +0000",
}


def build():
    for cmd in (["cmake", "--preset", "release"],
                ["cmake", "--build", "--preset", "release", "--target", "korvane", "-j4"]):
        subprocess.run(cmd, cwd=ROOT, check=True, stdout=subprocess.DEVNULL)


def time_call(port: int, token: str, command: str, args: dict):
    """Seconds from request to the last byte of the answer, and the answer's bytes."""
    body = json.dumps(args).encode()
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=600)
    start = time.perf_counter()
    conn.request("POST", f"/ipc/{command}", body=body,
                 headers={"X-Korvane-Token": token, "Content-Type": "application/json"})
    resp = conn.getresponse()
    answer = resp.read()
    elapsed = time.perf_counter() - start
    conn.close()
    if resp.status != 200:
        raise RuntimeError(f"HTTP {resp.status}: {answer[:200]!r}")
    return elapsed, answer


def call_value(port: int, token: str, command: str, args: dict):
    """time_call for a command that must succeed: seconds, its value, and the answer's size."""
    elapsed, answer = time_call(port, token, command, args)
    reply = json.loads(answer)
    if not reply.get("ok"):
        raise RuntimeError(f"{command} failed: {reply.get('error')}")
    return elapsed, reply["value"], len(answer)


def start_server(korvane: Path, home: Path, out_path: Path):
    """The server process, its port and its token."""
    env = dict(os.environ, HOME=str(home), **GIT_ENV)
    out = open(out_path, "w")
    proc = subprocess.Popen([str(korvane), "--serve", "--port", "0"], env=env, stdout=out,
                            stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline:
        text = out_path.read_text()
        if "\n" in text:
            m = URL_LINE.match(text.splitlines()[0])
            if not m:
                proc.kill()
                raise RuntimeError(f"unexpected first line from the server: {text.splitlines()[0]}")
            return proc, int(m.group(1)), m.group(2)
        if proc.poll() is not None:
            raise RuntimeError("korvane --serve exited before printing its URL")
        time.sleep(0.05)
    proc.kill()
    raise RuntimeError("korvane --serve did not print its URL")


# Memory figures of a running process, in KiB (VmRSS, VmHWM).
def kib(pid: int, key: str) -> int:
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    raise RuntimeError(f"no {key} for {pid}")


def reset_peak(pid: int) -> bool:
    try:
        with open(f"/proc/{pid}/clear_refs", "w") as f:
            f.write("5")
        return True
    except OSError:
        return False


def stop(proc):
    proc.terminate()
    try:
        proc.wait(timeout=10)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


def bench_options(description: str) -> argparse.ArgumentParser:
    """The options every command benchmark takes; a script adds its own."""
    ap = argparse.ArgumentParser(description=description)
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--no-build", action="store_true")
    ap.add_argument("--korvane", type=Path, default=ROOT / "build/release/shell/korvane")
    return ap


class Bench:
    """One benchmark run: the release build (unless --no-build), a temporary work folder with
    its own HOME, the git environment for fixtures, and the servers it starts — all stopped and
    removed on leaving, the folder kept when asked."""

    def __init__(self, opts, prefix: str, keep: bool = False):
        self.opts = opts
        self.prefix = prefix
        self.keep = keep
        self.servers = []

    def __enter__(self):
        if not self.opts.no_build:
            build()
        self.work = Path(tempfile.mkdtemp(prefix=f"korvane-{self.prefix}-bench."))
        self.home = self.work / "home"
        self.home.mkdir()
        self.env = dict(os.environ, HOME=str(self.home), **GIT_ENV)
        return self

    def serve(self, binary: Path | None = None):
        """Starts `korvane --serve` (the --korvane build unless another is named): the process,
        its port and its token."""
        out = self.work / f"server{len(self.servers)}.out"
        server = start_server(binary or self.opts.korvane, self.home, out)
        self.servers.append(server[0])
        return server

    def __exit__(self, *exc):
        for proc in self.servers:
            stop(proc)
        if self.keep:
            print(f"kept: {self.work}")
        else:
            shutil.rmtree(self.work, ignore_errors=True)
        return False
