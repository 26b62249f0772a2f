import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { CommandFailure } from "@/lib/ipc";
import type { RepoStatus } from "@/lib/types";
import { CLEAN } from "@/frame/repo/testStatus";
import { OUTSIDE_TAB, RepoTabContext, type RepoTabState } from "@/state/repoTab";
import { rememberAskedDepth } from "@/state/shallowAsked";
import { callsOf, emitted, fireEvent, installFakeCore, resetFakeCore, type Handlers } from "@/test/fakeCore";
import { BranchHeader } from "./BranchHeader";
import { Toolbar } from "./Toolbar";

vi.mock("@/lib/ipc", (importOriginal) => import("@/test/fakeCore").then((m) => m.fakeIpc(importOriginal)));

const reportError = vi.fn();
const notifySuccess = vi.fn();
const notifyWarning = vi.fn();
vi.mock("@/lib/errors", async (importOriginal) => {
  const actual = await importOriginal<typeof import("@/lib/errors")>();
  return {
    ...actual,
    reportError: (...a: unknown[]) => reportError(...a),
    notifySuccess: (...a: unknown[]) => notifySuccess(...a),
    notifyWarning: (...a: unknown[]) => notifyWarning(...a),
  };
});

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const REPO = "/work/demo";
const NOW = Date.now();

let core: Handlers;
const fire = (event: string, payload: unknown = null) => fireEvent(event, payload, act);

let container: HTMLDivElement;
let root: Root;
let tab: RepoTabState;

function status(fields: Partial<RepoStatus> = {}): RepoStatus {
  return { ...CLEAN, isProtectedBranch: false, lfsInstalled: false, lastFetchAt: NOW - 60_000, ...fields };
}

function render(fields: Partial<RepoStatus> = {}, tabFields: Partial<RepoTabState> = {}) {
  tab = {
    ...OUTSIDE_TAB,
    repoPath: REPO,
    active: true,
    status: status(fields),
    patchStatus: vi.fn(),
    startLoading: vi.fn(),
    stopLoading: vi.fn(),
    burstPoll: vi.fn(),
    ...tabFields,
  };
  act(() =>
    root.render(
      <RepoTabContext.Provider value={tab}>
        <Toolbar mainView="log" onToggleView={() => {}} />
      </RepoTabContext.Provider>,
    ),
  );
}

async function settle(rounds = 6) {
  for (let i = 0; i < rounds; i++) {
    await act(async () => {
      await new Promise((r) => setTimeout(r, 0));
    });
  }
}

function button(name: string, scope: ParentNode = document): HTMLButtonElement {
  const all = [...scope.querySelectorAll("button")] as HTMLButtonElement[];
  const found = all.find((b) => b.getAttribute("aria-label") === name) ?? all.find((b) => b.textContent?.trim() === name);
  if (!found) throw new Error(`no button ${name}`);
  return found;
}
const dialogTitle = () => document.querySelector('[role="dialog"] h2')?.textContent ?? null;
const hasButton = (name: string) =>
  [...document.querySelectorAll("button")].some((b) => b.getAttribute("aria-label") === name || b.textContent?.trim() === name);
async function click(el: Element) {
  act(() => {
    el.dispatchEvent(new MouseEvent("click", { bubbles: true, cancelable: true }));
  });
  await settle();
}

beforeEach(() => {
  core = installFakeCore({
    push_branch: (a) => `Pushed ${a.branch} → origin/${a.branch}`,
    pull_current_branch: () => "Pulled main",
    fetch_remote: () => null,
    create_stash: () => ({ message: "ok" }),
  });
  reportError.mockReset();
  notifySuccess.mockReset();
  notifyWarning.mockReset();
  container = document.createElement("div");
  document.body.append(container);
  root = createRoot(container);
});

afterEach(() => {
  act(() => root.unmount());
  container.remove();
  resetFakeCore();
});

describe("quick push", () => {
  it("pushes once however often it is triggered during the request, then patches and announces", async () => {
    let finish: (text: string) => void = () => {};
    core.push_branch = () => new Promise((resolve) => (finish = resolve));
    render({ branch: "topic", aheadCount: 2 });
    await settle();
    await click(button("Push"));
    fire("trigger-quick-push");
    await click(button("Push"));
    expect(callsOf("push_branch")).toEqual([{ repoPath: REPO, branch: "topic" }]);
    expect(emitted("sidebar-push-loading")).toEqual(["topic"]);

    act(() => finish("Pushed topic → origin/topic"));
    await settle();
    expect(notifySuccess).toHaveBeenCalledWith("Pushed", "Pushed topic → origin/topic");
    expect(tab.patchStatus).toHaveBeenCalledWith({ aheadCount: 0 });
    expect(emitted("branch-patch")).toEqual([{ branch: "topic", ahead: 0, hasRemote: true }]);
    expect(emitted("korvane:refresh")).toContainEqual({
      repoPath: REPO,
      reason: "mutation",
      scopes: ["sidebar-core", "log", "status", "github", "prs", "ci-changed"],
    });
    expect(emitted("sidebar-push-loading")).toEqual(["topic", null]);
  });

  it("reports a failed push and clears the marks", async () => {
    core.push_branch = () => {
      throw new CommandFailure("push_branch", { code: "NETWORK_ERROR", message: "Could not resolve host" });
    };
    render({ aheadCount: 1 });
    await settle();
    await click(button("Push"));
    expect(reportError).toHaveBeenCalledWith("Push failed", expect.anything(), expect.anything());
    expect(tab.patchStatus).not.toHaveBeenCalled();
    expect(emitted("sidebar-push-loading")).toEqual(["main", null]);
    expect(button("Push").disabled).toBe(false);
  });

  it.each([
    ["an inactive tab", {}, { active: false }],
    ["a detached HEAD", { detachedAt: "abc1234", branch: "HEAD" }, {}],
  ])("does nothing in %s", async (_name, fields, tabFields) => {
    render({ aheadCount: 1, ...fields }, tabFields);
    await settle();
    fire("trigger-quick-push");
    await settle();
    expect(callsOf("push_branch")).toEqual([]);
  });
});

describe("a push the remote refused", () => {
  const refused = (rejected: string) => () => {
    throw new CommandFailure("push_branch", {
      code: "GIT_FAILURE",
      message: "git failed: To /srv/origin.git\n ! [rejected] topic -> topic (non-fast-forward)\nerror: failed to push some refs",
      operation: "push",
      details: { rejected, branch: "topic", remote: "origin", remoteBranch: "topic" },
    });
  };
  const dialogText = () => document.querySelector('[role="dialog"]')?.textContent ?? "";

  it("offers pull or a confirmed lease push to the same branch instead of a toast", async () => {
    core.push_branch = refused("non-fast-forward");
    render({ branch: "topic", aheadCount: 2, behindCount: 1 });
    await settle();
    await click(button("Push"));
    expect(reportError).not.toHaveBeenCalled();
    expect(dialogTitle()).toBe("Push refused");
    expect(dialogText()).toContain("origin/topic has commits that topic no longer has");

    await click(button("Push with lease…"));
    expect(dialogTitle()).toBe("Push with lease?");
    expect(dialogText()).toContain("This replaces origin/topic with your topic");
    expect(callsOf("push_branch")).toHaveLength(1);

    core.push_branch = (a) => `Pushed ${a.branch} → origin/${a.branch}`;
    await click(button("Push topic to origin/topic"));
    expect(callsOf("push_branch")).toEqual([
      { repoPath: REPO, branch: "topic" },
      { repoPath: REPO, branch: "topic", forceWithLease: true },
    ]);
    expect(dialogTitle()).toBeNull();
    expect(notifySuccess).toHaveBeenCalledWith("Pushed", "Pushed topic → origin/topic");
  });

  it("pulls when pull is chosen, and offers no lease where it cannot succeed", async () => {
    core.push_branch = refused("fetch-first");
    render({ branch: "topic", aheadCount: 1, behindCount: 1 });
    await settle();
    await click(button("Push"));
    expect(dialogTitle()).toBe("Push refused");
    expect(hasButton("Push with lease…")).toBe(false);
    await click(button("Pull", document.querySelector('[role="dialog"]')!));
    expect(dialogTitle()).toBeNull();
    expect(callsOf("pull_current_branch")).toEqual([{ repoPath: REPO }]);
  });

  it("shows a refusal of the lease push itself in the dialog again", async () => {
    core.push_branch = refused("non-fast-forward");
    render({ branch: "topic", aheadCount: 1 });
    await settle();
    await click(button("Push"));
    await click(button("Push with lease…"));
    core.push_branch = refused("stale-lease");
    await click(button("Push topic to origin/topic"));
    expect(dialogTitle()).toBe("Push refused");
    expect(dialogText()).toContain("origin/topic has commits that topic never contained");
    expect(hasButton("Push with lease…")).toBe(false);
    expect(reportError).not.toHaveBeenCalled();
  });
});

describe("a branch without upstream", () => {
  it("is pushed from the toolbar as the header card pushes it, while pull stays disabled", async () => {
    render({ branch: "fresh", hasUpstream: false, aheadCount: 0, behindCount: 0 });
    await settle();
    expect(button("Pull").disabled).toBe(true);
    expect(button("Push").disabled).toBe(false);
    await click(button("Push"));
    expect(callsOf("push_branch")).toEqual([{ repoPath: REPO, branch: "fresh" }]);
  });

  it("keeps push disabled on a detached HEAD and with an upstream and nothing ahead", async () => {
    render({ branch: "HEAD", detachedAt: "abc1234", hasUpstream: false, aheadCount: 0 });
    await settle();
    expect(button("Push").disabled).toBe(true);
    act(() => root.unmount());
    root = createRoot(container);
    render({ hasUpstream: true, aheadCount: 0 });
    await settle();
    expect(button("Push").disabled).toBe(true);
  });
});

describe("quick pull", () => {
  it("is disabled with nothing behind, yet the menu action still pulls", async () => {
    render({ behindCount: 0 });
    await settle();
    expect(button("Pull").disabled).toBe(true);
    fire("menu:pull");
    await settle();
    expect(callsOf("pull_current_branch")).toEqual([{ repoPath: REPO }]);
    expect(notifySuccess).toHaveBeenCalledWith("Pulled", "Pulled main");
    expect(tab.patchStatus).toHaveBeenCalledWith({ behindCount: 0 });
    expect(emitted("branch-patch")).toEqual([{ branch: "main", behind: 0 }]);
    expect(emitted("sidebar-pull-loading")).toEqual(["main", null]);
    expect(tab.startLoading).toHaveBeenCalledTimes(1);
    expect(tab.stopLoading).toHaveBeenCalledTimes(1);
    expect(tab.burstPoll).toHaveBeenCalled();
  });

  it("offers stashing instead of an error toast when local changes block the pull", async () => {
    core.pull_current_branch = () => {
      throw new CommandFailure("pull_current_branch", { code: "DIRTY_WORKING_TREE", message: "Pull blocked by uncommitted changes" });
    };
    render({ behindCount: 2, isClean: false });
    await settle();
    await click(button("Pull"));
    expect(reportError).not.toHaveBeenCalled();
    expect(tab.patchStatus).not.toHaveBeenCalled();
    expect(emitted("sidebar-pull-loading")).toEqual(["main", null]);
    expect(dialogTitle()).toBe("Stash and pull?");

    core.pull_current_branch = () => "Pulled main and re-applied your changes";
    await click(button("Stash, pull, and re-apply"));
    expect(callsOf("pull_current_branch").at(-1)).toEqual({ repoPath: REPO, autostash: true });
    expect(dialogTitle()).toBeNull();
    expect(tab.patchStatus).toHaveBeenCalledWith({ behindCount: 0 });
    expect(emitted("branch-patch")).toEqual([{ branch: "main", behind: 0 }]);
  });

  it("closes the stash-and-pull offer when its retry fails too, or when cancelled", async () => {
    core.pull_current_branch = () => {
      throw new CommandFailure("pull_current_branch", { code: "DIRTY_WORKING_TREE", message: "Pull blocked by uncommitted changes" });
    };
    render({ behindCount: 2, isClean: false });
    await settle();
    await click(button("Pull"));
    await click(button("Cancel"));
    expect(dialogTitle()).toBeNull();
    expect(callsOf("pull_current_branch")).toHaveLength(1);

    await click(button("Pull"));
    core.pull_current_branch = () => {
      throw new CommandFailure("pull_current_branch", { code: "GIT_FAILURE", message: "conflict on pop" });
    };
    await click(button("Stash, pull, and re-apply"));
    expect(dialogTitle()).toBeNull();
    expect(reportError).toHaveBeenCalledWith("Pull failed", expect.anything(), expect.anything());
    expect(tab.patchStatus).not.toHaveBeenCalled();
  });

  it("reports other pull failures under its title", async () => {
    core.pull_current_branch = () => {
      throw new CommandFailure("pull_current_branch", { code: "NETWORK_ERROR", message: "offline" });
    };
    render({ behindCount: 2 });
    await settle();
    await click(button("Pull"));
    expect(reportError).toHaveBeenCalledWith("Pull failed", expect.anything(), expect.anything());
  });
});

describe("fetching", () => {
  it("marks the remote unreachable after a failed fetch until a fetch succeeds", async () => {
    core.fetch_remote = () => {
      throw new CommandFailure("fetch_remote", { code: "NETWORK_ERROR", message: "offline" });
    };
    render();
    await settle();
    expect(hasButton("Remote unreachable")).toBe(false);
    await click(button("Fetch"));
    expect(reportError).toHaveBeenCalledWith("Fetch failed", expect.anything(), expect.anything());
    expect(hasButton("Remote unreachable")).toBe(true);

    core.fetch_remote = () => null;
    await click(button("Remote unreachable"));
    expect(callsOf("fetch_remote")).toHaveLength(2);
    expect(hasButton("Remote unreachable")).toBe(false);
    expect(emitted("korvane:refresh")).toContainEqual({
      repoPath: REPO,
      reason: "remote-fetched",
      scopes: ["sidebar-core", "log", "prs", "status"],
    });
  });

  it("cannot fetch or push without a remote, and the tooltips say why", async () => {
    // Commits to push and no upstream would enable Push; without a remote it has nowhere to go.
    render({ hasRemote: false, hasUpstream: false, lastFetchAt: null, aheadCount: 1 });
    await settle();
    expect(button("Fetch").disabled).toBe(true);
    expect(button("Push").disabled).toBe(true);
    act(() => {
      button("Push").parentElement!.dispatchEvent(new PointerEvent("pointermove", { bubbles: true, pointerType: "mouse" }));
    });
    await act(async () => {
      await new Promise((r) => setTimeout(r, 350));
    });
    expect(document.body.textContent).toContain("No remote configured");
    // Nor does the time of a fetch that can never run offer one.
    expect(hasButton("Never fetched")).toBe(false);
    // Nor do the shortcuts, which reach the toolbar whatever its buttons say: they say why instead.
    fire("trigger-quick-push");
    fire("trigger-quick-pull");
    await settle();
    expect(callsOf("push_branch")).toEqual([]);
    expect(callsOf("pull_current_branch")).toEqual([]);
    expect(notifyWarning.mock.calls).toEqual([
      ["Cannot push", "No remote configured"],
      ["Cannot pull", "No remote configured"],
    ]);
    act(() => {
      button("Fetch").parentElement!.dispatchEvent(new PointerEvent("pointermove", { bubbles: true, pointerType: "mouse" }));
    });
    await act(async () => {
      await new Promise((r) => setTimeout(r, 350));
    });
    expect(document.body.textContent).toContain("No remote configured");

    render({ hasRemote: true, hasUpstream: false, aheadCount: 1 });
    await settle();
    expect(button("Fetch").disabled).toBe(false);
    expect(button("Push").disabled).toBe(false);
  });

  it("follows background fetches of its own repository only", async () => {
    render();
    await settle();
    fire("auto-fetch-started", { repoPath: "/elsewhere" });
    expect(button("Fetch").disabled).toBe(false);
    fire("auto-fetch-started", { repoPath: REPO });
    expect(button("Fetch").disabled).toBe(true);
    fire("auto-fetch-error", { repoPath: REPO, error: "x" });
    expect(button("Fetch").disabled).toBe(false);
  });

  it.each([
    ["never fetched", null, "Never fetched"],
    ["fetched long ago", NOW - 2 * 3_600_000, "2h ago — fetch now"],
  ])("offers a fetch when %s", async (_name, at, label) => {
    render({ lastFetchAt: at });
    await settle();
    await click(button(label));
    expect(callsOf("fetch_remote")).toEqual([{ repoPath: REPO }]);
  });

  it("runs the refresh actions as fetches and relays refresh-all", async () => {
    render();
    await settle();
    fire("menu:refresh");
    await settle();
    fire("menu:fetch");
    await settle();
    fire("menu:refresh-all");
    await settle();
    expect(callsOf("fetch_remote")).toHaveLength(2);
    expect(emitted("request-refresh-all-tabs")).toHaveLength(1);
  });
});

describe("stash, chips and warnings", () => {
  it("stashes everything, untracked files included, and only with changes", async () => {
    render({ isClean: true });
    await settle();
    expect(button("Stash changes").disabled).toBe(true);
    render({ isClean: false });
    await click(button("Stash changes"));
    expect(callsOf("create_stash")).toEqual([{ repoPath: REPO, message: "", includeUntracked: true, stagedOnly: false }]);
    expect(notifySuccess).toHaveBeenCalledWith("Changes stashed", undefined);
  });

  it("shows a bisect without a conflict bubble, and its chip opens the merge dialog", async () => {
    render({ inProgressOp: "bisect", conflictCount: 2 });
    await settle();
    const chip = button("BISECTING");
    expect(chip.querySelector('[aria-label="2 conflicts"]')).toBeNull();
    await click(chip);
    expect(emitted("open-merge-dialog")).toHaveLength(1);

    render({ inProgressOp: "merge", conflictCount: 2 });
    await settle();
    expect(button("MERGING2").querySelector('[aria-label="2 conflicts"]')).not.toBeNull();
    render({ inProgressOp: "merge", conflictCount: 1 });
    await settle();
    expect(button("MERGING1").querySelector('[aria-label="1 conflict"]')).not.toBeNull();
  });

  it.each([
    [1, "1 LFS file need downloading"],
    [3, "3 LFS files need downloading"],
  ])("warns of %i stale LFS pointer(s) in the active tab", async (count, title) => {
    render();
    await settle();
    fire("lfs-stale-pointers", { count, files: [] });
    expect(notifyWarning).toHaveBeenCalledWith(title, "Run LFS Pull to download missing objects");
  });
});

describe("the branch header", () => {
  function renderHeader(fields: Partial<RepoStatus>, ci: [string, string][] = []) {
    const handlers = {
      onPush: vi.fn(),
      onPull: vi.fn(),
      onFetch: vi.fn(),
      onToggleCommitBar: vi.fn(),
      onToggleGithub: vi.fn(),
    };
    act(() =>
      root.render(
        <RepoTabContext.Provider value={{ ...OUTSIDE_TAB, repoPath: REPO, status: status(fields), ciSummaryByBranch: new Map(ci) }}>
          <BranchHeader {...handlers} />
        </RepoTabContext.Provider>,
      ),
    );
    return handlers;
  }
  const line = () => container.querySelector("section > div")?.textContent ?? "";

  it("shows only the unstaged count, without a comma", () => {
    renderHeader({ isClean: false, stagedCount: 0, unstagedCount: 3 });
    expect(line()).toContain("3 unstaged");
    expect(line()).not.toContain(",");
    expect(line()).not.toContain("staged,");
  });

  it("says never fetched, and its card fetches", async () => {
    const h = renderHeader({ lastFetchAt: null });
    expect(line()).toContain("never fetched");
    expect(line()).toContain("In sync");
    await click(button("Fetch: Remote never fetched"));
    expect(h.onFetch).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["a branch with commits and an upstream", false, true, true],
    ["a branch with commits and no upstream", false, false, false],
    ["a branch with no commit yet", true, false, false],
  ])("says in sync only for %s", (_name, unborn, hasUpstream, inSync) => {
    renderHeader({ unborn, hasRemote: hasUpstream, hasUpstream, lastFetchAt: null });
    expect(line().includes("In sync")).toBe(inSync);
    if (unborn) expect(line()).toContain("main — no commits yet");
  });

  it("wires each card action to its handler", async () => {
    const h = renderHeader({ aheadCount: 1, behindCount: 2, stagedCount: 1, isClean: false }, [["main", "failure"]]);
    expect(line()).toContain("CI failure");
    await click(button("Push: 1 commit ahead"));
    await click(button("Pull: 2 commits behind"));
    await click(button("Commit: 1 file staged"));
    await click(button("View: CI failing"));
    expect([h.onPush, h.onPull, h.onToggleCommitBar, h.onToggleGithub].map((f) => f.mock.calls.length)).toEqual([1, 1, 1, 1]);
  });

  it("opens the operation's resolver from its card and its badge, as the toolbar chip does", async () => {
    renderHeader({ inProgressOp: "merge", conflictCount: 9, isClean: false });
    await click(button("Open: Merge in progress"));
    await click(button("MERGE (9)"));
    expect(emitted("open-merge-dialog")).toEqual([null, null]);
  });

  it("draws nothing without a status", () => {
    act(() =>
      root.render(
        <RepoTabContext.Provider value={{ ...OUTSIDE_TAB, repoPath: REPO }}>
          <BranchHeader onPush={vi.fn()} onPull={vi.fn()} onFetch={vi.fn()} onToggleCommitBar={vi.fn()} onToggleGithub={vi.fn()} />
        </RepoTabContext.Provider>,
      ),
    );
    expect(container.textContent).toBe("");
  });
});

describe("the shallow-clone popover", () => {
  function type(input: HTMLInputElement, value: string) {
    act(() => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")?.set?.call(input, value);
      input.dispatchEvent(new Event("input", { bubbles: true }));
    });
  }
  const depthField = () => document.querySelector('input[type="number"]') as HTMLInputElement | null;
  const popover = () => document.querySelector('[role="dialog"]') as HTMLElement;
  afterEach(() => rememberAskedDepth(REPO, null));

  it("deepens by 50 for a depth that is no number, and closes once the history is whole", async () => {
    core.deepen_repository = () => ({ isShallow: false, shallowCommitCount: 120, shallowDepth: null });
    render({ isShallow: true, shallowDepth: 10 });
    await settle();
    await click(button("Shallow · depth 10"));
    expect(depthField()?.value).toBe("50");
    type(depthField()!, "abc");
    await click(button("Fetch", popover()));
    expect(callsOf("deepen_repository")).toEqual([{ repoPath: REPO, depth: 50 }]);
    expect(tab.patchStatus).toHaveBeenCalledWith({ isShallow: false, shallowCommitCount: 120, shallowDepth: null });
    expect(notifySuccess).toHaveBeenCalledWith("History deepened", "depth 50 · 120 commits now available");
    expect(depthField()).toBeNull();
  });

  it("names the depth asked beside what arrived, not the first-parent length as the depth", async () => {
    // Other branches' boundaries reach deeper: 50 asked, 518 on HEAD's first-parent line.
    core.deepen_repository = () => ({ isShallow: true, shallowCommitCount: 900, shallowDepth: 518 });
    render({ isShallow: true, shallowDepth: 3, shallowCommitCount: 3 });
    await settle();
    await click(button("Shallow · 3 commits"));
    type(depthField()!, "50");
    await click(button("Fetch", popover()));
    expect(callsOf("deepen_repository")).toEqual([{ repoPath: REPO, depth: 50 }]);
    expect(notifySuccess).toHaveBeenCalledWith("History deepened", "depth 50 · 900 commits now available");
    // The field offers what was asked again, not 518.
    expect(depthField()?.value).toBe("50");
    // The status is the tab's to patch; the asked depth shows at once.
    expect(popover().textContent).toContain("Shallow clone (depth 50 · 3 commits)");
    expect(button("Shallow · depth 50 · 3 commits")).not.toBeNull();
  });

  it("stays open while still shallow, and reports a core without the command", async () => {
    core.deepen_repository = () => ({ isShallow: true, shallowCommitCount: null, shallowDepth: 60 });
    render({ isShallow: true, shallowDepth: null });
    await settle();
    await click(button("Shallow"));
    expect(depthField()?.value).toBe("50");
    await click(button("Fetch", popover()));
    expect(notifySuccess).toHaveBeenCalledWith("History deepened", "depth 50 · ? commits now available");
    expect(depthField()).not.toBeNull();

    await click(button("Convert to full clone", popover()));
    expect(reportError).toHaveBeenCalledWith("Failed to unshallow", expect.anything());
    expect(depthField()).not.toBeNull();
  });
});

describe("the Git LFS popovers", () => {
  const popover = () => document.querySelector('[role="dialog"]') as HTMLElement | null;

  it("shows the object counts, and keeps working without them", async () => {
    core.lfs_info = () => ({ totalTrackedFiles: 4, downloadedFiles: 3 });
    render({ hasLfs: true, lfsInstalled: true });
    await settle();
    await click(button("Git LFS"));
    expect(popover()?.textContent).toContain("3 of 4 objects");
    expect(popover()?.textContent).toContain("75%");

    act(() => root.unmount());
    root = createRoot(container);
    delete core.lfs_info;
    render({ hasLfs: true, lfsInstalled: true });
    await settle();
    await click(button("Git LFS"));
    expect(popover()?.textContent).not.toContain("objects");
    expect(reportError).not.toHaveBeenCalled();
    // The transfer itself is not answered yet: it reports and leaves the button usable.
    await click(button("Pull Objects", popover()!));
    expect(reportError).toHaveBeenCalledWith("LFS pull failed", expect.anything());
    expect(button("Pull Objects", popover()!).disabled).toBe(false);
  });

  it.each([
    ["  *.psd ", ["*.psd"], "*.psd"],
    // The field's own placeholder form: a comma-separated list is one pattern per part.
    ["*.psd, *.mp4", ["*.psd", "*.mp4"], "*.psd, *.mp4"],
    ["*.psd,, assets/** ,*.psd", ["*.psd", "assets/**"], "*.psd, assets/**"],
  ])("tracks %j as its trimmed patterns and closes", async (typed, patterns, notice) => {
    core.lfs_track = () => "ok";
    render({ hasLfs: false, lfsInstalled: true });
    await settle();
    await click(button("Set up Git LFS"));
    const field = popover()!.querySelector('input[aria-label="LFS tracking pattern"]') as HTMLInputElement;
    expect(button("Track", popover()!).disabled).toBe(true);
    act(() => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")?.set?.call(field, typed);
      field.dispatchEvent(new Event("input", { bubbles: true }));
    });
    await click(button("Track", popover()!));
    expect(callsOf("lfs_track")).toEqual([{ repoPath: REPO, patterns }]);
    expect(notifySuccess).toHaveBeenCalledWith("Tracked with LFS", notice);
    expect(popover()).toBeNull();
  });
});
