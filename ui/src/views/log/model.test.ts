import { describe, expect, it } from "vitest";
import type { CommitRow } from "@/lib/types";
import {
  applyRemoteTags,
  findHeadIndex,
  formatLogDate,
  listChanged,
  localBranchNames,
  NO_TAGS,
  onTagRemoved,
  onTagUpdated,
  refBadge,
  renameStash,
  sidebarMatchIndex,
  splitIssueRefs,
  stepSelection,
  tagSetsFrom,
} from "./model";

const hashOf = (n: number) => n.toString(16).padStart(7, "0") + "e".repeat(33);

function commit(n: number, refs: string[] = [], fields: Partial<CommitRow> = {}): CommitRow {
  const hash = hashOf(n);
  return { hash, shortHash: hash.slice(0, 7), parents: [], message: `commit ${n}`, author: "Erin", date: 0, refs, isStash: false, ...fields };
}

describe("replacing the loaded list", () => {
  const base = [commit(1, ["HEAD -> main", "origin/main"]), commit(2, ["tag: v1"]), commit(3)];
  it.each<[string, CommitRow[], boolean]>([
    ["the same hashes and refs in new objects", base.map((c) => ({ ...c, message: "reworded elsewhere" })), false],
    ["one commit more", [...base, commit(4)], true],
    ["one commit fewer", base.slice(0, 2), true],
    ["a ref gone", [base[0], commit(2), base[2]], true],
    ["refs in another order", [commit(1, ["origin/main", "HEAD -> main"]), base[1], base[2]], true],
    ["another hash at one position", [base[0], commit(9, ["tag: v1"]), base[2]], true],
  ])("%s: replace %s", (_, next, changed) => {
    expect(listChanged(base, next)).toBe(changed);
  });
});

describe("the HEAD commit", () => {
  it.each<[string, CommitRow[], number]>([
    ["checked-out branch", [commit(1, ["origin/main"]), commit(2, ["HEAD -> main"])], 1],
    ["detached head", [commit(1, ["topic"]), commit(2), commit(3, ["HEAD"])], 2],
    ["a branch merely named like it", [commit(1, ["HEADS-UP"]), commit(2)], -1],
    ["nothing loaded", [], -1],
  ])("%s", (_, commits, index) => {
    expect(findHeadIndex(commits)).toBe(index);
  });
});

describe("remote-only tags", () => {
  const rows = [
    { name: "local", hasLocal: true, hasRemote: false, oid: hashOf(1) },
    { name: "both", hasLocal: true, hasRemote: true, oid: hashOf(1) },
    { name: "far", hasLocal: false, hasRemote: true, oid: hashOf(2) },
    { name: "far-too", hasLocal: false, hasRemote: true, oid: hashOf(2) },
    { name: "no-oid", hasLocal: false, hasRemote: true },
  ];

  it("sorts tags into local-only and remote-only, filing remote ones under the hash prefix", () => {
    const tags = tagSetsFrom(rows);
    expect([...tags.localOnly]).toEqual(["local"]);
    expect([...tags.remoteOnly]).toEqual(["far", "far-too", "no-oid"]);
    expect([...tags.remoteByHash]).toEqual([[hashOf(2).slice(0, 7), ["far", "far-too"]]]);
  });

  it("adds each missing remote-only tag after the commit's own refs, once, and leaves other commits alone", () => {
    const tags = tagSetsFrom(rows);
    const commits = [commit(1), commit(2, ["topic", "tag: far"]), commit(3)];
    const out = applyRemoteTags(commits, tags.remoteByHash);
    expect(out[1].refs).toEqual(["topic", "tag: far", "tag: far-too"]);
    expect(out[0]).toBe(commits[0]);
    expect(out[2]).toBe(commits[2]);
    // Applying again adds nothing and keeps the list.
    expect(applyRemoteTags(out, tags.remoteByHash)).toBe(out);
  });

  // Sidebar news about one tag; the commit 2 carries "tag: t" in every case.
  const before = () => ({ ...tagSetsFrom([{ name: "t", hasLocal: true, hasRemote: false, oid: hashOf(2) }]) });
  const carried = () => [commit(1), commit(2, ["tag: t"])];

  it.each<[string, "updated" | "removed", object, { local: boolean; remote: boolean; badge: boolean }]>([
    ["pushed: no longer local-only", "updated", { hasLocal: true, hasRemote: true }, { local: false, remote: false, badge: false }],
    ["only the remote has it", "updated", { hasLocal: false, hasRemote: true }, { local: false, remote: false, badge: true }],
    [
      "deleted here, still on the remote: the badge stays as remote-only",
      "removed",
      { deletedLocal: true, deletedRemote: false },
      { local: false, remote: true, badge: true },
    ],
    ["deleted everywhere", "removed", { deletedLocal: true, deletedRemote: true }, { local: false, remote: false, badge: false }],
  ])("%s", (_, kind, payload, want) => {
    const r =
      kind === "updated"
        ? onTagUpdated(before(), carried(), { name: "t", hasLocal: false, hasRemote: false, ...payload })
        : onTagRemoved(before(), carried(), { name: "t", deletedLocal: false, deletedRemote: false, ...payload });
    expect(r.tags.localOnly.has("t")).toBe(want.local);
    expect(r.tags.remoteOnly.has("t")).toBe(want.remote);
    expect(r.commits[1].refs.includes("tag: t")).toBe(want.badge);
  });

  it("keeps a locally deleted tag on its commit through the next load, which no longer carries it", () => {
    const removed = onTagRemoved(before(), carried(), { name: "t", deletedLocal: true, deletedRemote: false });
    const reloaded = applyRemoteTags([commit(1), commit(2)], removed.tags.remoteByHash);
    expect(reloaded[1].refs).toEqual(["tag: t"]);
  });

  it("ignores a deleted tag that no loaded commit carries when filing it", () => {
    const r = onTagRemoved(NO_TAGS, [commit(1)], { name: "gone", deletedLocal: true, deletedRemote: false });
    expect(r.tags.remoteOnly.has("gone")).toBe(true);
    expect(r.tags.remoteByHash.size).toBe(0);
  });
});

describe("stash renamed", () => {
  it("renames only the stash row of that oid", () => {
    const commits = [commit(1), commit(2, [], { isStash: true })];
    const out = renameStash(commits, hashOf(2), "On main: better name");
    expect(out[1].message).toBe("On main: better name");
    expect(out[0]).toBe(commits[0]);
    expect(renameStash(commits, hashOf(7), "x")).toBe(commits);
  });
});

describe("badges", () => {
  const tags = tagSetsFrom([
    { name: "mine", hasLocal: true, hasRemote: false },
    { name: "theirs", hasLocal: false, hasRemote: true },
  ]);
  it.each([
    ["HEAD", { kind: "head", text: "HEAD" }],
    ["HEAD -> feature/x", { kind: "branch-head", text: "feature/x" }],
    ["tag: mine", { kind: "tag", text: "mine", localOnly: true, remoteOnly: false }],
    ["tag: theirs", { kind: "tag", text: "theirs", localOnly: false, remoteOnly: true }],
    ["tag: shared", { kind: "tag", text: "shared", localOnly: false, remoteOnly: false }],
    ["origin/main", { kind: "ref", text: "origin/main" }],
    ["HEADquarters", { kind: "ref", text: "HEADquarters" }],
  ])("%s", (ref, badge) => {
    expect(refBadge(ref, tags)).toEqual(badge);
  });
});

describe("the sidebar's selection", () => {
  const commits = [
    commit(1, ["HEAD -> main", "origin/main"]),
    commit(2, ["feature"]),
    commit(3, ["tag: v1.0", "tag: feature"]),
    commit(4, ["origin/feature"]),
  ];
  it.each<[string | null, number]>([
    ["main", 0],
    ["origin/main", 0],
    ["feature", 1],
    ["tag:v1.0", 2],
    ["tag:feature", 2],
    ["tag:v1", -1],
    ["v1.0", -1],
    ["origin/feature", 3],
    [null, -1],
  ])("%s", (selected, index) => {
    expect(sidebarMatchIndex(commits, selected)).toBe(index);
  });
});

describe("moving the selection", () => {
  it.each<[string, number, -1 | 1, boolean, number]>([
    ["up from the first commit, dirty: the uncommitted-changes row", 0, -1, true, -1],
    ["up from the first commit, clean: stays", 0, -1, false, 0],
    ["up from the uncommitted-changes row: stays", -1, -1, true, -1],
    ["down from no selection, clean: the first commit", -1, 1, false, 0],
    ["down from the uncommitted-changes row", -1, 1, true, 0],
    ["down from the last commit: stays", 4, 1, false, 4],
    ["up in the middle", 3, -1, false, 2],
  ])("%s", (_, current, direction, dirty, want) => {
    expect(stepSelection(current, direction, 5, dirty)).toBe(want);
  });
});

describe("local branches guessed from the refs", () => {
  it.each<[string, string[][], string[]]>([
    ["checked-out name and its remote copy", [["HEAD -> main", "origin/main"]], ["main"]],
    ["other refs under a remote prefix are remote", [["HEAD -> main"], ["origin/main"], ["origin/topic"], ["topic"]], ["main", "topic"]],
    ["tags never count", [["HEAD -> main", "tag: v1"], ["release"]], ["main", "release"]],
    ["detached head: every plain ref is local", [["HEAD"], ["upstream/dev"]], ["upstream/dev"]],
  ])("%s", (_, refs, want) => {
    const names = localBranchNames(refs.map((r, i) => commit(i, r)));
    expect([...names].sort()).toEqual([...want].sort());
  });
});

describe("dates", () => {
  const now = new Date(2024, 2, 7, 15, 30).getTime();
  it.each<[string, number, string]>([
    ["earlier today", new Date(2024, 2, 7, 9, 7).getTime(), "Today at 09:07"],
    ["just after midnight", new Date(2024, 2, 7, 0, 1).getTime(), "Today at 00:01"],
    ["late yesterday", new Date(2024, 2, 6, 23, 59).getTime(), "Yesterday at 23:59"],
    ["two days ago", new Date(2024, 2, 5, 9, 7).getTime(), "5 Mar 2024 at 09:07"],
    ["another year", new Date(2023, 11, 25, 18, 0).getTime(), "25 Dec 2023 at 18:00"],
    ["unreadable", Number.NaN, "NaN"],
  ])("%s", (_, date, text) => {
    expect(formatLogDate(date, now)).toBe(text);
  });

  it("counts calendar days, not 24-hour spans", () => {
    const morning = new Date(2024, 2, 8, 0, 30).getTime();
    expect(formatLogDate(new Date(2024, 2, 7, 23, 45).getTime(), morning)).toBe("Yesterday at 23:45");
  });
});

describe("issue references", () => {
  it.each<[string, Array<[string, number?]>]>([
    ["Fix crash (#12)", [["Fix crash ("], ["#12", 12], [")"]]],
    ["gh-7 and GH-8", [["gh-7", 7], [" and "], ["GH-8", 8]]],
    ["no refs # here", [["no refs # here"]]],
    ["#1#2", [["#1", 1], ["#2", 2]]],
  ])("%s", (text, want) => {
    const parts = splitIssueRefs(text).map((p) => ("issue" in p ? [p.text, p.issue] : [p.text]));
    expect(parts).toEqual(want);
  });
});
