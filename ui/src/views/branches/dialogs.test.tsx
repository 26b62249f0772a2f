import { act, type ComponentProps } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { call, CommandFailure } from "@/lib/ipc";
import type { BranchRow, BranchSafetyReport, RepoStatus } from "@/lib/types";
import { OUTSIDE_TAB, RepoTabContext } from "@/state/repoTab";
import { callsOf, createdButNotSwitched, emitted, installFakeCore, type Handlers } from "@/test/fakeCore";
import { mount, settle, typeInto, unmountAll } from "@/test/render";
import { AddBranchToStackDialog } from "./AddBranchToStackDialog";
import { BranchSwitcher } from "./BranchSwitcher";
import { CreateBranchDialog } from "./CreateBranchDialog";
import { DeleteBranchDialog } from "./DeleteBranchDialog";
import { DeleteRemoteBranchDialog } from "./DeleteRemoteBranchDialog";
import { RenameBranchDialog } from "./RenameBranchDialog";

vi.mock("@/lib/ipc", (importOriginal) => import("@/test/fakeCore").then((m) => m.fakeIpc(importOriginal)));

const reportError = vi.fn();
vi.mock("@/lib/errors", async (importOriginal) => ({
  ...(await importOriginal<typeof import("@/lib/errors")>()),
  reportError: (...args: unknown[]) => reportError(...args),
}));

const REPO = "/w/d";
const row = (name: string, current = false): BranchRow => ({
  name,
  current,
  ahead: 0,
  behind: 0,
  hasRemote: false,
  trackingRemote: null,
  remoteBranch: null,
});

let core: Handlers;
let container: HTMLDivElement;
let root: Root;

const button = (name: string) =>
  [...document.querySelectorAll<HTMLButtonElement>("button")].find((b) => b.textContent?.trim() === name) ?? null;
const select = (id: string, value: string) => {
  const el = document.querySelector<HTMLSelectElement>(`#${id}`)!;
  act(() => {
    el.value = value;
    el.dispatchEvent(new Event("change", { bubbles: true }));
  });
};

beforeEach(() => {
  core = installFakeCore();
  reportError.mockReset();
  ({ container, root } = mount());
});

afterEach(() => {
  unmountAll();
});

describe("the create-branch dialog", () => {
  const flow = { developBranch: "develop", productionBranch: "main", prefixes: { release: "release/" } };
  /** The dialog open from main over a list holding main, without git-flow unless `props` say so. */
  const showCreate = (props: Partial<ComponentProps<typeof CreateBranchDialog>>) =>
    act(() =>
      root.render(<CreateBranchDialog open onOpenChange={() => {}} repoPath={REPO} source="main" branches={[row("main", true)]} gitflow={null} {...props} />),
    );

  it("keeps Create disabled for a release without a version, and creates the composed name", async () => {
    core.create_branch = () => "Created";
    const onCreated = vi.fn();
    const onOpenChange = vi.fn();
    showCreate({ onOpenChange, gitflow: flow, onCreated });
    await settle();
    select("branch-type", "release");
    expect(button("Create Branch")?.disabled).toBe(true);
    typeInto(document.querySelector<HTMLInputElement>("#branch-description")!, "1.4.0");
    expect(button("Create Branch")?.disabled).toBe(false);
    act(() => button("Create Branch")!.click());
    await settle();
    expect(callsOf("create_branch")).toEqual([{ repoPath: REPO, name: "release/1.4.0", source: "main", checkout: true }]);
    expect(onCreated).toHaveBeenCalled();
    expect(onOpenChange).toHaveBeenCalledWith(false);
    expect(emitted("korvane:refresh")).toEqual([
      { repoPath: REPO, reason: "mutation", scopes: ["sidebar-core", "status", "log", "github", "stacks"] },
    ]);
  });

  it("refuses a name that breaks the rule and shows the core's refusal in the dialog", async () => {
    core.create_branch = () => {
      throw new CommandFailure("create_branch", { code: "GIT_FAILURE", message: "a branch named 'x' already exists" });
    };
    const onOpenChange = vi.fn();
    showCreate({ onOpenChange });
    await settle();
    act(() => document.querySelector<HTMLButtonElement>('[role="checkbox"]')!.click());
    const name = document.querySelector<HTMLInputElement>("#branch-free-name")!;
    typeInto(name, " x");
    expect(document.body.textContent).toContain("Invalid branch name. Use letters, numbers, /, -, _, or .");
    expect(button("Create Branch")?.disabled).toBe(true);
    typeInto(name, "x");
    act(() => name.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true })));
    await settle();
    expect(callsOf("create_branch").length).toBe(1);
    expect(document.querySelector('[role="alert"]')?.textContent).toBe("a branch named 'x' already exists");
    expect(onOpenChange).not.toHaveBeenCalledWith(false);
  });

  it("says the branch was made when only the switch to it failed, and lists the branch", async () => {
    const { message, refuse } = createdButNotSwitched("topic");
    core.create_branch = refuse;
    const onCreated = vi.fn();
    const onOpenChange = vi.fn();
    const render = (branches: BranchRow[]) => showCreate({ onOpenChange, branches, onCreated });
    render([row("main", true)]);
    await settle();
    act(() => document.querySelector<HTMLButtonElement>('[role="checkbox"]')!.click());
    typeInto(document.querySelector<HTMLInputElement>("#branch-free-name")!, "topic");
    act(() => button("Create Branch")!.click());
    await settle();
    expect(document.querySelector('[role="alert"]')?.textContent).toBe(message);
    // The lists are told about the new branch; the dialog stays open with the reason.
    expect(onCreated).toHaveBeenCalledTimes(1);
    expect(emitted("korvane:refresh")).toEqual([
      { repoPath: REPO, reason: "mutation", scopes: ["sidebar-core", "status", "log", "github", "stacks"] },
    ]);
    expect(onOpenChange).not.toHaveBeenCalledWith(false);
    render([row("main", true), row("topic")]);
    expect(document.querySelector('[role="alert"]')?.textContent).toBe(message);
    expect(button("Cancel")?.disabled).toBe(false);

    // Any other failure created nothing, and nothing is announced.
    core.create_branch = () => {
      throw new CommandFailure("create_branch", { code: "GIT_FAILURE", message: "no" });
    };
    typeInto(document.querySelector<HTMLInputElement>("#branch-free-name")!, "other");
    act(() => button("Create Branch")!.click());
    await settle();
    expect(document.querySelector('[role="alert"]')?.textContent).toBe("no");
    expect(onCreated).toHaveBeenCalledTimes(1);
    expect(emitted("korvane:refresh").length).toBe(1);
  });
});

describe("the add-branch-to-stack dialog", () => {
  it("still adds a branch that was made but not checked out, and shows why it was not", async () => {
    const { message, refuse } = createdButNotSwitched("part-2");
    core.create_branch = refuse;
    core.stack_update = () => null;
    const onAdded = vi.fn();
    const onOpenChange = vi.fn();
    act(() =>
      root.render(
        <AddBranchToStackDialog
          open
          onOpenChange={onOpenChange}
          repoPath={REPO}
          stack={{ name: "s", base: "main", branches: ["part-1"], autoSync: false }}
          branches={[row("main", true), row("part-1")]}
          onAdded={onAdded}
        />,
      ),
    );
    await settle();
    act(() => document.querySelector<HTMLButtonElement>('[role="radio"][value="new"]')!.click());
    act(() => document.querySelector<HTMLButtonElement>('[role="checkbox"]')!.click());
    typeInto(document.querySelector<HTMLInputElement>("#branch-free-name")!, "part-2");
    act(() => button("Create & Add to Stack")!.click());
    await settle();
    expect(callsOf("stack_update")).toEqual([{ repoPath: REPO, name: "s", branches: ["part-1", "part-2"] }]);
    expect(onAdded).toHaveBeenCalledTimes(1);
    expect(document.querySelector('[role="alert"]')?.textContent).toBe(message);
    expect(onOpenChange).not.toHaveBeenCalledWith(false);
  });
});

describe("the rename dialog", () => {
  it("closes without asking the core when the name is unchanged, and checks the rule before asking", async () => {
    const onOpenChange = vi.fn();
    act(() =>
      root.render(<RenameBranchDialog open onOpenChange={onOpenChange} repoPath={REPO} branch="dev" row={row("dev")} />),
    );
    const input = document.querySelector<HTMLInputElement>("#rename-branch-name")!;
    typeInto(input, "dev two");
    act(() => input.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true })));
    expect(document.querySelector('[role="alert"]')?.textContent).toBe("Branch name cannot contain spaces");
    typeInto(input, " dev ");
    act(() => input.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true })));
    await settle();
    expect(onOpenChange).toHaveBeenCalledWith(false);
    expect(vi.mocked(call)).not.toHaveBeenCalled();
  });
});

describe("a branch kept on the remote for a colleague's commits", () => {
  const tip = "c".repeat(40);
  const tracked: BranchRow = { ...row("feat"), hasRemote: true, trackingRemote: "origin", remoteBranch: "feat" };
  const refusal = (command: string, message: string, local?: string, fetched = false) => () => {
    const seen = fetched ? { fetched, authors: ["Bea"], missingCommits: 1 } : { fetched, authors: [] };
    throw new CommandFailure(command, {
      code: "GIT_FAILURE",
      message,
      operation: command.replace(/_/g, "-"),
      details: { remote: "origin", remoteBranch: "feat", remoteTip: tip, ...seen, ...(local ? { branch: local } : {}) },
    });
  };
  const merged: BranchSafetyReport = {
    branch: "feat",
    hasUpstream: true,
    upstreamName: "origin/feat",
    existsOnRemote: true,
    remoteTipMatches: true,
    localTipReachableFromRemote: false,
    mergedIntoHead: true,
    mergedInto: [],
    squashMergedInto: [],
    aheadOfUpstream: 0,
    behindUpstream: 0,
    localOnlyCommits: 0,
    unpushedCommits: 0,
    riskLevel: "safe",
    risks: [],
    safeReasons: ["Fully merged into current branch"],
  };

  it.each([
    {
      dialog: "delete",
      command: "delete_branch",
      message: "Branch 'feat' was not deleted: origin/feat holds commits that were never fetched here, so feat does not contain them. Fetch origin to look at them first.",
      show: () => <DeleteBranchDialog open onOpenChange={() => {}} repoPath={REPO} branch="feat" row={tracked} />,
      submit: async () => {
        act(() => document.querySelector<HTMLButtonElement>('[role="checkbox"]')!.click());
        act(() => button("Delete")!.click());
      },
    },
    {
      dialog: "rename",
      command: "rename_branch",
      message: "Branch 'feat' was not renamed: origin/feat holds commits that were never fetched here, so feat does not contain them. Fetch origin to look at them first.",
      show: () => <RenameBranchDialog open onOpenChange={() => {}} repoPath={REPO} branch="feat" row={tracked} />,
      submit: async () => {
        typeInto(document.querySelector<HTMLInputElement>("#rename-branch-name")!, "feat2");
        act(() => button("Rename")!.click());
      },
    },
    {
      dialog: "delete-remote",
      command: "delete_remote_branch",
      message: "Remote branch 'origin/feat' was not deleted: origin/feat holds commits that were never fetched here, so no local branch contains them. Fetch origin to look at them first.",
      show: () => <DeleteRemoteBranchDialog open onOpenChange={() => {}} repoPath={REPO} remote="origin" branch="feat" branches={[tracked]} />,
      submit: async () => {
        act(() => button("Delete Remote Branch")!.click());
      },
    },
  ])("the $dialog dialog shows the refusal, stays open and offers to fetch and look", async ({ command, message, show, submit }) => {
    core.check_branch_safety = () => merged;
    core[command] = refusal(command, message, command === "delete_remote_branch" ? undefined : "feat");
    core.fetch_remote = () => "Fetched";
    act(() => root.render(show()));
    await settle();
    await submit();
    await settle();
    expect(callsOf(command).length).toBe(1);
    expect(document.querySelector('[role="alert"]')?.textContent).toBe(message);
    // Said once, in the dialog, not again in a toast beside it.
    expect(reportError).not.toHaveBeenCalled();
    expect(callsOf("fetch_remote")).toEqual([]);

    act(() => button("Fetch origin")!.click());
    await settle();
    expect(callsOf("fetch_remote")).toEqual([{ repoPath: REPO }]);
    // What shows the colleague's commits is refreshed: the history and the branch lists.
    expect(emitted("korvane:refresh")).toContainEqual({ repoPath: REPO, reason: "remote-fetched", scopes: ["sidebar-core", "log", "status"] });
    expect(document.body.textContent).toContain("Fetched: the commits of origin/feat now show in the history.");
    if (command === "delete_branch") expect(callsOf("check_branch_safety").length).toBe(2);
  });

  it("commits fetched already are not offered a fetch: the refusal says where to look at them", async () => {
    const message = "Branch 'feat' was not deleted: origin/feat has 1 commit by Bea that feat does not contain. Look at it on origin/feat first.";
    core.check_branch_safety = () => merged;
    core.delete_branch = refusal("delete_branch", message, "feat", true);
    act(() => root.render(<DeleteBranchDialog open onOpenChange={() => {}} repoPath={REPO} branch="feat" row={tracked} />));
    await settle();
    act(() => document.querySelector<HTMLButtonElement>('[role="checkbox"]')!.click());
    act(() => button("Delete")!.click());
    await settle();
    expect(document.querySelector('[role="alert"]')?.textContent).toBe(message);
    expect(button("Fetch origin")).toBeFalsy();
  });

  it("a forced delete of the remote branch then names the tip the refusal showed", async () => {
    core.delete_remote_branch = refusal("delete_remote_branch", "kept");
    act(() => root.render(<DeleteRemoteBranchDialog open onOpenChange={() => {}} repoPath={REPO} remote="origin" branch="feat" branches={[]} />));
    act(() => button("Delete Remote Branch")!.click());
    await settle();
    act(() => document.querySelector<HTMLButtonElement>('[role="checkbox"]')!.click());
    expect(document.body.textContent).toContain(`as long as origin/feat still ends at ${tip.slice(0, 7)}`);
    core.delete_remote_branch = () => ({ deleted: "origin/feat", unsetUpstream: [] });
    act(() => button("Delete Remote Branch")!.click());
    await settle();
    expect(callsOf("delete_remote_branch")).toEqual([
      { repoPath: REPO, remote: "origin", branch: "feat", force: false },
      { repoPath: REPO, remote: "origin", branch: "feat", force: true, expectedTip: tip },
    ]);
  });
});

describe("the branch switcher", () => {
  function renderSwitcher(patchStatus = vi.fn(), burstPoll = vi.fn()) {
    act(() =>
      root.render(
        <RepoTabContext.Provider
          value={{ ...OUTSIDE_TAB, repoPath: REPO, status: { branch: "main", detachedAt: null } as RepoStatus, patchStatus, burstPoll }}
        >
          <BranchSwitcher repoPath={REPO} />
        </RepoTabContext.Provider>,
      ),
    );
    return { patchStatus, burstPoll };
  }

  async function choose(name: string) {
    act(() => container.querySelector<HTMLButtonElement>('[aria-label="Switch branch"]')!.click());
    await settle();
    const option = [...document.querySelectorAll<HTMLButtonElement>('[role="option"]')].find((o) => o.textContent?.includes(name))!;
    act(() => option.click());
    await settle();
  }

  it("switches, patches both rows and the status, and polls", async () => {
    vi.mocked(call).mockImplementation(((cmd: string) =>
      Promise.resolve(cmd === "get_branches" ? { branches: [row("main", true), row("dev")] } : "Switched to dev")) as typeof call);
    const { patchStatus, burstPoll } = renderSwitcher();
    await choose("dev");
    expect(callsOf("checkout_branch")).toEqual([{ repoPath: REPO, branch: "dev" }]);
    expect(patchStatus).toHaveBeenCalledWith({ branch: "dev" });
    expect(emitted("branch-patch")).toEqual([
      { branch: "main", current: false },
      { branch: "dev", current: true },
    ]);
    expect(burstPoll).toHaveBeenCalled();
  });

  it.each([
    // what the user does in the filter field, and the branch Enter switches to (null: none)
    ["a filter leaving one match", { filter: "feat", keys: [] as string[] }, "feature/login"],
    ["the same match in another case", { filter: "LOGIN", keys: [] }, "feature/login"],
    ["no filter: the first row after the current one", { filter: "", keys: [] }, "dev"],
    ["an arrow down moves the highlight", { filter: "", keys: ["ArrowDown"] }, "feature/login"],
    ["arrows wrap around at the top", { filter: "", keys: ["ArrowUp"] }, "release"],
    ["typing resets the highlight", { filter: "e", keys: ["ArrowDown", "ArrowDown"], retype: "e" }, "dev"],
    ["only the current branch left", { filter: "main", keys: [] }, null],
    ["no match at all", { filter: "zzz", keys: [] }, null],
  ])("Enter with %s", async (_name, { filter, keys, retype }: { filter: string; keys: string[]; retype?: string }, expected) => {
    vi.mocked(call).mockImplementation(((cmd: string) =>
      Promise.resolve(
        cmd === "get_branches"
          ? { branches: [row("main", true), row("dev"), row("feature/login"), row("release")] }
          : "Switched",
      )) as typeof call);
    renderSwitcher();
    act(() => container.querySelector<HTMLButtonElement>('[aria-label="Switch branch"]')!.click());
    await settle();
    const input = document.querySelector<HTMLInputElement>('[aria-label="Filter branches"]')!;
    typeInto(input, filter);
    const press = (key: string) => act(() => input.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true })));
    for (const key of keys) press(key);
    if (retype !== undefined) {
      typeInto(input, `${retype}x`);
      typeInto(input, retype);
    }
    press("Enter");
    await settle();
    expect(callsOf("checkout_branch")).toEqual(expected === null ? [] : [{ repoPath: REPO, branch: expected }]);
  });

  it("reports a refused switch and changes nothing", async () => {
    vi.mocked(call).mockImplementation(((cmd: string) =>
      cmd === "get_branches"
        ? Promise.resolve([row("main", true), row("dev")])
        : Promise.reject(new CommandFailure(cmd, { code: "CHECKOUT_CONFLICT", message: "would be overwritten" }))) as typeof call);
    const { patchStatus } = renderSwitcher();
    await choose("dev");
    expect(reportError.mock.calls[0][0]).toBe("Checkout failed");
    expect(patchStatus).not.toHaveBeenCalled();
    expect(emitted("branch-patch")).toEqual([]);
  });
});
