import { describe, expect, it } from "vitest";
import type { RepoStatus } from "@/lib/types";
import { CLEAN } from "@/frame/repo/testStatus";
import {
  changesText,
  fetchAgo,
  fetchFreshness,
  insightCards,
  opChipLabel,
  opChipTooltip,
  parseDepth,
  shallowChipText,
  visibleChips,
  type ChipId,
} from "./model";

const NOW = 1_700_000_000_000;
const S = 1000;
const M = 60 * S;
const H = 60 * M;
const D = 24 * H;

function status(fields: Partial<RepoStatus> = {}): RepoStatus {
  return { ...CLEAN, isProtectedBranch: false, lastFetchAt: NOW - M, ...fields };
}

describe("fetch freshness and relative time", () => {
  it.each([
    [null, "unknown"],
    [undefined, "unknown"],
    [NOW, "fresh"],
    [NOW - 300_000, "fresh"],
    [NOW - 300_001, "stale"],
    [NOW - 3 * D, "stale"],
    [NOW + 10 * S, "fresh"],
  ] as const)("lastFetchAt %s is %s", (at, expected) => {
    expect(fetchFreshness(at, NOW)).toBe(expected);
  });

  it.each([
    [0, "just now"],
    [59 * S, "just now"],
    [-5 * M, "just now"],
    [60 * S, "1m ago"],
    [59 * M + 59 * S, "59m ago"],
    [H, "1h ago"],
    [23 * H + 59 * M, "23h ago"],
    [D, "1d ago"],
    // No months or years: a fetch time is only ever "days" old.
    [400 * D, "400d ago"],
  ])("%i ms ago reads %s", (elapsed, text) => {
    expect(fetchAgo(NOW - elapsed, NOW)).toBe(text);
  });
});

describe("status chips", () => {
  const PROTECTED = ["main", "master", "develop"];
  it.each<[string, Partial<RepoStatus>, boolean, ChipId[]]>([
    ["a clean feature branch", { branch: "topic" }, false, ["clean"]],
    ["a dirty feature branch", { branch: "topic", isClean: false }, false, ["dirty"]],
    ["a clean protected branch", {}, false, ["clean", "protected"]],
    ["a dirty protected branch", { isClean: false }, false, ["dirty", "protected", "dirty-protected"]],
    [
      "a detached HEAD on a protected name: neither protected nor missing its upstream",
      { detachedAt: "abc1234", hasUpstream: false, branch: "main" },
      false,
      ["clean", "detached"],
    ],
    ["no upstream", { branch: "topic", hasUpstream: false }, false, ["clean", "no-upstream"]],
    ["ahead and behind", { branch: "topic", aheadCount: 2, behindCount: 3 }, false, ["clean", "ahead", "behind"]],
    ["an unreachable remote", { branch: "topic" }, true, ["clean", "unreachable"]],
    ["a linked shallow worktree", { branch: "topic", isLinkedWorktree: true, isShallow: true }, false, ["clean", "worktree", "shallow"]],
    ["LFS in use and installed", { branch: "topic", hasLfs: true, lfsInstalled: true }, false, ["clean", "lfs"]],
    ["LFS installed, not used", { branch: "topic", hasLfs: false, lfsInstalled: true }, false, ["clean", "lfs-setup"]],
    ["LFS used, not installed", { branch: "topic", hasLfs: true, lfsInstalled: false }, false, ["clean", "lfs-missing"]],
    ["a merge in progress", { branch: "topic", inProgressOp: "merge", conflictCount: 2 }, false, ["clean", "operation"]],
    ["a bisect in progress", { branch: "topic", inProgressOp: "bisect" }, false, ["clean", "operation"]],
    [
      "a protected branch with no commit yet: neither detached nor missing an upstream it could not get",
      { branch: "main", unborn: true, hasUpstream: false, upstreamBranch: null, hasRemote: false },
      false,
      ["clean", "protected"],
    ],
  ])("%s", (_name, fields, unreachable, chips) => {
    const s = status({ lfsInstalled: false, ...fields });
    expect(visibleChips({ status: s, protectedBranches: PROTECTED, remoteUnreachable: unreachable })).toEqual(chips);
  });

  it.each([
    ["merge", 2, "MERGING", "Merging in progress — 2 conflicts to resolve. Click to open."],
    ["rebase", 1, "REBASING", "Rebasing in progress — 1 conflict to resolve. Click to open."],
    ["cherry-pick", 0, "CHERRY-PICKING", "Cherry-picking in progress — all conflicts resolved. Click to open."],
    ["revert", 0, "REVERTING", "Reverting in progress — all conflicts resolved. Click to open."],
    ["bisect", 2, "BISECTING", "Bisecting in progress — mark commits as good/bad. Click to open."],
  ])("the %s chip with %i conflicts", (op, count, label, tip) => {
    expect(opChipLabel(op)).toBe(label);
    expect(opChipTooltip(op, count)).toBe(tip);
  });

  it("shows no chip for an operation it does not know", () => {
    expect(opChipLabel("apply-mailbox")).toBeNull();
    expect(visibleChips({ status: status({ branch: "x", lfsInstalled: false, inProgressOp: "am" as never }), protectedBranches: [], remoteUnreachable: false })).toEqual([
      "clean",
    ]);
  });

  it.each([
    [{ asked: null, commitCount: null, firstParentDepth: null }, "Shallow"],
    // Nothing better known: the first-parent length stands in as the depth.
    [{ asked: null, commitCount: null, firstParentDepth: 50 }, "Shallow · depth 50"],
    [{ asked: null, commitCount: 1, firstParentDepth: 1 }, "Shallow · 1 commit"],
    // 50 asked, 518 arrived: both said, each for what it is.
    [{ asked: 50, commitCount: 518, firstParentDepth: 300 }, "Shallow · depth 50 · 518 commits"],
  ])("shallow chip %j", (facts, text) => {
    expect(shallowChipText(facts)).toBe(text);
  });

  it.each([
    ["abc", 50],
    ["", 50],
    ["12", 12],
    ["7.9", 7],
  ])("depth field %j deepens by %i", (text, depth) => {
    expect(parseDepth(text)).toBe(depth);
  });
});

describe("branch header", () => {
  it.each([
    [0, 0, "Clean"],
    [0, 3, "3 unstaged"],
    [2, 0, "2 staged"],
    [2, 3, "2 staged, 3 unstaged"],
  ])("%i staged and %i unstaged read %j", (staged, unstaged, text) => {
    expect(changesText(staged, unstaged)).toBe(text);
  });
});

describe("insight cards", () => {
  const cards = (fields: Partial<RepoStatus>, ciState: string | null = null) =>
    insightCards({ status: status({ branch: "topic", ...fields }), ciState, now: NOW });
  const titles = (fields: Partial<RepoStatus>, ciState: string | null = null) => cards(fields, ciState).map((c) => c.title);

  it("shows nothing for a clean, fetched, tracked branch in sync", () => {
    expect(cards({})).toEqual([]);
  });

  it.each<[string, Partial<RepoStatus>, string | null, object]>([
    ["CI failure", {}, "failure", { title: "CI failing", description: "Checks are failing on topic", severity: "danger", action: { label: "View", run: "view-ci" } }],
    ["CI success", {}, "success", { title: "CI passing", description: "All checks passing on topic", severity: "info", action: undefined }],
    ["CI pending", {}, "pending", { title: "CI running", description: "Checks in progress on topic", severity: "warning", action: { label: "View", run: "view-ci" } }],
    ["a cherry-pick with conflicts", { inProgressOp: "cherry-pick", conflictCount: 1 }, null, { title: "Cherry-pick in progress", description: "1 conflict to resolve", severity: "danger", action: { label: "Open", run: "open-operation" } }],
    ["a merge without conflicts", { inProgressOp: "merge", conflictCount: 0 }, null, { title: "Merge in progress", description: "Merge is active — continue or abort" }],
    ["a detached HEAD", { detachedAt: "abc1234", branch: "HEAD" }, null, { title: "Detached HEAD at abc1234", severity: "warning" }],
    ["changes on a protected branch", { isProtectedBranch: true, isClean: false }, null, { title: "Working on protected branch", description: "topic is protected — consider creating a feature branch" }],
    ["one commit behind", { behindCount: 1 }, null, { title: "1 commit behind", severity: "warning", action: { label: "Pull", run: "pull" } }],
    ["three commits ahead", { aheadCount: 3 }, null, { title: "3 commits ahead", description: "Ready to push to remote", action: { label: "Push", run: "push" } }],
    ["two staged files", { stagedCount: 2, isClean: false }, null, { title: "2 files staged", action: { label: "Commit", run: "commit" } }],
    ["no upstream", { hasUpstream: false }, null, { title: "No tracking branch", description: "topic has no upstream — push to set one", action: { label: "Push", run: "push" } }],
    ["LFS missing", { hasLfs: true, lfsInstalled: false }, null, { title: "Git LFS not installed", severity: "warning" }],
    ["never fetched", { lastFetchAt: null }, null, { title: "Remote never fetched", description: "Fetch to check for remote changes", action: { label: "Fetch", run: "fetch" } }],
    ["stale remote data", { lastFetchAt: NOW - 2 * H }, null, { title: "Remote data is stale", description: "Last fetched 2h ago", action: { label: "Fetch", run: "fetch" } }],
  ])("%s", (_name, fields, ci, expected) => {
    const list = cards(fields, ci);
    expect(list).toHaveLength(1);
    const { action, ...rest } = expected as { action?: unknown };
    expect(list[0]).toMatchObject(rest);
    if ("action" in expected) expect(list[0].action).toEqual(action);
  });

  // Ahead counts and the missing upstream must not contradict each other, and no card offers a
  // push that has no remote to go to.
  it.each<[string, Partial<RepoStatus>, [title: string, description: string, action: string | undefined][]]>([
    ["ahead of its upstream", { aheadCount: 1 }, [["1 commit ahead", "Ready to push to remote", "Push"]]],
    ["no upstream, nothing to push", { hasUpstream: false }, [["No tracking branch", "topic has no upstream — push to set one", "Push"]]],
    [
      "no upstream, one commit",
      { hasUpstream: false, aheadCount: 1 },
      [
        ["1 unpushed commit", "Push to send them and set the upstream", "Push"],
        ["No tracking branch", "topic has no upstream — push to set one", "Push"],
      ],
    ],
    [
      "no upstream, two commits",
      { hasUpstream: false, aheadCount: 2 },
      [
        ["2 unpushed commits", "Push to send them and set the upstream", "Push"],
        ["No tracking branch", "topic has no upstream — push to set one", "Push"],
      ],
    ],
    ["no remote", { hasUpstream: false, hasRemote: false }, [["No tracking branch", "No remote configured", undefined]]],
    [
      "no remote, one commit",
      { hasUpstream: false, hasRemote: false, aheadCount: 1 },
      [
        ["1 unpushed commit", "No remote configured", undefined],
        ["No tracking branch", "No remote configured", undefined],
      ],
    ],
  ])("ahead and upstream cards: %s", (_name, fields, expected) => {
    const shown = cards(fields)
      .filter((c) => c.id === "ahead" || c.id === "no-upstream")
      .map((c) => [c.title, c.description, c.action?.label]);
    expect(shown).toEqual(expected);
  });

  it("keeps the order: CI, operation, detached, protected, behind, ahead, staged, upstream, LFS, fetch", () => {
    expect(
      titles(
        {
          inProgressOp: "rebase",
          conflictCount: 2,
          isProtectedBranch: true,
          isClean: false,
          behindCount: 1,
          aheadCount: 1,
          stagedCount: 1,
          hasUpstream: false,
          hasLfs: true,
          lfsInstalled: false,
          lastFetchAt: null,
        },
        "failure",
      ),
    ).toEqual([
      "CI failing",
      "Rebase in progress",
      "Working on protected branch",
      "1 commit behind",
      "1 unpushed commit",
      "1 file staged",
      "No tracking branch",
      "Git LFS not installed",
      "Remote never fetched",
    ]);
  });

  it("offers no upstream card on a detached HEAD, and none for an unknown CI state", () => {
    expect(titles({ detachedAt: "abc1234", branch: "HEAD", hasUpstream: false }, "unknown")).toEqual(["Detached HEAD at abc1234"]);
  });

  it("asks nothing of a repository without commits and without a remote", () => {
    // A fresh `git init`: nothing to push, no remote to fetch from, not detached.
    expect(titles({ branch: "main", unborn: true, hasUpstream: false, hasRemote: false, lastFetchAt: null })).toEqual([]);
    // Cloned while empty: the remote is there, so its fetch time still counts.
    expect(titles({ branch: "main", unborn: true, hasUpstream: false, hasRemote: true, lastFetchAt: null })).toEqual([
      "Remote never fetched",
    ]);
    // Without a remote a stale time is no reason to fetch either.
    expect(titles({ hasRemote: false, lastFetchAt: NOW - 2 * H })).toEqual([]);
  });
});
