import { beforeEach, describe, expect, it, vi } from "vitest";
import { call, CommandFailure } from "@/lib/ipc";
import { resetQueriesForTests } from "@/lib/query";
import type { BranchRow, StashRow, TagRow } from "@/lib/types";
import { readTags } from "@/data/log";
import {
  applySidebarEvent,
  cacheKeys,
  loadBranchData,
  readCaches,
  SidebarTrackers,
  sortTags,
  wellFormed,
  type SidebarEvent,
  type SidebarLists,
} from "./data";

vi.mock("@/lib/ipc", async (importOriginal) => ({
  ...(await importOriginal<typeof import("@/lib/ipc")>()),
  call: vi.fn(),
}));

const REPO = "/w/r";

// The tags go through the page's query cache, which must not carry one test's answer into
// the next.
beforeEach(() => resetQueriesForTests());

const branch = (name: string, fields: Partial<BranchRow> = {}): BranchRow => ({
  name,
  current: false,
  ahead: 0,
  behind: 0,
  hasRemote: true,
  trackingRemote: "origin",
  remoteBranch: name,
  ...fields,
});
const tag = (name: string, hasLocal = true, hasRemote = true): TagRow => ({ name, hasLocal, hasRemote, oid: "" });
const stash = (index: number, oid: string, message = `m${index}`): StashRow => ({
  index,
  ref: `stash@{${index}}`,
  message,
  date: "",
  oid,
});

function lists(): SidebarLists {
  return {
    branches: [branch("main", { current: true }), branch("dev", { ahead: 2 })],
    remotes: [{ name: "origin", branches: ["origin/main", "origin/dev"] }],
    tags: [tag("v1.0.0"), tag("nightly")],
    stashes: [stash(0, "a"), stash(1, "b"), stash(7, "c")],
  };
}

function core(answers: Record<string, unknown>) {
  vi.mocked(call).mockImplementation(((cmd: string) => {
    const a = answers[cmd];
    return a instanceof Error ? Promise.reject(a) : Promise.resolve(a);
  }) as never);
}

/** Like `core`, but each call's answer waits until `release` lets the oldest `count` calls go. */
function heldCore(answers: Record<string, unknown>): (count?: number) => Promise<void> {
  const waiting: (() => void)[] = [];
  vi.mocked(call).mockImplementation(((cmd: string) => new Promise((resolve) => waiting.push(() => resolve(answers[cmd])))) as never);
  return async (count = waiting.length) => {
    for (const answer of waiting.splice(0, count)) answer();
    // Lets the loads whose answers are all in finish.
    for (let i = 0; i < 10; i++) await Promise.resolve();
  };
}

describe("bus events", () => {
  const cases: [string, SidebarEvent, (l: SidebarLists) => unknown, unknown][] = [
    ["branch-patch merges fields", { event: "branch-patch", payload: { branch: "dev", ahead: 0, hasRemote: true } }, (l) => l.branches[1], branch("dev")],
    ["branch-removed drops the row", { event: "branch-removed", payload: { branch: "dev" } }, (l) => l.branches.map((b) => b.name), ["main"]],
    [
      "remote-branch-removed drops remote/branch from that remote",
      { event: "remote-branch-removed", payload: { remote: "origin", branch: "dev" } },
      (l) => l.remotes[0].branches,
      ["origin/main"],
    ],
    [
      "tag-created adds a local tag in version order",
      { event: "tag-created", payload: { name: "v2.0.0", pushed: false, oid: "x" } },
      (l) => l.tags.map((t) => [t.name, t.hasLocal, t.hasRemote]),
      [["v2.0.0", true, false], ["v1.0.0", true, true], ["nightly", true, true]],
    ],
    ["tag-created of a listed tag changes nothing", { event: "tag-created", payload: { name: "nightly", pushed: false } }, (l) => l.tags, lists().tags],
    ["tag-updated merges fields", { event: "tag-updated", payload: { name: "nightly", hasRemote: false } }, (l) => l.tags[1], tag("nightly", true, false)],
    [
      "tag-removed of both sides drops the row",
      { event: "tag-removed", payload: { name: "nightly", deletedLocal: true, deletedRemote: true } },
      (l) => l.tags.map((t) => t.name),
      ["v1.0.0"],
    ],
    [
      "tag-removed of the local side only keeps it remote-only",
      { event: "tag-removed", payload: { name: "nightly", deletedLocal: true, deletedRemote: false } },
      (l) => l.tags[1],
      tag("nightly", false, true),
    ],
    [
      "stash-created puts the new row in front",
      { event: "stash-created", payload: stash(0, "n") },
      (l) => l.stashes.map((s) => s.oid),
      ["n", "a", "b", "c"],
    ],
    ["stash-created of a listed oid changes nothing", { event: "stash-created", payload: stash(0, "b") }, (l) => l.stashes.map((s) => s.oid), ["a", "b", "c"]],
    [
      "stash-dropped removes by list position, not by the index field",
      { event: "stash-dropped", payload: { index: 2 } },
      (l) => l.stashes.map((s) => s.oid),
      ["a", "b"],
    ],
    [
      "stash-renamed sets the message of that oid",
      { event: "stash-renamed", payload: { oid: "b", message: "renamed" } },
      (l) => l.stashes.map((s) => s.message),
      ["m0", "renamed", "m7"],
    ],
  ];
  it.each(cases)("%s", (_, event, pick, expected) => {
    expect(pick(applySidebarEvent(lists(), event, new SidebarTrackers()))).toEqual(expected);
  });

  // A load's answer is old or new relative to each change by when the load began, and the
  // answers come from a core that still holds the state from before every change here.
  it("a branch patch shows over an answer of a load begun before it, and a load begun after it shows the core's counts", async () => {
    const trackers = new SidebarTrackers();
    core({ get_branches: { branches: [branch("main", { current: true }), branch("dev", { ahead: 2 })], gitflowConfig: { detected: false } }, get_remotes: [], get_tags: [] });
    let shown = lists();
    const older = loadBranchData(REPO, () => shown, trackers);
    shown = applySidebarEvent(shown, { event: "branch-patch", payload: { branch: "dev", ahead: 0 } }, trackers);
    expect((await older)?.branches[1].ahead).toBe(0);
    expect((await loadBranchData(REPO, () => shown, trackers))?.branches[1].ahead).toBe(2);
  });

  it("a tag created while a load runs stays through its answer, and the next load's answer decides", async () => {
    const trackers = new SidebarTrackers();
    core({ get_branches: [], get_remotes: [], get_tags: [tag("v1.0.0")] });
    let shown = lists();
    const older = loadBranchData(REPO, () => shown, trackers);
    shown = applySidebarEvent(shown, { event: "tag-created", payload: { name: "v3.0.0", pushed: true } }, trackers);
    expect((await older)?.tags.map((t) => t.name)).toEqual(["v3.0.0", "v1.0.0"]);
    expect((await loadBranchData(REPO, () => shown, trackers))?.tags.map((t) => t.name)).toEqual(["v1.0.0"]);
  });

  it("a tag removed while a load was under way does not come back from that load, and can be made again", async () => {
    const trackers = new SidebarTrackers();
    // The loads read the local refs after the removal and the remote ones before it.
    const release = heldCore({ get_branches: [], get_remotes: [], get_tags: [tag("v3.0.0", false), tag("v1.0.0"), tag("nightly", false)] });
    let shown = lists();
    // The first load's tags, branches and remotes; the second shares its tag read.
    const first = loadBranchData(REPO, () => shown, trackers);
    const second = loadBranchData(REPO, () => shown, trackers);
    // Created and pushed a moment ago, so the insert tracker still holds it too.
    shown = applySidebarEvent(shown, { event: "tag-created", payload: { name: "v3.0.0", pushed: true } }, trackers);
    shown = applySidebarEvent(shown, { event: "tag-removed", payload: { name: "v3.0.0", deletedLocal: true, deletedRemote: true } }, trackers);
    shown = applySidebarEvent(shown, { event: "tag-removed", payload: { name: "nightly", deletedLocal: true, deletedRemote: true } }, trackers);
    await release(3);
    expect((await first)?.tags.map((t) => t.name)).toEqual(["v1.0.0"]);
    shown = applySidebarEvent(shown, { event: "tag-created", payload: { name: "nightly", pushed: false } }, trackers);
    await release();
    expect((await second)?.tags.map((t) => [t.name, t.hasLocal, t.hasRemote])).toEqual([
      ["v1.0.0", true, true],
      ["nightly", true, false],
    ]);
    // A load begun after the changes shows whatever the repository holds.
    const later = loadBranchData(REPO, () => shown, trackers);
    await release();
    expect((await later)?.tags.map((t) => t.name)).toEqual(["v3.0.0", "v1.0.0", "nightly"]);
  });

  it("a load begun after a tag change reads the tags anew instead of sharing a read begun before the change", async () => {
    const trackers = new SidebarTrackers();
    const tagAnswers = [[tag("v1.0.0")], [tag("v3.0.0", true, false), tag("v1.0.0")]];
    let release: () => void = () => {};
    const held = new Promise<void>((resolve) => (release = resolve));
    vi.mocked(call).mockImplementation(((cmd: string) => {
      if (cmd !== "get_tags") return Promise.resolve([]);
      const answer = tagAnswers.shift();
      return held.then(() => answer);
    }) as never);
    // The log's read, begun before the tag was made.
    const logRead = readTags(REPO);
    const shown = applySidebarEvent(lists(), { event: "tag-created", payload: { name: "v3.0.0", pushed: false } }, trackers);
    const load = loadBranchData(REPO, () => shown, trackers);
    release();
    await logRead;
    expect((await load)?.tags.map((t) => t.name)).toEqual(["v3.0.0", "v1.0.0"]);
    expect(trackers.tagsPending()).toBe(false);
  });

  it.each([
    ["branch-patch", { branch: 3 }, false],
    ["branch-patch", { branch: "x", ahead: 1 }, true],
    ["stash-dropped", { index: "1" }, false],
    ["remote-branch-removed", { remote: "o" }, false],
    ["tag-removed", null, false],
  ])("%s with %j is well formed: %s", (event, payload, ok) => {
    expect(wellFormed({ event, payload })).toBe(ok);
  });
});

describe("branch loads", () => {
  beforeEach(() => {
    vi.mocked(call).mockReset();
    localStorage.clear();
  });

  it("keeps the branches coming when the core has no tags yet, and the tags on screen", async () => {
    core({
      get_branches: { branches: [branch("main")], gitflowConfig: { detected: false } },
      get_remotes: [{ name: "origin", branches: [] }],
      get_tags: new CommandFailure("get_tags", "Command get_tags not found"),
    });
    const result = await loadBranchData(REPO, lists, new SidebarTrackers());
    expect(result?.branches.map((b) => b.name)).toEqual(["main"]);
    expect(result?.tags).toEqual(lists().tags);
    expect(localStorage.getItem(cacheKeys(REPO).tags)).toBeNull();
  });

  it("leaves everything as it was when branches or remotes fail", async () => {
    core({ get_branches: { branches: [] }, get_remotes: new CommandFailure("get_remotes", "boom"), get_tags: [] });
    expect(await loadBranchData(REPO, lists, new SidebarTrackers())).toBeNull();
    expect(localStorage.getItem(cacheKeys(REPO).branches)).toBeNull();
  });

  it("caches the rows unpatched and the git-flow configuration only when detected, and reads both back", async () => {
    const trackers = new SidebarTrackers();
    const flow = { detected: true, developBranch: "develop", productionBranch: "main", prefixes: { feature: "feature/" } };
    core({ get_branches: { branches: [branch("main")], gitflowConfig: flow }, get_remotes: [], get_tags: [tag("a"), tag("v0.1.0")] });
    const load = loadBranchData(REPO, lists, trackers);
    // A patch made while the load runs shows over its answer, but the cache keeps the answer.
    trackers.branchOverlay.record("main", { ahead: 9 });
    const result = await load;
    expect(result?.branches[0].ahead).toBe(9);
    const cached = readCaches(REPO);
    expect(cached.lists.branches[0].ahead).toBe(0);
    expect(cached.lists.tags.map((t) => t.name)).toEqual(["v0.1.0", "a"]);
    expect(cached.gitflow).toEqual({ developBranch: "develop", productionBranch: "main", prefixes: { feature: "feature/" } });
    expect(cached.hasBranchCache).toBe(true);
  });

  it("reads a cached object with branches and a missing cache as no branches", () => {
    localStorage.setItem(cacheKeys(REPO).branches, JSON.stringify({ branches: [branch("x")] }));
    expect(readCaches(REPO).lists.branches.map((b) => b.name)).toEqual(["x"]);
    expect(readCaches("/other").hasBranchCache).toBe(false);
  });
});

describe("tag order", () => {
  it("puts versions first, newest first by number, then other names in locale order", () => {
    const names = ["beta", "v1.10.0", "v1.9.3", "2.0.0", "alpha", "v1.9.10-rc1", "v1.2"];
    expect(sortTags(names.map((n) => tag(n))).map((t) => t.name)).toEqual([
      "2.0.0",
      "v1.10.0",
      "v1.9.10-rc1",
      "v1.9.3",
      "alpha",
      "beta",
      "v1.2",
    ]);
  });
});
