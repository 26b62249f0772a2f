#!/usr/bin/env python3
"""Deterministic fixture repositories for the benches, streamed to git fast-import.

    bench/make_fixtures.py [DIR]                 # all fixtures, default DIR /tmp/korvane-bench
    bench/make_fixtures.py [DIR] --only blame    # one or more of: history,branches,worktree,blame
    bench/make_fixtures.py [DIR] --force         # regenerate what already exists
    bench/make_fixtures.py [DIR] --scale 0.01    # a small copy of everything, for a quick try
    bench/make_fixtures.py [DIR] --commit-graph write|remove|status   # on DIR/history

Fixtures (each a non-bare repository under DIR):
  history   200k commits on 50 branches: a main line and 49 topic lines that fork from main,
            merge main back in now and then, and are merged into main and restarted.
  branches  the history (objects hard-linked) with 2k extra local branches, each tracking a
            remote-tracking branch that is equal, ahead, behind, or absent (--branches N).
  worktree  100k committed files, then a few hundred modified, some deleted, some untracked.
  blame     src/long.c, changed by thousands of commits, with unrelated commits between them.
  safety    a history like the one above of 100k commits (its own, safety-history, whose
            files have 120 lines and whose binary assets are replaced now and then, so the
            patches cost what real ones do), with 300
            local branches forked at many points of main's last 20k commits (one in 25 far
            back) and a bare origin: a fifth merged into main by ancestry, a fifth whose one
            commit reached main again as a new commit, a fifth pushed with an upstream, the rest
            only local (--safety-branches N).
  reflog    1000 commits and a HEAD reflog of 100k entries (commits, checkouts, resets, amends
            and rebase runs of a few picks each), for the time machine's timeline.
  clonesrc  about 100k objects (25k commits, each changing one file of 100 folders), fully
            packed, for cloning through a file:// URL.
  stacks    2000 commits on main and 10 stacks of 10 branches each (three commits a branch),
            each stack forked a few commits behind main's tip (the stacked-branch commands).
  stats     five repositories stats/repo-0 .. repo-4 of 50k commits each by 16 authors over
            about 200 days: a main line with topic branches merged back, a few left open, and
            a tag every 2000 main commits (the commit statistics dashboard).
  dashboard one repository dashboard/repo-0 like those of stats, of 80k commits ending about a
            day before it is made, so the dashboard's ranges (a year at most) hold them. Its
            dates, so its object ids, change with the day it is made.

Every name, date and content comes from a fixed seed, so two runs give the same object ids.
A fixture is complete when it holds the file .korvane-fixture; an interrupted one is rebuilt.
The history fixture starts without a commit-graph file; backend_bench writes and removes it
itself for the rows that need one state or the other.
"""

import argparse
import json
import os
import random
import shutil
import subprocess
import sys
import time
from pathlib import Path

DEFAULT_DIR = "/tmp/korvane-bench"
STAMP = ".korvane-fixture"
BASE_TIME = 1_500_000_000
ALL = ("history", "branches", "worktree", "blame", "safety", "reflog", "clonesrc", "stats", "dashboard",
       "stacks")

PEOPLE = [
    ("Ada Brightwater", "ada@example.com"), ("Bo Lindqvist", "bo@example.com"),
    ("Chidi Okafor", "chidi@example.com"), ("Dana Kowalczyk", "dana@example.com"),
    ("Eun-ji Park", "eunji@example.com"), ("Farid Haddad", "farid@example.com"),
    ("Greta Nilsen", "greta@example.com"), ("Hiro Tanaka", "hiro@example.com"),
    ("Ines Duarte", "ines@example.com"), ("Jonas Weber", "jonas@example.com"),
    ("Kavya Iyer", "kavya@example.com"), ("Luca Romano", "luca@example.com"),
    ("Maya Cohen", "maya@example.com"), ("Nils Berg", "nils@example.com"),
    ("Olu Adeyemi", "olu@example.com"), ("Priya Nair", "priya@example.com"),
]
VERBS = ["Fix", "Add", "Refactor", "Speed up", "Document", "Simplify", "Test", "Rename",
         "Remove", "Handle", "Cache", "Validate"]
NOUNS = ["parser", "index reader", "ref cache", "diff view", "status scan", "graph layout",
         "config loader", "blame walk", "network retry", "pack reader", "path filter",
         "merge driver", "log pager", "tag list", "stash list", "upstream check"]


class Rng:
    """splitmix64: the same numbers on every Python version and platform."""

    def __init__(self, seed):
        self.state = seed & 0xFFFFFFFFFFFFFFFF

    def next(self):
        self.state = (self.state + 0x9E3779B97F4A7C15) & 0xFFFFFFFFFFFFFFFF
        z = self.state
        z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & 0xFFFFFFFFFFFFFFFF
        z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & 0xFFFFFFFFFFFFFFFF
        return z ^ (z >> 31)

    def below(self, n):
        return self.next() % n

    def chance(self, per_thousand):
        return self.below(1000) < per_thousand

    def pick(self, seq):
        return seq[self.below(len(seq))]


def git_env():
    # A developer's own configuration (signing, hooks, default branch) must not change
    # what is generated.
    env = dict(os.environ)
    env.update({"GIT_CONFIG_NOSYSTEM": "1", "GIT_CONFIG_GLOBAL": os.devnull, "LC_ALL": "C",
                "GIT_TERMINAL_PROMPT": "0"})
    for k in ("GIT_DIR", "GIT_WORK_TREE", "GIT_INDEX_FILE", "GIT_OBJECT_DIRECTORY"):
        env.pop(k, None)
    return env


def git(repo, *args, stdin=None):
    subprocess.run(["git", "-C", str(repo), *args], check=True, env=git_env(), input=stdin,
                   stdout=subprocess.DEVNULL)


def git_out(repo, *args):
    return subprocess.run(["git", "-C", str(repo), *args], check=True, env=git_env(),
                          stdout=subprocess.PIPE, text=True).stdout


def init_repo(path):
    if path.exists():
        shutil.rmtree(path)
    subprocess.run(["git", "init", "-q", "-b", "main", str(path)], check=True, env=git_env())
    # Nothing may rewrite the fixture behind the benchmark's back (auto gc would also write
    # a commit-graph file).
    for key, value in (("gc.auto", "0"), ("gc.writeCommitGraph", "false"),
                       ("fetch.writeCommitGraph", "false"), ("core.commitGraph", "true"),
                       ("user.name", "Fixture"), ("user.email", "fixture@example.com")):
        git(path, "config", key, value)


class FastImport:
    """A fast-import process fed through a buffered pipe."""

    def __init__(self, repo, marks_file=None, import_marks=None):
        args = ["git", "-C", str(repo), "fast-import", "--quiet", "--done", "--date-format=raw"]
        if marks_file:
            args.append(f"--export-marks={marks_file}")
        if import_marks:
            # Builds on another fixture's commits; its refs may move backwards.
            args += [f"--import-marks={import_marks}", "--force"]
        self.proc = subprocess.Popen(args, stdin=subprocess.PIPE, env=git_env(),
                                     bufsize=1 << 20)
        self.out = self.proc.stdin

    def write(self, text):
        self.out.write(text.encode())

    def data(self, payload):
        raw = payload if isinstance(payload, bytes) else payload.encode()
        self.out.write(b"data %d\n" % len(raw))
        self.out.write(raw)
        self.out.write(b"\n")

    def commit(self, ref, mark, who, when, message, parents, changes):
        name, email = who
        self.write(f"commit {ref}\nmark :{mark}\n"
                   f"author {name} <{email}> {when} +0000\n"
                   f"committer {name} <{email}> {when} +0000\n")
        self.data(message)
        if parents:
            self.write(f"from :{parents[0]}\n")
            for p in parents[1:]:
                self.write(f"merge :{p}\n")
        for path, content in changes:
            if content is None:
                self.write(f"D {path}\n")
            else:
                self.write(f"M 100644 inline {path}\n")
                self.data(content)

    def finish(self):
        self.write("done\n")
        self.out.close()
        if self.proc.wait() != 0:
            sys.exit("git fast-import failed")


def stamp(path, **info):
    (path / STAMP).write_text(json.dumps(info, sort_keys=True) + "\n")


def subject(rng):
    return f"{rng.pick(VERBS)} {rng.pick(NOUNS)}"


# --- history ---------------------------------------------------------------------------------

def lane_name(lane):
    return "main" if lane == 0 else f"topic/line-{lane:02d}"


def make_history(root, commits, lanes_count, out_dir, name="history", file_lines=0):
    """With file_lines, every file holds that many lines and a commit changes a few of them,
    so a commit's diff costs what a real one does (blobs to inflate, hunks with context), and
    one commit in 40 replaces a binary asset of 16 to 128 KiB; without, a commit rewrites a
    two-line file."""
    repo = root / name
    init_repo(repo)
    marks_file = out_dir / f"{name}.marks"
    fi = FastImport(repo, marks_file)
    rng = Rng(0x4B4F5256)

    files_per_dir = 40
    # Per lane: the files it sees (path -> content), its tip mark, how many commits before
    # it is merged into main, and every commit it made, in ancestry order.
    trees = {0: {"README": "history fixture\n"}}
    tips = {0: None}
    left = {}
    chains = {lane: [] for lane in range(lanes_count)}
    when = BASE_TIME
    revision = 0

    for mark in range(1, commits + 1):
        when += 20 + rng.below(240)
        who = rng.pick(PEOPLE)
        lane = 0 if (mark == 1 or rng.chance(350)) else 1 + rng.below(lanes_count - 1)
        if lane != 0 and tips.get(lane) is None:
            # A new line of work starts from the current main.
            trees[lane] = dict(trees[0])
            tips[lane] = tips[0]
            left[lane] = 5 + rng.below(120)

        if lane != 0 and left[lane] <= 0:
            # Merge the line into main; main takes the line's own directory.
            prefix = f"src/m{lane:02d}/"
            changes = [(p, c) for p, c in trees[lane].items()
                       if p.startswith(prefix) and trees[0].get(p) != c]
            for p, c in changes:
                trees[0][p] = c
            fi.commit("refs/heads/main", mark, who, when,
                      f"Merge branch '{lane_name(lane)}'\n", [tips[0], tips[lane]], changes)
            tips[0] = mark
            chains[0].append(mark)
            tips[lane] = None
            continue

        if lane != 0 and rng.chance(30):
            # Bring main into the line: the line takes everything outside its own directory.
            prefix = f"src/m{lane:02d}/"
            changes = [(p, c) for p, c in trees[0].items()
                       if not p.startswith(prefix) and trees[lane].get(p) != c]
            for p, c in changes:
                trees[lane][p] = c
            fi.commit(f"refs/heads/{lane_name(lane)}", mark, who, when,
                      "Merge branch 'main' into " + lane_name(lane) + "\n",
                      [tips[lane], tips[0]], changes)
        else:
            revision += 1
            path = f"src/m{lane:02d}/f{rng.below(files_per_dir):03d}.txt"
            if file_lines and rng.chance(25):
                # Now and then an asset replaced whole: a binary patch as large as the file.
                path = f"src/m{lane:02d}/asset{rng.below(8)}.bin"
                content = random.Random(revision).randbytes(16_384 + rng.below(114_688))
            elif file_lines:
                old = trees[lane].get(path)
                lines = (old.split("\n")[:-1] if old else
                         [f"{subject(rng)} {path} line {i}" for i in range(file_lines)])
                for _ in range(1 + rng.below(3)):
                    lines[rng.below(len(lines))] = f"revision {revision}: {subject(rng)}"
                content = "\n".join(lines) + "\n"
            else:
                content = f"revision {revision}\n{subject(rng)}\n"
            trees[lane][path] = content
            body = "" if rng.chance(600) else f"\nChange {revision} of the history fixture.\n"
            fi.commit(f"refs/heads/{lane_name(lane)}", mark, who, when,
                      f"{subject(rng)} ({revision})\n{body}",
                      [tips[lane]] if tips[lane] else [], [(path, content)])
        tips[lane] = mark
        chains[lane].append(mark)
        if lane != 0:
            left[lane] -= 1

    fi.finish()
    git(repo, "reset", "-q", "--hard", "main")
    (out_dir / f"{name}.lanes.json").write_text(
        json.dumps({str(k): v for k, v in chains.items()}))
    stamp(repo, commits=commits, branches=lanes_count, file_lines=file_lines)
    return repo


# --- branches --------------------------------------------------------------------------------

def read_marks(path):
    marks = {}
    with open(path) as f:
        for line in f:
            mark, sha = line.split()
            marks[int(mark[1:])] = sha
    return marks


def make_branches(root, count, out_dir):
    history = root / "history"
    lanes_file = out_dir / "history.lanes.json"
    if not (history / STAMP).exists() or not lanes_file.exists():
        sys.exit("the branches fixture needs the history fixture first")
    repo = root / "branches"
    if repo.exists():
        shutil.rmtree(repo)
    # A local clone hard-links the objects: seconds, not another fast-import.
    subprocess.run(["git", "clone", "-q", "--local", str(history), str(repo)], check=True,
                   env=git_env())
    for key, value in (("gc.auto", "0"), ("gc.writeCommitGraph", "false"),
                       ("fetch.writeCommitGraph", "false")):
        git(repo, "config", key, value)
    # The clone copies whatever commit-graph the history holds at the moment; start without.
    commit_graph(repo, "remove", quiet=True)

    marks = read_marks(out_dir / "history.marks")
    chains = {int(k): v for k, v in json.loads(lanes_file.read_text()).items()}
    lanes = sorted(k for k, v in chains.items() if k != 0 and len(v) > 10)
    rng = Rng(0x4252414E)
    updates = []
    config = []
    for b in range(count):
        lane = lanes[b % len(lanes)]
        chain = chains[lane]
        distance = 1 + rng.below(8)
        p = distance + rng.below(len(chain) - distance)
        name = f"feature/{lane:02d}-{b:04d}"
        kind = b % 4
        if kind == 0:      # in step with its upstream
            local, upstream = chain[p], chain[p]
        elif kind == 1:    # ahead
            local, upstream = chain[p], chain[p - distance]
        elif kind == 2:    # behind
            local, upstream = chain[p - distance], chain[p]
        else:              # no upstream
            local, upstream = chain[p], None
        updates.append(f"create refs/heads/{name} {marks[local]}\n")
        if upstream is not None:
            updates.append(f"create refs/remotes/origin/{name} {marks[upstream]}\n")
            config.append(f'[branch "{name}"]\n\tremote = origin\n\tmerge = refs/heads/{name}\n')
    git(repo, "update-ref", "--stdin", stdin="".join(updates).encode())
    # One append instead of thousands of "git config" runs.
    config_path = Path(git_out(repo, "rev-parse", "--git-path", "config").strip())
    if not config_path.is_absolute():
        config_path = repo / config_path
    with open(config_path, "a") as f:
        f.write("".join(config))
    git(repo, "pack-refs", "--all")
    stamp(repo, branches=count)
    return repo


# --- safety --------------------------------------------------------------------------------

def make_safety(root, count, commits, out_dir):
    # Its own history, cut at `commits` like the shared one but with real-sized diffs: finding
    # squash merges costs what the patches of the base branch cost, and two-line files would
    # hide that.
    history = root / "safety-history"
    lanes_file = out_dir / "safety-history.lanes.json"
    if not (history / STAMP).exists() or not lanes_file.exists():
        make_history(root, commits, 50, out_dir, name="safety-history", file_lines=120)
    repo = root / "safety"
    origin = root / "safety-origin.git"
    for path in (repo, origin):
        if path.exists():
            shutil.rmtree(path)
    subprocess.run(["git", "clone", "-q", "--local", "--no-checkout", str(history), str(repo)],
                   check=True, env=git_env())
    for key, value in (("gc.auto", "0"), ("gc.writeCommitGraph", "false"),
                       ("fetch.writeCommitGraph", "false"), ("user.name", "Fixture"),
                       ("user.email", "fixture@example.com")):
        git(repo, "config", key, value)
    commit_graph(repo, "remove", quiet=True)

    marks_file = out_dir / "safety-history.marks"
    main_chain = json.loads(lanes_file.read_text())["0"]
    # main's tip: the last main commit made before the `commits`-th commit of the history.
    cut = max(i for i, m in enumerate(main_chain) if m <= commits)
    recent = [m for m in main_chain[:cut + 1] if m > commits - 20_000]
    rng = Rng(0x53414645)
    fi = FastImport(repo, import_marks=marks_file)
    next_mark = 10_000_000
    main_tip = main_chain[cut]
    when = BASE_TIME + 400 * commits
    kinds = {}
    for b in range(count):
        name = f"work/{b:03d}"
        kind = ("merged", "squashed", "pushed", "local", "local")[b % 5]
        kinds[name] = kind
        # A few stale branches fork far back, as in any long-lived repository: the common
        # ancestor of all branches is then old and main's whole history lies after it.
        fork = (main_chain[rng.below(cut + 1)] if b % 25 == 24 else
                recent[rng.below(len(recent))])
        if kind == "merged":
            # Contained in main: a branch left behind after its merge.
            fi.write(f"reset refs/heads/{name}\nfrom :{fork}\n\n")
            continue
        parent = fork
        own = 1 if kind == "squashed" else 1 + rng.below(3)
        for j in range(own):
            next_mark += 1
            when += 60
            path = f"work/b{b:03d}/change-{j}.txt"
            content = f"branch {b} change {j}\n{subject(rng)}\n"
            fi.commit(f"refs/heads/{name}", next_mark, rng.pick(PEOPLE), when,
                      f"{subject(rng)} on {name}\n", [parent], [(path, content)])
            parent = next_mark
        if kind == "squashed":
            # The same change lands on main as a new commit (a squash merge).
            next_mark += 1
            when += 60
            fi.commit("refs/heads/main", next_mark, rng.pick(PEOPLE), when,
                      f"Squashed {name}\n", [main_tip], [(path, content)])
            main_tip = next_mark
    fi.write(f"reset refs/heads/main\nfrom :{main_tip}\n\n")
    fi.finish()
    subprocess.run(["git", "clone", "-q", "--bare", "--local", str(repo), str(origin)],
                   check=True, env=git_env())
    gone = "".join(f"delete refs/heads/{n}\n" for n, k in kinds.items() if k == "local")
    git(origin, "update-ref", "--stdin", stdin=gone.encode())
    git(repo, "remote", "set-url", "origin", str(origin))
    git(repo, "fetch", "-q", "--prune", "origin")
    git(repo, "symbolic-ref", "HEAD", "refs/heads/main")
    git(repo, "reset", "-q", "--hard", "main")
    config_path = Path(git_out(repo, "rev-parse", "--git-path", "config").strip())
    if not config_path.is_absolute():
        config_path = repo / config_path
    with open(config_path, "a") as f:
        f.write("".join(f'[branch "{n}"]\n\tremote = origin\n\tmerge = refs/heads/{n}\n'
                        for n, k in kinds.items() if k == "pushed"))
    for name in [r for r in git_out(repo, "for-each-ref", "--format=%(refname:short)",
                                     "refs/heads/").split() if r != "main" and r not in kinds]:
        git(repo, "branch", "-q", "-D", name)
    git(repo, "pack-refs", "--all")
    stamp(repo, branches=count, commits=commits)
    return repo


# --- worktree --------------------------------------------------------------------------------

def make_worktree(root, files):
    repo = root / "worktree"
    init_repo(repo)
    rng = Rng(0x574F524B)
    fi = FastImport(repo)
    paths = []
    changes = []
    per_leaf = 100
    for i in range(files):
        top, mid, leaf = i // (per_leaf * 10), (i // per_leaf) % 10, i % per_leaf
        path = f"d{top:03d}/s{mid:02d}/f{leaf:03d}.txt"
        paths.append(path)
        changes.append((path, f"file {i}\n{subject(rng)}\n"))
    fi.commit("refs/heads/main", 1, PEOPLE[0], BASE_TIME, "Import the tree\n", [], changes)
    fi.finish()
    git(repo, "reset", "-q", "--hard", "main")
    # Entries written in the same second as the index are "racily clean" and would be
    # re-read by every status; wait, then record fresh stat data.
    time.sleep(1.1)
    git(repo, "update-index", "-q", "--refresh")

    step = max(1, len(paths) // 300)
    modified = paths[step // 2::step][:300]
    for path in modified:
        with open(repo / path, "a") as f:
            f.write("local change\n")
    deleted = paths[step // 3::step * 15][:20]
    for path in deleted:
        if path not in modified:
            (repo / path).unlink()
    untracked = 0
    for d in range(5):  # whole new directories: status lists each once
        new_dir = repo / f"new{d}" / "inner"
        new_dir.mkdir(parents=True)
        for j in range(20):
            (new_dir / f"n{j:02d}.txt").write_text(f"untracked {d}/{j}\n")
            untracked += 1
    for path in paths[step // 4::step * 6][:50]:  # loose new files beside tracked ones
        (repo / (path + ".new")).write_text("untracked beside a tracked file\n")
        untracked += 1
    stamp(repo, files=files, modified=len(modified), deleted=len(deleted), untracked=untracked)
    return repo


# --- blame -----------------------------------------------------------------------------------

def make_blame(root, touching, others):
    repo = root / "blame"
    init_repo(repo)
    rng = Rng(0x424C414D)
    fi = FastImport(repo)
    serial = 0

    def new_line():
        nonlocal serial
        serial += 1
        return f"    value_{serial} = combine(value_{rng.below(serial)}, {rng.below(1000)});"

    lines = [new_line() for _ in range(600)]
    total = touching + others
    mark = 0
    when = BASE_TIME
    touched = 0
    for n in range(total):
        mark += 1
        when += 60 + rng.below(3600)
        who = rng.pick(PEOPLE)
        # Spread the unrelated commits evenly between the ones that touch the file.
        if n == 0 or touched * total < (n + 1) * touching:
            touched += 1
            if n > 0:
                for _ in range(1 + rng.below(4)):
                    lines[rng.below(len(lines))] = new_line()
                if rng.chance(250):
                    at = rng.below(len(lines) + 1)
                    lines[at:at] = [new_line() for _ in range(1 + rng.below(6))]
                if rng.chance(150) and len(lines) > 400:
                    at = rng.below(len(lines) - 4)
                    del lines[at:at + 1 + rng.below(4)]
            change = ("src/long.c", "\n".join(lines) + "\n")
            msg = f"{subject(rng)} in long.c ({touched})\n"
        else:
            change = (f"src/other/f{rng.below(200):03d}.c", f"int other_{n} = {rng.below(99)};\n")
            msg = f"{subject(rng)} elsewhere ({n})\n"
        fi.commit("refs/heads/main", mark, who, when, msg, [mark - 1] if mark > 1 else [],
                  [change])
    fi.finish()
    git(repo, "reset", "-q", "--hard", "main")
    stamp(repo, touching=touching, others=others, lines=len(lines))
    return repo


# --- clonesrc --------------------------------------------------------------------------------

def make_clonesrc(root, commits):
    """Four objects a commit (the commit, a blob, its folder's tree and the root tree)."""
    repo = root / "clonesrc"
    init_repo(repo)
    rng = Rng(0x434C4F4E)
    fi = FastImport(repo)
    when = BASE_TIME
    for mark in range(1, commits + 1):
        when += 60 + rng.below(600)
        path = f"d{rng.below(100):02d}/f{rng.below(50):02d}.txt"
        content = f"{subject(rng)} {mark} {rng.next():x}\n" * (1 + rng.below(8))
        fi.commit("refs/heads/main", mark, rng.pick(PEOPLE), when, f"{subject(rng)} ({mark})\n",
                  [mark - 1] if mark > 1 else [], [(path, content)])
    fi.finish()
    git(repo, "reset", "-q", "--hard", "main")
    git(repo, "repack", "-adq")
    stamp(repo, commits=commits)
    return repo


# --- stats -----------------------------------------------------------------------------------

def make_stats(root, repos, commits, name="stats", base_time=BASE_TIME):
    """Each repository: main plus up to eight topic lines at a time, each merged into main
    after a while (merges have no diff of their own); one to three files change a commit."""
    parent = root / name
    if parent.exists():
        shutil.rmtree(parent)
    parent.mkdir()
    for r in range(repos):
        repo = parent / f"repo-{r}"
        init_repo(repo)
        rng = Rng(0x53544154 + r)
        fi = FastImport(repo)
        when = base_time
        tips, left, main_commits = {0: None}, {}, 0
        for mark in range(1, commits + 1):
            when += 60 + rng.below(600)
            who = rng.pick(PEOPLE)
            lane = 0 if (mark == 1 or rng.chance(600)) else 1 + rng.below(8)
            ref = "refs/heads/main" if lane == 0 else f"refs/heads/topic/t{r}-{lane}"
            if lane and tips.get(lane) is None:
                tips[lane], left[lane] = tips[0], 20 + rng.below(200)
            if lane and left[lane] <= 0:
                fi.commit("refs/heads/main", mark, who, when, f"Merge {ref[11:]}\n",
                          [tips[0], tips[lane]], [])
                # The next commit of the lane restarts it from main, which holds this tip.
                tips[0], tips[lane] = mark, None
                continue
            changes = []
            for _ in range(1 + rng.below(3)):
                path = f"src/d{rng.below(20):02d}/f{rng.below(20):02d}.txt"
                changes.append((path, f"{subject(rng)}\n" * (1 + rng.below(12))))
            fi.commit(ref, mark, who, when, f"{subject(rng)} ({mark})\n",
                      [tips[lane]] if tips[lane] else [], changes)
            tips[lane] = mark
            if lane:
                left[lane] -= 1
            else:
                main_commits += 1
                if main_commits % 2000 == 0:
                    fi.write(f"reset refs/tags/v{main_commits // 2000}.0\nfrom :{mark}\n\n")
        fi.finish()
        git(repo, "reset", "-q", "--hard", "main")
    stamp(parent, repos=repos, commits=commits)
    return parent


# --- commit-graph ----------------------------------------------------------------------------

# --- reflog ----------------------------------------------------------------------------------

def make_reflog(root, commits, entries):
    """A short history whose HEAD reflog is long: the log file is written directly, each line
    moving HEAD between commits of the history as a day of work would."""
    repo = root / "reflog"
    init_repo(repo)
    marks_file = root / "reflog.marks"
    fi = FastImport(repo, marks_file)
    rng = Rng(0x52454646)
    when = BASE_TIME
    for mark in range(1, commits + 1):
        when += 60
        fi.commit("refs/heads/main", mark, rng.pick(PEOPLE), when, subject(rng) + "\n",
                  [mark - 1] if mark > 1 else [], [(f"f{mark % 50:02d}.txt", f"{mark}\n")])
    fi.finish()
    git(repo, "reset", "-q", "--hard", "main")
    ids = [sha for _, sha in sorted(read_marks(marks_file).items())]
    lines, head, when, n = [], ids[0], BASE_TIME, 0
    while n < entries:
        when += 30
        kind = rng.below(100)
        if kind < 8:
            # A rebase: start, a few picks, finish.
            picks = 1 + rng.below(4)
            steps = ["rebase (start): checkout main"] + \
                [f"rebase (pick): {subject(rng)}" for _ in range(picks)] + \
                ["rebase (finish): returning to refs/heads/topic"]
        elif kind < 50:
            steps = [f"commit: {subject(rng)}"]
        elif kind < 75:
            steps = [f"checkout: moving from main to topic/line-{rng.below(50):02d}"]
        elif kind < 90:
            steps = [f"reset: moving to HEAD~{1 + rng.below(3)}"]
        else:
            steps = [f"commit (amend): {subject(rng)}"]
        for message in steps:
            new = rng.pick(ids)
            lines.append(f"{head} {new} Fixture <fixture@example.com> {when} +0000\t{message}\n")
            head, n = new, n + 1
    (repo / ".git" / "logs" / "HEAD").write_text("".join(lines[:entries]))
    stamp(repo, commits=commits, reflog=entries)
    return repo


def make_stacks(root, commits, stacks, per_stack):
    """Stacks of branches, each branch a few commits on the one below, the lowest forked
    from main a little before its tip, so the status has a branch behind in every stack."""
    repo = root / "stacks"
    init_repo(repo)
    fi = FastImport(repo)
    rng = Rng(0x5354434B)
    when, mark = BASE_TIME, 0
    for n in range(commits):
        when += 60
        mark += 1
        fi.commit("refs/heads/main", mark, rng.pick(PEOPLE), when, subject(rng) + "\n",
                  [mark - 1] if mark > 1 else [], [(f"f{n % 50:02d}.txt", f"{n}\n")])
    for s in range(stacks):
        below = commits - 2 - 3 * s
        for b in range(per_stack):
            for k in range(3):
                when += 60
                mark += 1
                fi.commit(f"refs/heads/stack-{s}/part-{b:02d}", mark, rng.pick(PEOPLE), when,
                          subject(rng) + "\n", [below],
                          [(f"stack{s}/b{b:02d}-{k}.txt", f"{s} {b} {k}\n")])
                below = mark
    fi.finish()
    git(repo, "reset", "-q", "--hard", "main")
    stamp(repo, commits=commits, stacks=stacks, per_stack=per_stack)
    return repo


def commit_graph(repo, action, quiet=False):
    info = Path(git_out(repo, "rev-parse", "--git-path", "objects/info").strip())
    if not info.is_absolute():
        info = repo / info
    files = [info / "commit-graph", info / "commit-graphs"]
    if action == "write":
        git(repo, "commit-graph", "write", "--reachable")
    elif action == "remove":
        for f in files:
            if f.is_dir():
                shutil.rmtree(f)
            elif f.exists():
                f.unlink()
    present = [str(f) for f in files if f.exists()]
    if not quiet:
        print(f"{repo}: commit-graph {'present: ' + ', '.join(present) if present else 'absent'}")


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("dir", nargs="?", default=DEFAULT_DIR)
    ap.add_argument("--only", default=",".join(ALL), help="comma-separated: " + ",".join(ALL))
    ap.add_argument("--force", action="store_true", help="regenerate existing fixtures")
    ap.add_argument("--branches", type=int, default=2000, help="branches of the branches fixture")
    ap.add_argument("--safety-branches", type=int, default=300,
                    help="branches of the safety fixture")
    ap.add_argument("--scale", type=float, default=1.0, help="multiply every size (quick tries)")
    ap.add_argument("--commit-graph", choices=("write", "remove", "status"),
                    help="write or remove the commit-graph file of DIR/history, then exit")
    a = ap.parse_args()

    root = Path(a.dir).resolve()
    source = Path(__file__).resolve().parent.parent
    if root == source or source in root.parents:
        sys.exit(f"refusing to generate fixtures inside the source tree ({source})")

    if a.commit_graph:
        commit_graph(root / "history", a.commit_graph)
        return

    wanted = [w.strip() for w in a.only.split(",") if w.strip()]
    for w in wanted:
        if w not in ALL:
            sys.exit(f"unknown fixture {w!r}; choose from {', '.join(ALL)}")
    root.mkdir(parents=True, exist_ok=True)

    def size(n):
        return max(10, int(n * a.scale))

    builders = {
        "history": lambda: make_history(root, size(200_000), 50, root),
        "branches": lambda: make_branches(root, size(a.branches), root),
        "worktree": lambda: make_worktree(root, size(100_000)),
        "blame": lambda: make_blame(root, size(3_000), size(2_000)),
        "safety": lambda: make_safety(root, a.safety_branches, size(100_000), root),
        "reflog": lambda: make_reflog(root, size(1_000), size(100_000)),
        "clonesrc": lambda: make_clonesrc(root, size(25_000)),
        "stats": lambda: make_stats(root, 5, size(50_000)),
        # A commit every 360 s on average (make_stats), so 80k commits span about 333 days.
        "dashboard": lambda: make_stats(root, 1, size(80_000), "dashboard",
                                        int(time.time()) - 86_400 - size(80_000) * 360),
        "stacks": lambda: make_stacks(root, size(2_000), 10, 10),
    }
    rebuilt_history = False
    total = time.monotonic()
    for name in ALL:
        if name not in wanted:
            continue
        path = root / name
        stale = name == "branches" and rebuilt_history
        if (path / STAMP).exists() and not a.force and not stale:
            print(f"{name:9} kept      {path}  (--force to regenerate)")
            continue
        start = time.monotonic()
        builders[name]()
        rebuilt_history |= name == "history"
        print(f"{name:9} {time.monotonic() - start:7.1f} s {path}", flush=True)
    print(f"total     {time.monotonic() - total:7.1f} s")


if __name__ == "__main__":
    main()
