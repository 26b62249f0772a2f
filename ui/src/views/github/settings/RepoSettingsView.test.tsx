import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { CommandFailure } from "@/lib/ipc";
import { resetQueriesForTests } from "@/lib/query";
import type { GithubRepoSettings } from "@/lib/types";
import { OUTSIDE_TAB, RepoTabContext, type RepoTabState } from "@/state/repoTab";
import { callsOf, installFakeCore, resetFakeCore, type Handlers } from "@/test/fakeCore";
import { click, mount, settle, typeInto, unmountAll } from "@/test/render";
import { GithubDataContext, type GithubData } from "../data/context";
import { RepoSettingsView } from "./RepoSettingsView";
import { settingsOf } from "./testing";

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

const REPO = "/work/demo";
let root: Root;
let fetchRepoSettings: ReturnType<typeof vi.fn>;

function render(settings: GithubRepoSettings, branches: string[] = []) {
  fetchRepoSettings = vi.fn(() => Promise.resolve());
  const rows = branches.map((name) => ({ name, current: false, ahead: 0, behind: 0, hasRemote: true, trackingRemote: "origin", remoteBranch: `origin/${name}` }));
  const data = { repoSettings: settings, repoSettingsLoading: false, fetchRepoSettings, branches: rows, branchesLoading: false, fetchBranches: vi.fn(() => Promise.resolve()) } as unknown as GithubData;
  const tab: RepoTabState = { ...OUTSIDE_TAB, repoPath: REPO };
  act(() =>
    root.render(
      <RepoTabContext.Provider value={tab}>
        <GithubDataContext.Provider value={data}>
          <RepoSettingsView />
        </GithubDataContext.Provider>
      </RepoTabContext.Provider>,
    ),
  );
}

const page = () => document.body;
const button = (label: string) => [...page().querySelectorAll<HTMLButtonElement>("button")].find((b) => b.textContent?.trim() === label || b.getAttribute("aria-label") === label);
const switchOf = (label: string) => page().querySelector<HTMLButtonElement>(`button[role="switch"][aria-label="${label}"]`)!;

function choose(el: Element | null, value: string) {
  if (!(el instanceof HTMLSelectElement)) throw new Error("no select");
  act(() => {
    el.value = value;
    el.dispatchEvent(new Event("change", { bubbles: true }));
  });
}

function core(extra: Handlers = {}) {
  return installFakeCore({
    get_remotes: () => [],
    update_repo_settings: ({ updates }) => settingsOf(updates as Partial<GithubRepoSettings>),
    ...extra,
  });
}

beforeEach(() => {
  resetQueriesForTests();
  ({ root } = mount());
  reportError.mockReset();
  notifySuccess.mockReset();
  notifyWarning.mockReset();
});

afterEach(() => {
  unmountAll();
  document.body.innerHTML = "";
  resetFakeCore();
});

describe("danger zone", () => {
  it("deletes only after the full name is typed exactly, saying what will be lost", async () => {
    core({ delete_github_repository: () => null });
    render(settingsOf());
    await settle();
    click(button("Delete repository"));
    const dialog = page().querySelector('[role="dialog"]')!;
    expect(dialog.textContent).toContain(
      "This action cannot be undone. This will permanently delete the octo-org/hello-world repository, wiki, issues, comments, packages, secrets, workflow runs, and remove all collaborator associations.",
    );
    expect(dialog.textContent).toContain("Type octo-org/hello-world to confirm");
    const field = dialog.querySelector<HTMLInputElement>("#danger-confirm-name")!;
    expect(field.placeholder).toBe("octo-org/hello-world");
    const confirm = button("Delete this repository")!;
    expect(confirm.disabled).toBe(true);
    for (const wrong of ["hello-world", "Octo-Org/Hello-World", "octo-org/hello-world "]) {
      typeInto(field, wrong);
      expect(confirm.disabled).toBe(true);
    }
    typeInto(field, "octo-org/hello-world");
    expect(confirm.disabled).toBe(false);
    click(confirm);
    await settle();
    expect(callsOf("delete_github_repository")).toEqual([{ repoPath: REPO, confirmFullName: "octo-org/hello-world" }]);
    expect(notifySuccess).toHaveBeenCalledWith("Repository deleted", "octo-org/hello-world has been permanently deleted.");
  });

  it("a refused change of visibility is reported and the dialog stays with what was typed", async () => {
    core({ update_repo_settings: () => { throw new CommandFailure("update_repo_settings", { code: "github", message: "GitHub returned 422" }); } });
    render(settingsOf({ private: true }));
    await settle();
    click(button("Change visibility"));
    expect(page().textContent).toContain("Making this repository public will allow anyone to see and clone it.");
    typeInto(page().querySelector("#danger-confirm-name"), "octo-org/hello-world");
    click(button("Make public"));
    await settle();
    expect(callsOf("update_repo_settings")).toEqual([{ repoPath: REPO, updates: { visibility: "public" } }]);
    expect(reportError).toHaveBeenCalledWith("Failed to change visibility", expect.anything());
    expect(reportError).toHaveBeenCalledTimes(1);
    expect(page().querySelector<HTMLInputElement>("#danger-confirm-name")?.value).toBe("octo-org/hello-world");
  });

  it("an archived repository shows the note and only the danger zone", async () => {
    core();
    render(settingsOf({ archived: true }));
    await settle();
    expect(page().textContent).toContain("Most repository settings are hidden for archived repositories. This repository must be unarchived to change them.");
    expect(page().querySelector('[aria-label="General"]')).toBeNull();
    expect(button("Unarchive")).toBeTruthy();
  });
});

describe("pull request rules", () => {
  it("switching on squash with a message choice saves the flag first, then the messages", async () => {
    core();
    render(settingsOf({ allowMergeCommit: true, allowSquashMerge: false, allowRebaseMerge: false }));
    await settle();
    expect(switchOf("Allow merge commits").disabled).toBe(true);
    click(switchOf("Allow squash merging"));
    expect(switchOf("Allow merge commits").disabled).toBe(false);
    choose(page().querySelector("#message-squash"), "pr_title");
    const save = [...page().querySelectorAll('[aria-label="Pull Requests"] button')].find((b) => b.textContent === "Save changes") as HTMLButtonElement;
    expect(save.disabled).toBe(false);
    click(save);
    await settle();
    expect(callsOf("update_repo_settings").map((c) => c.updates)).toEqual([
      { allow_squash_merge: true },
      { squash_merge_commit_title: "PR_TITLE", squash_merge_commit_message: "BLANK" },
    ]);
    expect(notifySuccess).toHaveBeenCalledWith("Settings updated", "Pull request settings saved.");
    expect(fetchRepoSettings).toHaveBeenCalledWith(true);
  });

  it("the sign-off rule saves its own field", async () => {
    core();
    render(settingsOf());
    await settle();
    click(switchOf("Require contributors to sign off on web-based commits"));
    const save = [...page().querySelectorAll('[aria-label="Commits"] button')].find((b) => b.textContent === "Save changes") as HTMLButtonElement;
    click(save);
    await settle();
    expect(callsOf("update_repo_settings").map((c) => c.updates)).toEqual([{ web_commit_signoff_required: true }]);
    expect(notifySuccess).toHaveBeenCalledWith("Settings updated", "Commit settings saved.");
  });
});

describe("rename", () => {
  it("renames, points only the repository's remotes at the new name and names a remote that failed", async () => {
    const urls: Record<string, string> = {
      origin: "git@github.com:octo-org/hello-world.git",
      tools: "git@github.com:octo-org/hello-world-tools.git",
      backup: "https://github.com/octo-org/hello-world",
    };
    core({
      get_remotes: () => Object.keys(urls).map((name) => ({ name, branches: [] })),
      get_remote_url: ({ name }) => urls[name as string],
      set_remote_url: ({ name, url }) => {
        if (name === "backup") throw new CommandFailure("set_remote_url", { code: "git", message: "could not lock config file" });
        urls[name as string] = url as string;
        return url;
      },
      check_repo_name_available: () => true,
      update_repo_settings: () => settingsOf({ name: "greetings", fullName: "octo-org/greetings" }),
    });
    render(settingsOf());
    await settle();
    typeInto(page().querySelector("#repo-settings-name"), "greetings");
    expect(page().querySelector('[data-testid="clone-preview"]')?.textContent).toBe("git@github.com:octo-org/greetings.git");
    await settle(4, 200);
    expect(callsOf("check_repo_name_available")).toEqual([{ repoPath: REPO, newName: "greetings" }]);
    expect(page().textContent).toContain("Name is available");
    const save = [...page().querySelectorAll('[aria-label="General"] button')].find((b) => b.textContent === "Save changes") as HTMLButtonElement;
    click(save);
    await settle();
    expect(callsOf("update_repo_settings")).toEqual([{ repoPath: REPO, updates: { name: "greetings" } }]);
    expect(urls).toEqual({
      origin: "git@github.com:octo-org/greetings.git",
      tools: "git@github.com:octo-org/hello-world-tools.git",
      backup: "https://github.com/octo-org/hello-world",
    });
    expect(notifySuccess).not.toHaveBeenCalled();
    expect(notifyWarning).toHaveBeenCalledWith("Repository renamed", 'Renamed to "greetings". Could not update remote backup — you may need to update it manually.');
  });

  it("a taken name blocks the save", async () => {
    core({ check_repo_name_available: () => false });
    render(settingsOf());
    await settle();
    typeInto(page().querySelector("#repo-settings-name"), "taken");
    await settle(4, 200);
    expect(page().textContent).toContain("This repository name is already taken");
    const save = [...page().querySelectorAll('[aria-label="General"] button')].find((b) => b.textContent === "Save changes") as HTMLButtonElement;
    expect(save.disabled).toBe(true);
  });
});

describe("transfer", () => {
  function transferCore(done: boolean, urls: Record<string, string>) {
    return core({
      list_github_orgs: () => [{ login: "new-org" }, { login: "Octo-Org" }],
      get_authenticated_user: () => "erin",
      github_api_get_user: ({ username }) => ({ login: username, type: "Organization" }),
      transfer_github_repository: () => settingsOf({ fullName: "new-org/hello-world" }),
      poll_transfer_complete: () => done,
      get_remotes: () => Object.keys(urls).map((name) => ({ name, branches: [] })),
      get_remote_url: ({ name }) => urls[name as string],
      set_remote_url: ({ name, url }) => {
        urls[name as string] = url as string;
        return url;
      },
    });
  }

  async function openAndConfirm(pick: () => Promise<void>) {
    render(settingsOf());
    await settle();
    click(button("Transfer"));
    await settle();
    await pick();
    typeInto(page().querySelector("#danger-confirm-name"), "octo-org/hello-world");
    const go = button("I understand, transfer this repository")!;
    expect(go.disabled).toBe(false);
    click(go);
    await settle(8);
  }

  const option = (login: string) => [...page().querySelectorAll('[role="option"]')].find((o) => o.textContent === login);

  it("offers the organisations, neither the user's own account nor the current owner, and moves only the repository's remotes", async () => {
    const urls = { origin: "git@github.com:octo-org/hello-world.git", tools: "git@github.com:octo-org/hello-world-tools.git" };
    transferCore(true, urls);
    await openAndConfirm(async () => {
      expect(option("Octo-Org")).toBeUndefined();
      expect(option("erin")).toBeUndefined();
      expect(option("new-org")).toBeTruthy();
      click(option("new-org"));
    });
    expect(callsOf("transfer_github_repository")).toEqual([{ repoPath: REPO, newOwner: "new-org", confirmFullName: "octo-org/hello-world" }]);
    expect(callsOf("poll_transfer_complete")).toEqual([{ repoPath: REPO, expectedFullName: "new-org/hello-world", maxWaitSecs: 20 }]);
    expect(urls).toEqual({ origin: "git@github.com:new-org/hello-world.git", tools: "git@github.com:octo-org/hello-world-tools.git" });
    expect(notifySuccess).toHaveBeenCalledWith("Repository transferred", "Transferred to new-org/hello-world. 1 remote URL updated.");
  });

  it("a transfer awaiting approval leaves the remotes alone", async () => {
    const urls = { origin: "git@github.com:octo-org/hello-world.git" };
    transferCore(false, urls);
    await openAndConfirm(async () => click(option("new-org")));
    expect(callsOf("set_remote_url")).toEqual([]);
    expect(notifySuccess).toHaveBeenCalledWith(
      "Transfer initiated",
      "Transfer to new-org is pending approval. Remote URLs have not been updated — you'll need to update them once the transfer is accepted.",
    );
  });

  it("a named owner that differs only in letter case changes no remote and counts none", async () => {
    const urls = { origin: "git@github.com:octo-org/hello-world.git" };
    transferCore(true, urls);
    await openAndConfirm(async () => {
      click([...page().querySelectorAll<HTMLInputElement>('input[type="radio"]')][1]);
      typeInto(page().querySelector('[aria-label="Organization or username"]'), "OCTO-ORG");
      await settle(4, 200);
      expect(page().textContent).toContain("Organization found");
    });
    expect(callsOf("set_remote_url")).toEqual([]);
    expect(notifySuccess).toHaveBeenCalledWith("Repository transferred", "Transferred to OCTO-ORG/hello-world.");
  });
});

describe("default branch", () => {
  it("renames it to a name with a slash and remembers the new default", async () => {
    core({ rename_github_branch: () => null, get_repo_settings: () => settingsOf({ defaultBranch: "trunk/main" }) });
    render(settingsOf());
    await settle();
    click(button("Rename default branch"));
    const field = page().querySelector<HTMLInputElement>('[aria-label="New branch name"]')!;
    expect(field.value).toBe("main");
    const go = button("Rename branch")!;
    expect(go.disabled).toBe(true);
    typeInto(field, "bad name");
    expect(go.disabled).toBe(true);
    typeInto(field, "trunk/main");
    expect(go.disabled).toBe(false);
    click(go);
    await settle();
    expect(callsOf("rename_github_branch")).toEqual([{ repoPath: REPO, oldName: "main", newName: "trunk/main" }]);
    expect(localStorage.getItem(`korvane:defaultBranch:${REPO}`)).toBe("trunk/main");
    expect(notifySuccess).toHaveBeenCalledWith("Branch renamed", 'Default branch renamed from "main" to "trunk/main". Your local branch may need updating.');
    expect(page().querySelector('[role="dialog"]')).toBeNull();
  });

  it("a refused rename is reported and the dialog stays open", async () => {
    core({ rename_github_branch: () => { throw new CommandFailure("rename_github_branch", "GitHub returned 403"); } });
    render(settingsOf());
    await settle();
    click(button("Rename default branch"));
    typeInto(page().querySelector('[aria-label="New branch name"]'), "trunk");
    click(button("Rename branch"));
    await settle();
    expect(reportError).toHaveBeenCalledWith("Failed to rename branch", expect.anything());
    expect(reportError).toHaveBeenCalledTimes(1);
    expect(page().querySelector('[role="dialog"]')).not.toBeNull();
  });

  it("switches to another branch picked from the filtered list", async () => {
    core();
    render(settingsOf(), ["main", "develop", "release/2.0"]);
    await settle();
    click(button("Switch default branch"));
    const update = button("Update")!;
    expect(update.disabled).toBe(true);
    typeInto(page().querySelector('input[placeholder="Filter branches"]'), "REL");
    const options = () => [...page().querySelectorAll('[role="option"]')].map((o) => o.textContent);
    expect(options()).toEqual(["release/2.0"]);
    typeInto(page().querySelector('input[placeholder="Filter branches"]'), "nothing");
    expect(page().textContent).toContain('No branches match "nothing"');
    typeInto(page().querySelector('input[placeholder="Filter branches"]'), "");
    click([...page().querySelectorAll('[role="option"]')].find((o) => o.textContent === "develop"));
    click(update);
    await settle();
    expect(callsOf("update_repo_settings")).toEqual([{ repoPath: REPO, updates: { default_branch: "develop" } }]);
    expect(localStorage.getItem(`korvane:defaultBranch:${REPO}`)).toBe("develop");
    expect(notifySuccess).toHaveBeenCalledWith("Default branch changed", 'Default branch is now "develop".');
  });
});
