import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { BranchRow, RepoStatus } from "@/lib/types";
import { DEFAULT_LAYOUT, OUTSIDE_TAB, RepoTabContext, type RepoTabState } from "@/state/repoTab";
import { callsOf, emitted, installFakeCore, resetFakeCore, type Handlers } from "@/test/fakeCore";
import { mount, typeInto, unmountAll } from "@/test/render";
import { RepoSidebar } from "./RepoSidebar";

vi.mock("@/lib/ipc", (importOriginal) => import("@/test/fakeCore").then((m) => m.fakeIpc(importOriginal)));

const REPO = "/w/demo";
let core: Handlers;
let container: HTMLDivElement;
let root: Root;

const branch = (name: string, current = false) => ({ name, current, ahead: 0, behind: 0, hasRemote: true, gitflowType: null }) as unknown as BranchRow;

function render(layout: Partial<typeof DEFAULT_LAYOUT>) {
  const tab: RepoTabState = {
    ...OUTSIDE_TAB,
    repoPath: REPO,
    active: true,
    status: { branch: "main", isClean: true, detachedAt: null } as RepoStatus,
    layout: { ...DEFAULT_LAYOUT, ...layout },
    patchStatus: vi.fn(),
    updateLayout: vi.fn(),
    setSelectedBranch: vi.fn(),
  };
  act(() =>
    root.render(
      <RepoTabContext.Provider value={tab}>
        <RepoSidebar onError={vi.fn()} />
      </RepoTabContext.Provider>,
    ),
  );
}

async function settle(ms = 0) {
  for (let i = 0; i < 6; i++) await act(() => vi.advanceTimersByTimeAsync(i === 0 ? ms : 0));
}

const list = (name: string) => container.querySelector(`[role="list"][aria-label="${name}"]`);
const rowsOf = (name: string) => [...(list(name)?.querySelectorAll('[role="listitem"]') ?? [])].map((e) => e.getAttribute("aria-label"));
const button = (label: string) => document.body.querySelector<HTMLButtonElement>(`button[aria-label="${label}"]`)!;
const dialog = () => document.body.querySelector('[role="dialog"]');
const buttonIn = (text: string) => [...(dialog()?.querySelectorAll("button") ?? [])].find((b) => b.textContent === text)!;

async function menu(rowLabel: string, item: string) {
  const row = container.querySelector(`[role="listitem"][aria-label="${rowLabel}"]`)!;
  await act(async () => {
    row.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true, button: 2, clientX: 5, clientY: 5 }));
  });
  const entry = [...document.body.querySelectorAll('[role="menuitem"]')].find((e) => e.textContent === item) as HTMLElement;
  await act(async () => entry.click());
  await settle();
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
  localStorage.clear();
  core = installFakeCore(
    {
      get_branches: () => ({ branches: [branch("main", true)], gitflowConfig: { detected: false } }),
      get_remotes: () => [],
      get_tags: () => [
        { name: "v1.0.0", hasLocal: true, hasRemote: true, oid: "a" },
        { name: "v0.1.0", hasLocal: false, hasRemote: true, oid: "b" },
      ],
      list_stashes: () => [],
      list_worktrees: () => ({ worktrees: [{ path: REPO, head: "h", branch: "main", bare: false, detached: false, isMain: true }] }),
      list_submodules: () => ({ submodules: [] }),
      ls_remote_refs: () => ({ branches: ["main"], tags: [] }),
    },
    { echo: true },
  );
  ({ container, root } = mount());
});

afterEach(() => {
  unmountAll();
  resetFakeCore();
  vi.useRealTimers();
});

describe("the tags section", () => {
  it("pushes nothing when every local tag is on the remote already", async () => {
    core.push_all_tags = () => "pushed";
    render({ tagsOpen: true });
    await settle();
    expect(rowsOf("Tags")).toEqual(["v1.0.0", "v0.1.0"]);
    await act(async () => button("Push all local tags to remote").click());
    await settle();
    expect(callsOf("push_all_tags")).toEqual([]);
  });

  it("keeps a tag deleted only locally as a remote-only row", async () => {
    core.delete_tag = () => "deleted";
    render({ tagsOpen: true });
    await settle();
    await menu("v1.0.0", "Delete Tag");
    expect(dialog()?.textContent).toContain("Also delete from remote");
    await act(async () => buttonIn("Delete Tag").click());
    await settle();
    expect(callsOf("delete_tag")).toEqual([{ repoPath: REPO, name: "v1.0.0", deleteLocal: true, deleteRemote: false }]);
    expect(emitted("tag-removed")).toEqual([{ name: "v1.0.0", deletedLocal: true, deletedRemote: false }]);
    expect(rowsOf("Tags")).toEqual(["v1.0.0", "v0.1.0"]);
    expect(list("Tags")?.querySelectorAll('[aria-label="Remote only — not fetched locally"]').length).toBe(2);
  });

  it("deletes a remote-only tag from the remote without asking about it", async () => {
    core.delete_tag = () => "deleted";
    render({ tagsOpen: true });
    await settle();
    await menu("v0.1.0", "Delete Tag");
    expect(dialog()?.textContent).toContain('Tag "v0.1.0" exists only on the remote.');
    expect(dialog()?.textContent).not.toContain("Also delete from remote");
    await act(async () => buttonIn("Delete from Remote").click());
    await settle();
    expect(callsOf("delete_tag")).toEqual([{ repoPath: REPO, name: "v0.1.0", deleteLocal: false, deleteRemote: true }]);
    expect(rowsOf("Tags")).toEqual(["v1.0.0"]);
  });
});

describe("the worktrees and submodules sections", () => {
  it("loads once shortly after the first status, and shows no list for a single worktree", async () => {
    render({ worktreesOpen: true, submodulesOpen: true });
    await settle();
    expect(callsOf("list_worktrees")).toEqual([]);
    await settle(200);
    expect(callsOf("list_worktrees")).toEqual([{ repoPath: REPO }]);
    expect(callsOf("list_submodules")).toEqual([{ repoPath: REPO }]);
    expect(button("Worktrees")).not.toBeNull();
    expect(list("Worktrees")).toBeNull();
  });

  it("shows an empty list when a load fails, without holding back the other", async () => {
    core.list_worktrees = () => {
      throw new Error("no worktrees");
    };
    core.list_submodules = () => ({ submodules: [{ path: "libs/x", branch: null, hash: "0123456789", status: "not initialized", url: null, description: "" }] });
    render({ worktreesOpen: true, submodulesOpen: true });
    await settle(200);
    expect(list("Worktrees")).toBeNull();
    expect(rowsOf("Submodules")).toEqual(["libs/x"]);
    expect(list("Submodules")?.textContent).toContain("0123456");
    expect(list("Submodules")?.textContent).toContain("Initialize");
  });

  it("scans a typed submodule URL once, 800 ms after the last change, and fills the path", async () => {
    render({ submodulesOpen: true });
    await settle(200);
    await act(async () => button("Add submodule").click());
    const url = document.getElementById("submodule-url") as HTMLInputElement;
    const typed = "https://github.com/acme/widgets.git";
    for (let i = 1; i <= typed.length; i++) {
      typeInto(url, typed.slice(0, i));
      await act(() => vi.advanceTimersByTimeAsync(100));
    }
    expect(callsOf("ls_remote_refs")).toEqual([]);
    await settle(800);
    expect(callsOf("ls_remote_refs")).toEqual([{ url: typed }]);
    expect((document.getElementById("submodule-path") as HTMLInputElement).value).toBe("libs/widgets");
    expect(dialog()?.textContent).toContain("None (pin to current commit)");
  });
});
