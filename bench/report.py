#!/usr/bin/env python3
"""Runs backend_bench with JSON output and prints, per operation and backend, the ratio
backend time / git time (wall clock, median of the repetitions) against its target.

    bench/report.py                          # build/bench/bench/backend_bench, 3 repetitions
    bench/report.py --bench PATH --only '^blame/'
    bench/report.py --json results.json      # read an earlier run instead

Every row runs in its own process, stopped when it holds more than --max-rss-gib of memory
or runs longer than --timeout. Everything after "--" goes to the benchmark.
Fixtures: bench/make_fixtures.py; another fixture directory: KORVANE_BENCH_FIXTURES.
"""

import argparse
import json
import re
import subprocess
import sys
import tempfile
import time
from pathlib import Path

# Operation -> the highest acceptable ratio, or None to report only.
TARGETS = {
    "log_all/no-commit-graph": 1.5,
    "log_all/commit-graph": 1.5,
    "blame": 1.5,
}
BACKENDS = ("cli", "libgit2")


def rss_bytes(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1]) * 1024
    except OSError:
        pass
    return 0


def run_row(binary, name, repetitions, extra, max_rss, timeout):
    """One row in its own process, so a row that runs away (memory, time) is stopped and
    reported without losing the others. Returns the row's JSON records."""
    with tempfile.NamedTemporaryFile(prefix="backend_bench-", suffix=".json") as f:
        args = [str(binary), f"--benchmark_filter=^{name}$", f"--benchmark_out={f.name}",
                "--benchmark_out_format=json", f"--benchmark_repetitions={repetitions}", *extra]
        # The console table goes to stderr so that stdout holds only the report.
        proc = subprocess.Popen(args, stdout=sys.stderr)
        start = time.monotonic()
        stopped = None
        while proc.poll() is None:
            if rss_bytes(proc.pid) > max_rss:
                stopped = f"stopped: resident memory above {max_rss / 2**30:.0f} GiB"
            elif time.monotonic() - start > timeout:
                stopped = f"stopped: still running after {timeout:.0f} s"
            if stopped:
                proc.kill()
                proc.wait()
                break
            time.sleep(0.05)
        if stopped is None and proc.returncode != 0:
            stopped = f"benchmark process failed (exit status {proc.returncode})"
        if stopped is None:
            data = json.loads(Path(f.name).read_text())
            return data.get("context", {}), data.get("benchmarks", [])
    run_name = name.removesuffix("/real_time")
    print(f"{name}: {stopped}", file=sys.stderr)
    return {}, [{"name": name, "run_name": run_name, "run_type": "iteration",
                 "error_occurred": True, "error_message": stopped}]


def run_bench(binary, a):
    listed = subprocess.run([str(binary), "--benchmark_list_tests"], check=True,
                            stdout=subprocess.PIPE, text=True).stdout.split()
    names = [n for n in listed if not a.only or re.search(a.only, n)]
    context, benchmarks = {}, []
    for name in names:
        ctx, rows = run_row(binary, name, a.repetitions, a.extra, a.max_rss_gib * 2**30,
                            a.timeout)
        context = context or ctx
        benchmarks += rows
    data = {"context": context, "benchmarks": benchmarks}
    out = a.out or tempfile.mkstemp(prefix="backend_bench-", suffix=".json")[1]
    Path(out).write_text(json.dumps(data, indent=1))
    print(f"results: {out} (bench/report.py --json {out} prints this table again)",
          file=sys.stderr)
    return data


def collect(data):
    """(operation, row) -> {ms, label, error, items}, the median when repeated."""
    rows = {}
    for b in data.get("benchmarks", []):
        name = b.get("run_name") or b["name"]
        name = name.removesuffix("/real_time")
        op, _, who = name.rpartition("/")
        key = (op, who)
        entry = rows.setdefault(key, {"times": [], "label": "", "error": "", "items": None,
                                      "median": None})
        if b.get("error_occurred"):
            entry["error"] = b.get("error_message", "error")
            continue
        scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b.get("time_unit", "ns")]
        ms = b["real_time"] * scale
        if b.get("run_type") == "aggregate":
            if b.get("aggregate_name") == "median":
                entry["median"] = ms
            continue
        entry["times"].append(ms)
        entry["label"] = b.get("label", entry["label"])
        if "items" in b:
            entry["items"] = int(b["items"])
    for entry in rows.values():
        t = sorted(entry["times"])
        entry["ms"] = entry["median"] if entry["median"] is not None else (
            t[len(t) // 2] if t else None)
    return rows


def report(rows):
    header = (f"{'operation':26} {'target':>7} {'git ms':>9}   "
              + "   ".join(f"{b + ' ms':>11} {'ratio':>7} {'verdict':8}" for b in BACKENDS))
    print(header)
    print("-" * len(header))
    notes = []
    for op, target in TARGETS.items():
        if not any((op, who) in rows for who in ("git", *BACKENDS)):
            continue  # not run (--only)
        git = rows.get((op, "git"), {})
        git_ms = git.get("ms")
        cells = [f"{op:26}", f"{('≤%.1f×' % target) if target else 'report':>7}",
                 f"{git_ms:9.1f}" if git_ms else f"{'—':>9}"]
        if git.get("error"):
            notes.append(f"{op}/git: skipped: {git['error']}")
        parts = []
        for b in BACKENDS:
            r = rows.get((op, b), {})
            ms = r.get("ms")
            if r.get("error") or ms is None:
                parts.append(f"{'skipped':>11} {'—':>7} {'':8}")
                if r.get("error"):
                    notes.append(f"{op}/{b}: skipped: {r['error']}")
                continue
            ratio = ms / git_ms if git_ms else None
            if ratio is None:
                verdict = ""
            elif target is None:
                verdict = "report"
            else:
                verdict = "ok" if ratio <= target else "OVER"
            label = r.get("label", "")
            if label.startswith("DIFFERS"):
                verdict += "*"
                notes.append(f"{op}/{b}: {label} (ratio not comparable)")
            elif label and label != "matches git":
                notes.append(f"{op}/{b}: {label}")
            parts.append(f"{ms:11.1f} {(f'{ratio:6.2f}×') if ratio else '—':>7} {verdict:8}")
        print("   ".join([" ".join(cells), *parts]))
    if notes:
        print()
        for n in notes:
            print("  " + n)
    print("\nratio = backend wall time / git wall time for the same job (median of repetitions);"
          "\n* = the backend's records differ from git's, so the ratio compares different work.")


def main():
    root = Path(__file__).resolve().parent.parent
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--bench", default=str(root / "build/bench/bench/backend_bench"),
                    help="the backend_bench executable")
    ap.add_argument("--repetitions", type=int, default=3)
    ap.add_argument("--only", help="run only the rows whose name matches this regular expression")
    ap.add_argument("--max-rss-gib", type=float, default=4.0,
                    help="stop a row whose process holds more memory than this")
    ap.add_argument("--timeout", type=float, default=900.0, help="stop a row after this many s")
    ap.add_argument("--out", help="where the JSON results go (default: a temporary file)")
    ap.add_argument("--json", help="report an earlier --benchmark_out file instead of running")
    ap.add_argument("extra", nargs="*", help="arguments for the benchmark (after --)")
    a = ap.parse_args()
    if a.json:
        data = json.loads(Path(a.json).read_text())
    else:
        if not Path(a.bench).exists():
            sys.exit(f"{a.bench} not found: cmake --preset bench && "
                     "cmake --build --preset bench --target backend_bench")
        data = run_bench(a.bench, a)
    report(collect(data))


if __name__ == "__main__":
    main()
