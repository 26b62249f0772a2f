import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { CommandFailure } from "@/lib/ipc";
import { callsOf, fireEvent, installFakeCore, resetFakeCore, type Handlers } from "@/test/fakeCore";
import { mount, typeInto, unmountAll } from "@/test/render";
import { CloneDialog } from "./CloneDialog";

vi.mock("@/lib/ipc", (importOriginal) => import("@/test/fakeCore").then((m) => m.fakeIpc(importOriginal)));

const PARENT = "/home/erin/code";
const URL_TEXT = "https://example.com/team/project.git";

let root: Root;
const onCloned = vi.fn();

function render() {
  ({ root } = mount());
  act(() =>
    root.render(
      <CloneDialog
        open
        tab="url"
        onOpenChange={() => {}}
        parent={PARENT}
        onParentChange={() => {}}
        onCloned={onCloned}
      />,
    ),
  );
}

async function pass(ms: number) {
  await act(async () => {
    vi.advanceTimersByTime(ms);
  });
  // The fake core answers a microtask later.
  for (let i = 0; i < 5; i++) await act(async () => {});
}

const urlField = () => document.querySelector<HTMLInputElement>('input[placeholder^="https://"]')!;
const folderField = () => document.querySelector<HTMLInputElement>('input[placeholder="repository-name"]')!;
const button = (name: string) => [...document.querySelectorAll("button")].find((b) => b.textContent === name)!;
const text = () => document.body.textContent ?? "";

function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

let handlers: Handlers;

beforeEach(() => {
  vi.useFakeTimers();
  onCloned.mockReset();
  handlers = installFakeCore({
    get_config_value_unmasked: () => "",
    validate_git_url: () => "project",
    check_clone_destination: () => "ok",
    has_github_token: () => false,
  });
});

afterEach(() => {
  unmountAll();
  resetFakeCore();
  vi.useRealTimers();
});

describe("the URL tab", () => {
  it("checks the address after the pause, names the folder after it and checks that destination", async () => {
    render();
    typeInto(urlField(), URL_TEXT);
    await pass(400);
    expect(callsOf("validate_git_url")).toEqual([]);
    expect(text()).toContain("Validating...");
    await pass(100);
    expect(callsOf("validate_git_url")).toEqual([{ url: URL_TEXT }]);
    expect(text()).toContain("Valid repository: project");
    expect(folderField().value).toBe("project");
    await pass(300);
    expect(callsOf("check_clone_destination")).toEqual([{ path: `${PARENT}/project` }]);
    expect(button("Clone").disabled).toBe(false);
  });

  it("refuses a text the clone would not take without asking the remote, and shows why a remote refused", async () => {
    render();
    typeInto(urlField(), "--upload-pack=touch /tmp/x");
    await pass(600);
    expect(callsOf("validate_git_url")).toEqual([]);
    expect(text()).toContain('Invalid repository URL: it must not begin with "-"');

    handlers.validate_git_url = () => {
      throw new CommandFailure("validate_git_url", { code: "GIT_FAILURE", message: "Could not reach repository: fatal: not found" });
    };
    typeInto(urlField(), URL_TEXT);
    await pass(600);
    expect(text()).toContain("Could not reach repository: fatal: not found");
    expect(button("Clone").disabled).toBe(true);
  });
});

describe("a running clone", () => {
  it("shows its progress; Cancel stops it in the core and the place is free once the core has cleaned up", async () => {
    const clone = deferred<string>();
    handlers.clone_repository = () => clone.promise;
    handlers.cancel_clone = () => true;
    render();
    typeInto(urlField(), URL_TEXT);
    await pass(500);
    await pass(300);
    act(() => button("Clone").click());
    await pass(0);
    expect(callsOf("clone_repository")).toEqual([
      { url: URL_TEXT, destination: `${PARENT}/project`, shallow: false, depth: null, branch: null },
    ]);
    expect(text()).toContain("Cloning repository...");
    expect(text()).toContain("Initializing");

    act(() => fireEvent("clone-progress", { url: URL_TEXT, phase: "receiving", current: 1500, total: 3000, percent: 50 }));
    expect(text()).toContain("Receiving objects");
    expect(text()).toMatch(/1.500 \/ 3.000/);
    expect(document.querySelector('[role="progressbar"]')?.getAttribute("aria-valuenow")).toBe("50");

    act(() => button("Cancel").click());
    await pass(0);
    expect(callsOf("cancel_clone")).toEqual([{ destination: `${PARENT}/project` }]);
    expect(text()).not.toContain("Cloning repository...");
    // git is still being taken down: the same place cannot be chosen again yet.
    expect(text()).toContain("Removing the cancelled clone…");
    expect(button("Clone").disabled).toBe(true);
    const checksBefore = callsOf("check_clone_destination").length;

    await act(async () => clone.reject(new CommandFailure("clone_repository", { code: "GIT_FAILURE", message: "git clone failed (exit code -1)" })));
    await pass(300);
    // Its failure is not shown; the place is checked again and offered.
    expect(text()).not.toContain("Clone failed");
    expect(callsOf("check_clone_destination").length).toBe(checksBefore + 1);
    expect(button("Clone").disabled).toBe(false);
    expect(onCloned).not.toHaveBeenCalled();
  });

  it("shows a failure with Retry, which clones again", async () => {
    let attempt = 0;
    handlers.clone_repository = () => {
      attempt++;
      if (attempt === 1) throw new CommandFailure("clone_repository", { code: "GIT_FAILURE", message: "git clone failed (exit code 128)" });
      return `${PARENT}/project`;
    };
    render();
    typeInto(urlField(), URL_TEXT);
    await pass(500);
    await pass(300);
    act(() => button("Clone").click());
    await pass(0);
    expect(text()).toContain("Clone failed");
    expect(text()).toContain("git clone failed (exit code 128)");
    act(() => button("Retry").click());
    await pass(0);
    expect(callsOf("clone_repository")).toHaveLength(2);
    expect(onCloned).toHaveBeenCalledWith(`${PARENT}/project`, { title: "Repository cloned", description: `${PARENT}/project` });
  });
});

describe("the GitHub tab", () => {
  const repo = (owner: string, name: string) => ({
    id: 1,
    name,
    fullName: `${owner}/${name}`,
    owner,
    description: null,
    private: false,
    fork: false,
    htmlUrl: "",
    cloneUrl: `https://github.com/${owner}/${name}.git`,
    sshUrl: `git@github.com:${owner}/${name}.git`,
    defaultBranch: "main",
    language: "Rust",
    stargazersCount: 0,
    pushedAt: null,
    updatedAt: null,
  });

  function renderGithub() {
    ({ root } = mount());
    act(() =>
      root.render(
        <CloneDialog open tab="github" onOpenChange={() => {}} parent={PARENT} onParentChange={() => {}} onCloned={onCloned} />,
      ),
    );
  }

  const option = (name: string) => [...document.querySelectorAll('[role="option"]')].find((o) => o.textContent?.includes(name)) as HTMLElement;
  const section = (title: string) => [...document.querySelectorAll("button")].find((b) => b.textContent?.startsWith(title))!;

  it("offers Fork & Clone only for someone else's repository, and forks, waits, clones and keeps the original as upstream", async () => {
    handlers.has_github_token = () => true;
    handlers.get_authenticated_user = () => "erin";
    handlers.list_github_orgs = () => [];
    handlers.list_github_repos = (args) => (args.section === "starred" ? [repo("erin", "mine"), repo("octo", "theirs")] : []);
    handlers.fork_github_repository = () => repo("erin", "theirs");
    handlers.poll_repo_accessible = () => true;
    handlers.clone_repository = () => `${PARENT}/theirs`;
    handlers.add_remote = () => "upstream";
    renderGithub();
    await pass(0);
    act(() => section("Starred").click());
    await pass(0);

    act(() => option("erin/mine").click());
    await pass(300);
    expect(button("Fork & Clone")).toBeUndefined();
    act(() => option("erin/mine").click());
    act(() => option("octo/theirs").click());
    await pass(300);
    act(() => button("Fork & Clone").click());
    expect(text()).toContain("This will fork octo/theirs to erin/theirs and clone it locally.");
    act(() => button("Fork & Clone").click());
    await pass(0);

    expect(callsOf("fork_github_repository")).toEqual([{ repoPath: null, owner: "octo", repo: "theirs", forkToOrg: null }]);
    expect(callsOf("poll_repo_accessible")).toEqual([{ repoPath: null, fullName: "erin/theirs", maxWaitSecs: 30 }]);
    expect(callsOf("clone_repository")[0]).toMatchObject({ url: "https://github.com/erin/theirs.git", destination: `${PARENT}/theirs` });
    expect(callsOf("add_remote")).toEqual([
      { repoPath: `${PARENT}/theirs`, name: "upstream", url: "https://github.com/octo/theirs.git", fetchAfter: false },
    ]);
    expect(onCloned).toHaveBeenCalledWith(`${PARENT}/theirs`, { title: "Forked & cloned", description: "erin/theirs" });
  });

  it("says so when no token is configured", async () => {
    renderGithub();
    await pass(0);
    expect(text()).toContain("GitHub token not configured.");
    expect(text()).toContain("Add your token in Settings to browse repositories.");
  });
});
