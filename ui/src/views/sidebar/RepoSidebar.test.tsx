import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { CommandFailure } from "@/lib/ipc";
import type { BranchRow, RepoStatus } from "@/lib/types";
import { DEFAULT_LAYOUT, OUTSIDE_TAB, RepoTabContext, type RepoTabState } from "@/state/repoTab";
import { callsOf, emitted, fireEvent, installFakeCore, resetFakeCore, type Handlers } from "@/test/fakeCore";
import { listStacks } from "@/data/stacks";
import { mount, settle, unmountAll } from "@/test/render";
import { RepoSidebar } from "./RepoSidebar";

vi.mock("@/lib/ipc", (importOriginal) => import("@/test/fakeCore").then((m) => m.fakeIpc(importOriginal)));

const REPO = "/w/demo";

let core: Handlers;

const row = (name: string, fields: Partial<BranchRow> = {}): BranchRow => ({
  name,
  current: false,
  ahead: 0,
  behind: 0,
  hasRemote: true,
  trackingRemote: "origin",
  remoteBranch: name,
  gitflowType: null,
  ...fields,
});

const status = (fields: Partial<RepoStatus> = {}) => ({ branch: "main", isClean: true, detachedAt: null, ...fields }) as RepoStatus;

let container: HTMLDivElement;
let root: Root;
let onError: ReturnType<typeof vi.fn<(message: string | null) => void>>;
let tab: RepoTabState;

function render(fields: Partial<RepoTabState> = {}) {
  tab = {
    ...OUTSIDE_TAB,
    repoPath: REPO,
    active: true,
    status: status(),
    layout: { ...DEFAULT_LAYOUT, remotesOpen: true },
    patchStatus: vi.fn((f: Partial<RepoStatus>) => {
      tab = { ...tab, status: { ...tab.status!, ...f } };
    }),
    updateLayout: vi.fn(),
    setSelectedBranch: vi.fn(),
    ...fields,
  };
  act(() =>
    root.render(
      <RepoTabContext.Provider value={tab}>
        <RepoSidebar onError={onError} />
      </RepoTabContext.Provider>,
    ),
  );
}

const item = (name: string) => container.querySelector<HTMLElement>(`[role="treeitem"][aria-label="${name}"]`);
const bodyText = () => document.body.textContent ?? "";

beforeEach(() => {
  localStorage.clear();
  // The bus reaches the sender too.
  core = installFakeCore(
    {
      get_branches: () => ({ branches: [row("main", { current: true }), row("dev", { ahead: 2 })], gitflowConfig: { detected: false } }),
      get_remotes: () => [{ name: "origin", branches: ["origin/main", "origin/dev"] }],
      list_stashes: () => [],
      checkout_branch: () => "Switched",
    },
    { echo: true },
  );
  onError = vi.fn<(message: string | null) => void>();
  ({ container, root } = mount());
});

afterEach(() => {
  vi.useRealTimers();
  unmountAll();
  resetFakeCore();
});

describe("the sidebar", () => {
  it("loads branches and remotes, and shows no stacks when they cannot be read", async () => {
    render();
    await settle();
    expect(item("main")?.getAttribute("aria-current")).toBe("true");
    expect(item("dev")).not.toBeNull();
    expect(item("origin")).not.toBeNull();
    // The fake core has no stack_list: any failed read is an empty list, not a hidden section.
    expect(container.querySelector('[aria-label="Stacks"]')).not.toBeNull();
    expect(bodyText()).toContain("No stacks");
    expect(bodyText()).toContain("korvane v0.38.0 by Orvell Guild");
  });

  it("shows stacks with their branches when the core lists them", async () => {
    core.stack_list = () => ({ stacks: [{ name: "s1", base: "main", branches: ["dev"] }] });
    render({ layout: { ...DEFAULT_LAYOUT, expandedStacks: ["s1"] } });
    await settle();
    expect(container.querySelector('[aria-label="Stacks"]')).not.toBeNull();
    expect(bodyText()).toContain("base: main");
  });

  it("shows a stack made elsewhere once another view reads the stacks, and one changed by the stack commands once announced", async () => {
    const stack = (name: string) => ({ name, base: "main", branches: ["dev"], autoSync: false, created: "" });
    core.stack_list = () => ({ stacks: [] });
    render();
    await settle();
    expect(bodyText()).toContain("No stacks");

    // Made outside the page (or by the stack view): the stack view's read brings it here.
    core.stack_list = () => ({ stacks: [stack("auth")] });
    await act(async () => {
      await listStacks(REPO);
    });
    expect(item("auth")).not.toBeNull();

    core.stack_list = () => ({ stacks: [stack("auth"), stack("ui")] });
    await act(async () => fireEvent("korvane:refresh", { repoPath: REPO, reason: "mutation", scopes: ["stacks"] }));
    await act(async () => {
      await new Promise((r) => setTimeout(r, 400));
    });
    await settle();
    expect(item("ui")).not.toBeNull();
  });

  it("groups branches by git-flow type when detected", async () => {
    core.get_branches = () => ({
      branches: [row("main", { current: true }), row("feature/a/b", { gitflowType: "feature" })],
      gitflowConfig: { detected: true, developBranch: "develop", productionBranch: "main", prefixes: { feature: "feature/" } },
    });
    render({ layout: { ...DEFAULT_LAYOUT, expandedFolders: ["feature/a/"] } });
    await settle();
    expect(bodyText()).toContain("Features");
    expect(bodyText()).toContain("Other");
    expect(item("feature/a/")).not.toBeNull();
    expect(item("feature/a/b")).not.toBeNull();
  });

  it("follows bus events of other views", async () => {
    render();
    await settle();
    await act(async () => fireEvent("branch-removed", { branch: "dev" }));
    expect(item("dev")).toBeNull();
    await act(async () => fireEvent("sidebar-push-loading", "main"));
    expect(item("main")?.querySelector('[aria-label="Working"]')).not.toBeNull();
    await act(async () => fireEvent("sidebar-push-loading", null));
    expect(item("main")?.querySelector('[aria-label="Working"]')).toBeNull();
  });

  it("shows a patch over the answer of a load begun before it, and what a load begun after it answers at once", async () => {
    const branches = { branches: [row("main", { current: true }), row("dev", { ahead: 2 })], gitflowConfig: { detected: false } };
    const reload = async (calls: number) => {
      fireEvent("korvane:refresh", { repoPath: REPO, reason: "mutation", scopes: ["sidebar-core"] });
      // The refresh is debounced: the reload is waited for by its request.
      await act(() => vi.waitFor(() => expect(callsOf("get_branches").length).toBe(calls), { timeout: 10_000 }));
    };
    render();
    await settle();
    expect(item("dev")?.textContent).toContain("2");

    let answer: () => void = () => {};
    core.get_branches = () => new Promise((resolve) => (answer = () => resolve(branches)));
    await reload(2);
    // Another view counts dev level with its remote while that load is out; its answer,
    // read before, still counts two ahead.
    await act(async () => fireEvent("branch-patch", { branch: "dev", ahead: 0 }));
    await act(async () => answer());
    await settle();
    expect(item("dev")?.textContent).not.toContain("2");

    // The core, asked after the patch, counts two ahead: that is what the repository holds.
    core.get_branches = () => branches;
    await reload(3);
    await settle();
    expect(item("dev")?.textContent).toContain("2");
  });

  it("keeps a stash made meanwhile when an older stash load answers after a newer one", async () => {
    render({ layout: { ...DEFAULT_LAYOUT, stashesOpen: true } });
    await settle();
    const held: ((rows: unknown) => void)[] = [];
    core.list_stashes = () => new Promise((resolve) => held.push(resolve));
    const reload = async (calls: number) => {
      fireEvent("korvane:refresh", { repoPath: REPO, reason: "mutation", scopes: ["stashes"] });
      await act(() => vi.waitFor(() => expect(callsOf("list_stashes").length).toBe(calls), { timeout: 10_000 }));
    };
    const made = { index: 0, ref: "stash@{0}", message: "wip made", date: "", oid: "m0" };
    const before = callsOf("list_stashes").length;
    await reload(before + 1);
    await act(async () => fireEvent("stash-created", made));
    await reload(before + 2);
    await act(async () => held[1]([made]));
    await settle();
    await act(async () => held[0]([]));
    await settle();
    expect(bodyText()).toContain("wip made");
  });

  it("sends merge requests on to the merge dialog, and menu merges with the current branch", async () => {
    render();
    await settle();
    await act(async () => fireEvent("menu-rebase-branch"));
    expect(emitted("sidebar:open-merge")).toEqual([{ branch: "main", mode: "rebase" }]);
    expect(emitted("open-merge-dialog")).toEqual([{ mode: "rebase", branch: "main" }]);
  });

  it("opens the create dialog for a create request with its source", async () => {
    core.get_next_story_id = () => "KORV-0042";
    render();
    await settle();
    await act(async () => fireEvent("sidebar:create-branch", { source: "dev" }));
    await settle();
    expect(document.body.querySelector('[role="dialog"]')?.textContent).toContain("Create Branch");
    expect(document.querySelector<HTMLSelectElement>("#branch-source")?.value).toBe("dev");
    expect(bodyText()).toContain("Use KORV-0042");
  });

  it("opens the create dialog over an open dialog for a create request, keeping both", async () => {
    // The menu bar's New Branch reaches the page behind a modal dialog.
    render();
    await settle();
    await act(async () => container.querySelector<HTMLElement>('button[aria-label="Add remote"]')!.click());
    await settle();
    await act(async () => fireEvent("sidebar:create-branch", { source: "dev" }));
    await settle();
    const titles = [...document.body.querySelectorAll('[role="dialog"] h2')].map((h) => h.textContent);
    expect(titles).toEqual(expect.arrayContaining(["Add Remote", "Create Branch"]));
  });

  it("checks out on double-click, and undoes it with the message in the error line when refused", async () => {
    core.checkout_branch = () => {
      throw new CommandFailure("checkout_branch", { code: "CHECKOUT_CONFLICT", message: "local changes" });
    };
    render();
    await settle();
    await act(async () => {
      item("dev")!.dispatchEvent(new MouseEvent("dblclick", { bubbles: true }));
    });
    await settle();
    expect(callsOf("checkout_branch")).toEqual([{ repoPath: REPO, branch: "dev" }]);
    expect(item("main")?.getAttribute("aria-current")).toBe("true");
    expect(item("dev")?.getAttribute("aria-current")).toBeNull();
    expect(onError).toHaveBeenLastCalledWith("local changes");
  });

  it("applies the newest stash for the menu, dropping it by the stored setting", async () => {
    core.list_stashes = () => [
      { index: 0, ref: "stash@{0}", message: "wip a", date: "", oid: "a0" },
      { index: 1, ref: "stash@{1}", message: "wip b", date: "", oid: "b1" },
    ];
    core.apply_stash = () => "Applied";
    // The reload that follows an apply is debounced; on a stepped clock it cannot land (with
    // the fake core's unchanged list) before the dropped row is looked at.
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    render({ layout: { ...DEFAULT_LAYOUT, stashesOpen: true } });
    await settle();
    expect(container.querySelectorAll('[role="listitem"]').length).toBe(2);
    await act(async () => fireEvent("menu-stash-apply"));
    await settle();
    expect(callsOf("apply_stash")).toEqual([{ repoPath: REPO, stashRef: "stash@{0}", pop: true }]);
    expect(emitted("stash-dropped")).toEqual([{ index: 0 }]);
    expect([...container.querySelectorAll('[role="listitem"]')].map((e) => e.getAttribute("aria-label"))).toEqual(["stash 1: wip b"]);

    localStorage.setItem("korvane:stash-delete-after-apply", "false");
    unmountAll();
    ({ container, root } = mount());
    render({ layout: { ...DEFAULT_LAYOUT, stashesOpen: true } });
    await settle();
    await act(async () => fireEvent("sidebar:stash-apply", { stashRef: "stash@{1}" }));
    await settle();
    expect(callsOf("apply_stash").at(-1)).toEqual({ repoPath: REPO, stashRef: "stash@{1}", pop: false });
  });

  it("acts on a stash row's choice from the commit graph by the stash's commit id", async () => {
    core.list_stashes = () => [
      { index: 0, ref: "stash@{0}", message: "wip a", date: "", oid: "a0" },
      { index: 1, ref: "stash@{1}", message: "wip b", date: "", oid: "b1" },
    ];
    core.apply_stash = () => "Applied";
    render({ layout: { ...DEFAULT_LAYOUT, stashesOpen: true } });
    await settle();
    await act(async () => fireEvent("sidebar:stash-action", { oid: "b1", action: "apply-keep" }));
    await settle();
    expect(callsOf("apply_stash")).toEqual([{ repoPath: REPO, stashRef: "stash@{1}", pop: false }]);

    const titles = () => [...document.body.querySelectorAll('[role="dialog"] h2')].map((h) => h.textContent);
    await act(async () => fireEvent("sidebar:stash-action", { oid: "a0", action: "apply" }));
    await settle();
    expect(titles()).toEqual(["Apply Stash"]);
    expect(document.body.querySelector('[role="dialog"]')?.textContent).toContain("Apply stash 0: wip a");

    // A stash applied or deleted since the graph was drawn is said to be gone, not guessed at.
    await act(async () => fireEvent("sidebar:stash-action", { oid: "c2ffffff", action: "delete" }));
    expect(onError).toHaveBeenLastCalledWith("Stash c2fffff is no longer in the stash list");
  });
});
