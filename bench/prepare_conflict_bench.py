#!/usr/bin/env python3
"""prepare_conflict_file over browser mode on a 20,000-line file with 500 conflicts. By hand only.

    bench/prepare_conflict_bench.py                       # builds the release preset, 5 runs
    bench/prepare_conflict_bench.py --runs 9 --conflicts 1000
    bench/prepare_conflict_bench.py --no-build --korvane build/rel-cai/shell/korvane

Generates the fixture in the benchmark's temporary folder: a file of --lines lines whose
--conflicts evenly spaced blocks of three lines both branches change differently (a mix of
renamed words, changed whitespace, import lines and additions on both sides, so every kind
of analysis runs), then `git merge` (diff3 markers) stops on them. Times POST /ipc/prepare_conflict_file
{repoPath, file} to `korvane --serve --port 0` (temporary HOME), from sending the request to
the last byte of the answer, and prints the best and the median with the load average.
Targets: a median of at most 100 ms, and an answer of at most 1.5 times the three index
stages' sizes together.

For comparison, git doing the nearest same jobs (each a process of its own): `git merge-file
-p --diff3` writing the conflicted text from the three stages, and `git diff` of the file in
the stopped merge. Then the page's side in Node (bench/conflict_decode.mjs): parsing the
answer and rebuilding the editor's shape from it (ui/src/views/merge/model/load.ts).
"""

import json
import os
import statistics
import subprocess
import sys
import time

from serve_bench import ROOT, Bench, bench_options, time_call

TARGET_S = 0.100
TARGET_SIZE = 1.5  # times the three stages together
FILE = "src/big.ts"


def make_fixture(work, env, lines: int, conflicts: int):
    repo = work / "repo"
    repo.mkdir()

    def git(*args):
        subprocess.run(["git", *args], cwd=repo, env=env, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    base = [f"export const value{i} = compute({i}, 'label {i}');" for i in range(lines)]
    step = lines // conflicts

    def side(which: str):
        text = list(base)
        for n in range(conflicts):
            at = n * step + step // 2
            kind = n % 4
            for k in range(3):
                line = base[at + k]
                if kind == 0:  # a changed word on each side: word diff
                    text[at + k] = line.replace("compute", f"compute_{which}")
                elif kind == 1:  # whitespace only on one side, a word on the other
                    text[at + k] = (("  " + line) if which == "ours"
                                    else line.replace("label", "tag"))
                elif kind == 2:  # import lines
                    text[at + k] = f"import {{ {which}{n}_{k} }} from './{which}/{n}';"
                else:  # long lines that differ in many places
                    text[at + k] = " ".join(f"{which}{w}" if w % 3 == 0 else f"w{w}"
                                            for w in range(60))
        return "\n".join(text) + "\n"

    (repo / "src").mkdir()
    git("init", "-q", "-b", "main")
    (repo / FILE).write_text("\n".join(base) + "\n")
    git("add", FILE)
    git("commit", "-q", "-m", "base")
    git("checkout", "-q", "-b", "topic")
    (repo / FILE).write_text(side("theirs"))
    git("commit", "-q", "-am", "theirs")
    git("checkout", "-q", "main")
    (repo / FILE).write_text(side("ours"))
    git("commit", "-q", "-am", "ours")
    # With the base in the markers, only the import blocks resolve by rule; without it every
    # block whose sides share no line would count as added on both sides and skip the word diff.
    git("config", "merge.conflictStyle", "diff3")
    done = subprocess.run(["git", "merge", "-q", "topic"], cwd=repo, env=env,
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if done.returncode == 0:
        raise RuntimeError("the fixture merged without conflicts")
    return repo


def timed_process(args, runs, **kw):
    """Best and median seconds of running a process to its end, and its last output."""
    times, out = [], b""
    for _ in range(runs):
        start = time.perf_counter()
        out = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, **kw).stdout
        times.append(time.perf_counter() - start)
    return min(times), statistics.median(times), out


def cpu_seconds(pid):
    """User and system time of a process so far, all its threads: on a loaded machine the
    wall-clock figures wait for a CPU, this does not."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def figures(label, times, extra=""):
    print(f"{label}: best {min(times) * 1000:.1f} ms, median {statistics.median(times) * 1000:.1f} ms, "
          f"max {max(times) * 1000:.1f} ms{extra}")


def main():
    ap = bench_options(__doc__.splitlines()[0])
    ap.add_argument("--lines", type=int, default=20000)
    ap.add_argument("--conflicts", type=int, default=500)
    opts = ap.parse_args()

    with Bench(opts, "prepare-conflict") as bench:
        repo = make_fixture(bench.work, bench.env, opts.lines, opts.conflicts)
        server, port, token = bench.serve()
        args = {"repoPath": str(repo), "file": FILE}
        _, answer = time_call(port, token, "prepare_conflict_file", args)  # warm-up
        value = json.loads(answer)["value"]
        found = value["conflictCount"]
        if found != opts.conflicts:
            raise RuntimeError(f"expected {opts.conflicts} conflicts, the answer has {found}")
        cpu_before = cpu_seconds(server.pid)
        times = [time_call(port, token, "prepare_conflict_file", args)[0] for _ in range(opts.runs)]
        cpu = (cpu_seconds(server.pid) - cpu_before) / opts.runs
        load = os.getloadavg()

        stages = {}
        for n, name in ((1, "base"), (2, "ours"), (3, "theirs")):
            stages[name] = bench.work / f"stage{n}"
            stages[name].write_bytes(subprocess.run(["git", "show", f":{n}:{FILE}"], cwd=repo,
                                                    env=bench.env, check=True,
                                                    stdout=subprocess.PIPE).stdout)
        stage_bytes = sum(p.stat().st_size for p in stages.values())
        working_bytes = (repo / FILE).stat().st_size
        words = sum(1 for r in value["regions"] if isinstance(r, dict) and "words" in r)
        ratio = len(answer) / stage_bytes
        print(f"{FILE}: {opts.lines} lines, {found} conflicts ({value['autoResolvedCount']} "
              f"resolved by rule, {words} word diffs); {opts.runs} runs, load average "
              f"{load[0]:.2f} {load[1]:.2f} {load[2]:.2f}")
        print(f"answer {len(answer) / 1e6:.2f} MB; stages {stage_bytes / 1e6:.2f} MB together "
              f"(ratio {ratio:.2f}), working file {working_bytes / 1e6:.2f} MB")
        figures("prepare_conflict_file through browser mode", times,
                f"; the server's CPU time {cpu * 1000:.0f} ms a call (all threads)")

        merge_file = timed_process(["git", "merge-file", "-p", "--diff3", str(stages["ours"]),
                                    str(stages["base"]), str(stages["theirs"])], opts.runs,
                                   cwd=repo, env=bench.env)
        diff = timed_process(["git", "diff", "--", FILE], opts.runs, cwd=repo, env=bench.env)
        print(f"git merge-file -p --diff3: best {merge_file[0] * 1000:.1f} ms, median "
              f"{merge_file[1] * 1000:.1f} ms, {len(merge_file[2]) / 1e6:.2f} MB out")
        print(f"git diff (combined, stopped merge): best {diff[0] * 1000:.1f} ms, median "
              f"{diff[1] * 1000:.1f} ms, {len(diff[2]) / 1e6:.2f} MB out")

        answer_file = bench.work / "answer.json"
        answer_file.write_bytes(answer)
        subprocess.run(["node", str(ROOT / "bench/conflict_decode.mjs"), str(answer_file),
                        str(opts.runs)], check=True)

        ok = statistics.median(times) <= TARGET_S and ratio <= TARGET_SIZE
        print(f"targets (<= {TARGET_S * 1000:.0f} ms, <= {TARGET_SIZE}x the stages): "
              f"{'met' if ok else 'NOT met'}")
        return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
