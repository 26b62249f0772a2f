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
the last byte of the answer, and prints the median. Target: at most 100 ms.
"""

import statistics
import subprocess
import sys

from serve_bench import Bench, bench_options, call_value

TARGET_S = 0.100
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


def call(port, token, args):
    return call_value(port, token, "prepare_conflict_file", args)


def main():
    ap = bench_options(__doc__.splitlines()[0])
    ap.add_argument("--lines", type=int, default=20000)
    ap.add_argument("--conflicts", type=int, default=500)
    opts = ap.parse_args()

    with Bench(opts, "prepare-conflict") as bench:
        repo = make_fixture(bench.work, bench.env, opts.lines, opts.conflicts)
        _, port, token = bench.serve()
        args = {"repoPath": str(repo), "file": FILE}
        _, value, size = call(port, token, args)  # warm-up, and the figures of the answer
        found = value["parseResult"]["conflictCount"]
        if found != opts.conflicts:
            raise RuntimeError(f"expected {opts.conflicts} conflicts, the answer has {found}")
        times = [call(port, token, args)[0] for _ in range(opts.runs)]
        median = statistics.median(times)
        ok = median <= TARGET_S
        print(f"{FILE}: {opts.lines} lines, {found} conflicts "
              f"({value['autoResolvedCount']} resolved by rule, {len(value['wordDiffs'])} word "
              f"diffs), answer {size / 1e6:.1f} MB; {opts.runs} runs")
        print(f"median {median * 1000:.1f} ms (min {min(times) * 1000:.1f}, "
              f"max {max(times) * 1000:.1f})")
        print(f"target (<= {TARGET_S * 1000:.0f} ms): {'met' if ok else 'NOT met'}")
        return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
