import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { CommandFailure } from "@/lib/ipc";
import type { BranchClassification, ClassifiedBranch } from "@/lib/types";
import { OUTSIDE_TAB, RepoTabContext, type RepoTabState } from "@/state/repoTab";
import { calls, callsOf, emitted, installFakeCore, type Handlers } from "@/test/fakeCore";
import { mount, settle, unmountAll } from "@/test/render";
import { BranchesView } from "./BranchesView";

vi.mock("@/lib/ipc", (importOriginal) => import("@/test/fakeCore").then((m) => m.fakeIpc(importOriginal)));
vi.mock("@/lib/errors", async (importOriginal) => ({
  ...(await importOriginal<typeof import("@/lib/errors")>()),
  reportError: () => {},
  notifySuccess: () => {},
}));

const REPO = "/w/repo";

const safe = (name: string, over: Partial<ClassifiedBranch> = {}): ClassifiedBranch => ({
  branch: name,
  hasUpstream: true,
  localOnlyCommitCount: 0,
  mergedInto: ["main"],
  onRemote: true,
  remoteTipMatches: true,
  riskLevel: "safe",
  risks: [],
  safe: true,
  safeReasons: [],
  squashMergedInto: [],
  unpushedCommitCount: 0,
  ...over,
});

const classification: BranchClassification = {
  currentBranch: "main",
  protected: ["main"],
  kept: [],
  safe: [safe("a"), safe("b"), safe("moved", { remoteTipMatches: false }), safe("local", { onRemote: false, hasUpstream: false })],
  unsafe: [],
};

let container: HTMLDivElement;
let root: Root;

beforeEach(() => {
  localStorage.clear();
  localStorage.setItem(`korvane:skipBranchIntro:${REPO}`, "1");
  ({ container, root } = mount());
});

afterEach(() => {
  unmountAll();
});

function core(over: Handlers = {}) {
  return installFakeCore({
    get_config_value_unmasked: () => "upstream",
    delete_branches: (args) => ({ deleted: args.branches, failed: [] }),
    delete_remote_branch: (args) => ({ deleted: `${args.remote}/${args.branch}`, unsetUpstream: [] }),
    ...over,
  });
}

async function render(shown: BranchClassification = classification) {
  const tab: RepoTabState = { ...OUTSIDE_TAB, repoPath: REPO, classification: shown, fetchClassification: vi.fn() };
  act(() =>
    root.render(
      <RepoTabContext.Provider value={tab}>
        <BranchesView />
      </RepoTabContext.Provider>,
    ),
  );
  await settle();
}

const button = (name: string) => [...document.querySelectorAll("button")].find((b) => b.textContent?.trim() === name)!;
const click = async (el: Element) => {
  act(() => (el as HTMLElement).click());
  await settle();
};
const dialog = () => document.querySelector('[role="dialog"]')!;
const remoteOption = () => [...dialog().querySelectorAll("label")].find((l) => l.textContent?.startsWith("Also delete"));

describe("BranchesView deleting on the remote", () => {
  it("deletes nothing on the remote unless asked", async () => {
    core();
    await render();
    await click(button("Prune All Safe"));
    expect(remoteOption()?.textContent).toBe("Also delete their 2 copies on upstream");
    await click(button("Delete 4 Branches"));
    expect(callsOf("delete_remote_branch")).toEqual([]);
    expect(container.textContent).toContain("Deleted 4 branches.");
  });

  it("deletes the copies that are the local tip, on the default remote, after their local branch is gone", async () => {
    core({
      delete_branches: () => ({ deleted: ["b", "moved", "local"], failed: [{ branch: "a", error: "in use" }] }),
    });
    await render();
    await click(button("Prune All Safe"));
    await click(remoteOption()!.querySelector('[role="checkbox"]')!);
    await click(button("Delete 4 Branches"));
    // "a" stayed locally, so its copy stays too; "moved" holds other commits.
    expect(calls().map((c) => c.cmd).filter((c) => c.startsWith("delete_"))).toEqual(["delete_branches", "delete_remote_branch"]);
    expect(callsOf("delete_remote_branch")).toEqual([{ repoPath: REPO, remote: "upstream", branch: "b", force: false }]);
    expect(emitted("remote-branch-removed")).toEqual([{ remote: "upstream", branch: "b" }]);
    expect(container.textContent).toContain("Deleted 3/4 branches. Also deleted 1 on upstream.");
    expect(container.textContent).toContain("Some branches could not be deleted: a: in use");
  });

  it("says which copies the remote refused, and falls back to origin without a configured default", async () => {
    core({
      get_config_value_unmasked: () => {
        throw new CommandFailure("get_config_value_unmasked", "No value found for key: defaultRemote");
      },
      delete_remote_branch: (args) => {
        if (args.branch === "a") throw new CommandFailure("delete_remote_branch", "Failed to delete remote branch 'origin/a': protected");
        return { deleted: `origin/${args.branch}`, unsetUpstream: [] };
      },
    });
    await render();
    await click(button("Prune All Safe"));
    await click(remoteOption()!.querySelector('[role="checkbox"]')!);
    await click(button("Delete 4 Branches"));
    expect(callsOf("delete_remote_branch").map((a) => [a.remote, a.branch])).toEqual([
      ["origin", "a"],
      ["origin", "b"],
    ]);
    expect(container.textContent).toContain("Deleted 4 branches. Also deleted 1 on origin.");
    expect(container.textContent).toContain("Some branches could not be deleted on origin: a: Failed to delete remote branch 'origin/a': protected");
  });
});

describe("BranchesView when the remote holds more than was seen", () => {
  it("keeps a copy that received a colleague's commit since the scan, says whose, and offers to fetch it", async () => {
    const message = "Remote branch 'upstream/b' was not deleted: upstream/b holds commits that were never fetched here, so no local branch contains them. Fetch upstream to look at them first.";
    core({
      delete_remote_branch: (args) => {
        if (args.branch === "b") {
          throw new CommandFailure("delete_remote_branch", {
            code: "GIT_FAILURE",
            message,
            operation: "delete-remote-branch",
            details: { remote: "upstream", remoteBranch: "b", remoteTip: "d".repeat(40), fetched: false, authors: [] },
          });
        }
        return { deleted: `${args.remote}/${args.branch}`, unsetUpstream: [] };
      },
      fetch_remote: () => "Fetched",
    });
    await render();
    await click(button("Prune All Safe"));
    await click(remoteOption()!.querySelector('[role="checkbox"]')!);
    await click(button("Delete 4 Branches"));
    expect(container.textContent).toContain("Deleted 4 branches. Also deleted 1 on upstream.");
    expect(container.textContent).toContain(`Some branches could not be deleted on upstream: b: ${message}`);
    expect(emitted("remote-branch-removed")).toEqual([{ remote: "upstream", branch: "a" }]);

    await click(button("Fetch upstream"));
    expect(callsOf("fetch_remote")).toEqual([{ repoPath: REPO }]);
    expect(emitted("korvane:refresh")).toContainEqual({ repoPath: REPO, reason: "remote-fetched", scopes: ["sidebar-core", "log", "status"] });
  });

  it("offers no fetch for a copy the remote refused for another reason", async () => {
    core({
      delete_remote_branch: () => {
        throw new CommandFailure("delete_remote_branch", "Failed to delete remote branch 'upstream/a': protected");
      },
    });
    await render();
    await click(button("Prune All Safe"));
    await click(remoteOption()!.querySelector('[role="checkbox"]')!);
    await click(button("Delete 4 Branches"));
    expect(container.textContent).toContain("Some branches could not be deleted on upstream");
    expect([...document.querySelectorAll("button")].some((b) => b.textContent?.startsWith("Fetch"))).toBe(false);
  });
});

describe("BranchesView moving a kept branch into the safe list", () => {
  const withKept: BranchClassification = {
    ...classification,
    safe: [safe("a")],
    kept: [
      { name: "old-copy", reason: "on remote (behind)" },
      { name: "wip-ahead", reason: "on remote (ahead)" },
      { name: "forked", reason: "on remote (diverged)" },
    ],
  };
  const rowOf = (name: string) => [...container.querySelectorAll("span")].find((s) => s.textContent === name)!.parentElement!;
  const action = (row: Element, title: string) => row.querySelector<HTMLButtonElement>(`button[title="${title}"]`);

  it("offers it only where the remote holds every local commit, and then deletes it with the safe ones", async () => {
    core();
    await render(withKept);
    await click(container.querySelector('section[aria-label="Kept Branches"] > button')!);
    expect(action(rowOf("wip-ahead"), "Include in safe-to-delete list")).toBeNull();
    expect(action(rowOf("forked"), "Include in safe-to-delete list")).toBeNull();
    await click(action(rowOf("old-copy"), "Include in safe-to-delete list")!);
    expect(container.textContent).toContain("2 safe to delete");
    expect(action(rowOf("old-copy"), "Move back to kept")).not.toBeNull();

    await click(button("Prune All Safe"));
    await click(button("Delete 2 Branches"));
    expect(callsOf("delete_branches")).toEqual([{ repoPath: REPO, branches: ["a", "old-copy"] }]);
  });
});
