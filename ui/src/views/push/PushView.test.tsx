import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { CommandFailure } from "@/lib/ipc";
import type { BranchRow } from "@/lib/types";
import { OUTSIDE_TAB, RepoTabContext, type RepoTabState } from "@/state/repoTab";
import { callsOf, emitted, installFakeCore, type Handlers } from "@/test/fakeCore";
import { mount, settle, unmountAll } from "@/test/render";
import { PushView } from "./PushView";

vi.mock("@/lib/ipc", (importOriginal) => import("@/test/fakeCore").then((m) => m.fakeIpc(importOriginal)));

const toasts: { kind: string; title: string; text?: unknown }[] = [];
vi.mock("@/lib/errors", async (importOriginal) => ({
  ...(await importOriginal<typeof import("@/lib/errors")>()),
  reportError: (title: string, text?: unknown) => toasts.push({ kind: "error", title, text }),
  notifySuccess: (title: string, text?: string) => toasts.push({ kind: "success", title, text }),
}));

const REPO = "/w/repo";

const row = (name: string, over: Partial<BranchRow> = {}): BranchRow => ({
  name,
  current: false,
  ahead: 0,
  behind: 0,
  hasRemote: true,
  trackingRemote: "origin",
  remoteBranch: name,
  ...over,
});

let container: HTMLDivElement;
let root: Root;
let patchStatus: ReturnType<typeof vi.fn>;

function core(over: Handlers = {}): Handlers {
  return installFakeCore({
    get_remotes: () => [
      { name: "fork", branches: [] },
      { name: "origin", branches: [] },
    ],
    get_branches: () => ({
      branches: [row("main", { current: true, ahead: 1 }), row("feature", { ahead: 2, hasRemote: false }), row("old")],
      gitflowConfig: {},
    }),
    push_branches: (args) => ({ pushed: args.branches, errors: [] }),
    ...over,
  });
}

beforeEach(() => {
  toasts.length = 0;
  localStorage.clear();
  patchStatus = vi.fn();
  ({ container, root } = mount());
});

afterEach(() => {
  unmountAll();
});

async function render() {
  const tab: RepoTabState = {
    ...OUTSIDE_TAB,
    repoPath: REPO,
    status: { branch: "main", aheadCount: 1 } as RepoTabState["status"],
    patchStatus: patchStatus as RepoTabState["patchStatus"],
  };
  act(() =>
    root.render(
      <RepoTabContext.Provider value={tab}>
        <PushView onClose={() => {}} />
      </RepoTabContext.Provider>,
    ),
  );
  await settle();
}

const names = () => [...container.querySelectorAll('[aria-label="Branches to push"] li')].map((li) => li.textContent);
const pushButton = () => [...container.querySelectorAll("button")].find((b) => /^(Force push|Push)/.test(b.textContent ?? ""))!;
const box = (label: string) => container.querySelector<HTMLButtonElement>(`[role="checkbox"][aria-label="${label}"]`)!;
const click = async (el: Element) => {
  act(() => (el as HTMLElement).click());
  await settle();
};

describe("PushView", () => {
  it("opens with the current branch chosen, the list ordered, and origin stored in place of a removed remote", async () => {
    localStorage.setItem(`korvane:push:remote:${REPO}`, "gone");
    core();
    await render();
    expect(names()).toEqual(["maincurrent1", "feature", "old"]); // main: the tag and its ahead count
    expect(box("main").getAttribute("aria-checked")).toBe("true");
    expect(box("Select all branches").getAttribute("aria-checked")).toBe("mixed");
    expect(container.textContent).toContain("1 of 3 selected");
    expect(pushButton().textContent).toBe("Push 1 branch to origin");
    expect(localStorage.getItem(`korvane:push:remote:${REPO}`)).toBe("origin");
    expect(container.querySelector('[title="Local only — will create remote branch"]')).not.toBeNull();
    expect(container.querySelector('[title="Up to date with remote"]')).not.toBeNull();
  });

  it("pushes the chosen branches in the order chosen, with the tags and the lease, and reports it", async () => {
    core();
    localStorage.setItem(`korvane:push:tags:${REPO}`, "true");
    await render();
    await click(box("old"));
    await click(container.querySelector('[aria-label="Branches to push"] li:nth-child(2)')!); // feature, by its row
    const force = [...container.querySelectorAll("label")].find((l) => l.textContent?.startsWith("Force push"))!;
    await click(force.querySelector('[role="checkbox"]')!);
    expect(container.textContent).toContain("Overwrites remote history safely. Use after rebasing or syncing stacked branches.");
    expect(pushButton().textContent).toBe("Force push 3 branches + tags to origin");

    await click(pushButton());
    expect(callsOf("push_branches")).toEqual([
      { repoPath: REPO, remote: "origin", branches: ["main", "old", "feature"], pushTags: true, forceWithLease: true },
    ]);
    expect(toasts).toEqual([{ kind: "success", title: "Push complete", text: "Pushed 3 items to origin" }]);
    expect(emitted("branch-patch")).toEqual([
      { branch: "main", ahead: 0, hasRemote: true },
      { branch: "old", ahead: 0, hasRemote: true },
      { branch: "feature", ahead: 0, hasRemote: true },
    ]);
    expect(patchStatus).toHaveBeenCalledWith({ aheadCount: 0 });
    expect(callsOf("get_branches")).toHaveLength(2);
  });

  it("lists every failure, reports the first, and patches only what was pushed", async () => {
    core({ push_branches: () => ({ pushed: ["(all tags)"], errors: [] }) });
    await render();
    await click(box("main"));
    const tags = [...container.querySelectorAll("label")].find((l) => l.textContent === "Push all tags")!;
    await click(tags.querySelector('[role="checkbox"]')!);
    expect(pushButton().textContent).toBe("Push + tags to origin");
    expect(localStorage.getItem(`korvane:push:tags:${REPO}`)).toBe("true");
    await click(pushButton());
    expect(emitted("branch-patch")).toEqual([]);
    expect(patchStatus).not.toHaveBeenCalled();

    toasts.length = 0;
    core({ push_branches: () => ({ pushed: [], errors: ["main: git failed: rejected", "tags: git failed: denied"] }) });
    await click(box("main"));
    await click(pushButton());
    expect(toasts).toEqual([{ kind: "error", title: "Push failed", text: "main: git failed: rejected" }]);
    const result = container.querySelector('[aria-label="Push result"]')!;
    expect(result.textContent).toContain("main: git failed: rejected");
    expect(result.textContent).toContain("tags: git failed: denied");
  });

  it("keeps the list and the choice when the call itself is refused", async () => {
    core({
      get_remotes: () => [],
      push_branches: () => {
        throw new CommandFailure("push_branches", "Invalid remote name: origin");
      },
    });
    await render();
    expect(container.textContent).toContain("No remotes configured");
    await click(pushButton());
    expect(callsOf("push_branches")[0].remote).toBe("origin");
    expect(toasts.map((t) => t.title)).toEqual(["Push failed"]);
    expect(box("main").getAttribute("aria-checked")).toBe("true");
    expect(pushButton().disabled).toBe(false);
    expect(emitted("branch-patch")).toEqual([]);
  });

  it("says so when the remotes or branches cannot be read", async () => {
    core({
      get_branches: () => {
        throw new CommandFailure("get_branches", "boom");
      },
    });
    await render();
    expect(toasts.map((t) => t.title)).toEqual(["Failed to load push data"]);
    expect(names()).toEqual([]);
  });
});
