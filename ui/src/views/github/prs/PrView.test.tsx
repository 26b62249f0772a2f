import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { clearErrorHistory, errorHistory } from "@/lib/errors";
import { CommandFailure } from "@/lib/ipc";
import { resetQueriesForTests } from "@/lib/query";
import type { PullRequestRow, RepoStatus } from "@/lib/types";
import { OUTSIDE_TAB, RepoTabContext, type RepoTabState } from "@/state/repoTab";
import { calls, callsOf, emitted, installFakeCore, type Handlers } from "@/test/fakeCore";
import { click, mount, settle, typeInto, unmountAll } from "@/test/render";
import { pr } from "./testing";
import { askOpenPrsEarly, EARLY_LIST_MAX_AGE_MS, resetEarlyPrsForTests, takeEarlyPrs } from "./earlyList";
import { resetReadFailuresForTests } from "../ReadFailure";
import { resetPrStoreForTests } from "./prStore";
import { PrView } from "./PrView";

vi.mock("@/lib/ipc", (importOriginal) => import("@/test/fakeCore").then((m) => m.fakeIpc(importOriginal)));

const REPO = "/work/demo";

let container: HTMLDivElement;
let root: Root;
let core: Handlers;

function render(node: React.ReactNode, fields: Partial<RepoTabState> = {}) {
  const tab: RepoTabState = { ...OUTSIDE_TAB, repoPath: REPO, defaultBranch: "main", ...fields };
  act(() => root.render(<RepoTabContext.Provider value={tab}>{node}</RepoTabContext.Provider>));
  return tab;
}

const text = () => container.textContent ?? "";
const button = (label: string | RegExp) =>
  [...container.querySelectorAll<HTMLButtonElement>("button")].find((b) =>
    typeof label === "string" ? b.textContent?.trim() === label : label.test(b.textContent ?? ""),
  );

beforeEach(() => {
  localStorage.clear();
  resetPrStoreForTests();
  resetEarlyPrsForTests();
  resetQueriesForTests();
  resetReadFailuresForTests();
  clearErrorHistory();
  ({ container, root } = mount());
  core = installFakeCore({
    list_prs_with_ci: ({ state }) =>
      state === "open"
        ? {
            prs: [
              pr(1, { title: "Fix login", labels: [{ name: "bug", color: "d73a4a" }, { name: "evil", color: "red;background:url(x)" }] }),
              pr(2, { title: "Draft idea", isDraft: true }),
            ],
            ciSummaries: [{ branch: "feature/1", state: "failure" }],
          }
        : { prs: [pr(3, { title: "Old work", state: "MERGED", mergedAt: "2026-01-02T00:00:00Z" })], ciSummaries: [] },
    get_remotes: () => [{ name: "origin", branches: ["origin/main", "origin/develop"] }],
    get_pr_context: ({ base }) => ({
      aheadCount: 2,
      baseBranch: base,
      branch: "feature/x",
      commitCount: 2,
      commitLog: "",
      commits: [],
      filesChanged: [{ file: "a.ts", added: 3, removed: 1, binary: false }],
      onRemote: false,
      totalAdded: 3,
      totalRemoved: 1,
      upToDate: false,
    }),
    generate_pr: () => ({ title: "Add the widget", body: "It adds the widget." }),
    push_branch: () => "pushed",
    create_pr: ({ title, base }) => pr(42, { title: String(title), baseRefName: String(base), headRefName: "feature/x" }),
  });
});

afterEach(() => {
  unmountAll();
});

describe("github prs list", () => {
  it("loads open then closed, counts both, colours CI and keeps outside colours out of CSS", async () => {
    render(<PrView navKey={0} resetKey={0} />);
    await settle();
    expect(callsOf("list_prs_with_ci").map((a) => a.state)).toEqual(["open", "closed"]);
    expect(text()).toContain("2 Open");
    expect(text()).toContain("1 Closed");
    expect(text()).toContain("Fix login");
    expect(text()).not.toContain("Old work");
    expect(container.querySelector('[aria-label="Checks failing"]')).not.toBeNull();
    const evil = [...container.querySelectorAll<HTMLElement>("span")].find((s) => s.textContent === "evil")!;
    expect(evil.getAttribute("style")).toContain("#88888820");
    expect(evil.getAttribute("style")).not.toContain("url(");
    // One author: no Author menu; labels exist: a Label menu.
    expect(button("Author")).toBeUndefined();
    expect(button("Label")).toBeDefined();

    click(button("1 Closed"));
    expect(text()).toContain("Old work");
    expect(text()).toMatch(/#3 · merged .* by erin/);
  });

  it("takes the open list asked for as the area opened, and a second visit asks once per list", async () => {
    askOpenPrsEarly(REPO);
    askOpenPrsEarly(REPO);
    render(<PrView navKey={0} resetKey={0} />);
    await settle();
    expect(callsOf("list_prs_with_ci").map((a) => a.state)).toEqual(["open", "closed"]);
    expect(text()).toContain("Fix login");

    unmountAll();
    ({ container, root } = mount());
    render(<PrView navKey={0} resetKey={0} />);
    // The cached rows show at once, before any answer.
    expect(text()).toContain("Fix login");
    await settle();
    expect(callsOf("list_prs_with_ci").map((a) => a.state)).toEqual(["open", "closed", "open", "closed"]);
  });

  it("never hands out an early list twice, for the closed state, or once it is old", () => {
    askOpenPrsEarly(REPO, 1_000);
    expect(takeEarlyPrs(REPO, "closed", 1_000)).toBeNull();
    expect(takeEarlyPrs(REPO, "open", 1_000)).not.toBeNull();
    expect(takeEarlyPrs(REPO, "open", 1_000)).toBeNull();
    askOpenPrsEarly(REPO, 1_000);
    expect(takeEarlyPrs(REPO, "open", 1_000 + EARLY_LIST_MAX_AGE_MS + 1)).toBeNull();
    // An old asking left behind is replaced by a new one.
    askOpenPrsEarly(REPO, 1_000);
    askOpenPrsEarly(REPO, 1_000 + EARLY_LIST_MAX_AGE_MS + 1);
    expect(takeEarlyPrs(REPO, "open", 1_000 + EARLY_LIST_MAX_AGE_MS + 2)).not.toBeNull();
    expect(callsOf("list_prs_with_ci")).toHaveLength(4);
  });

  it("shows a failed load in the list and keeps the cached rows", async () => {
    render(<PrView navKey={0} resetKey={0} />);
    await settle();
    unmountAll();
    ({ container, root } = mount());
    core.list_prs_with_ci = () => {
      throw new CommandFailure("list_prs_with_ci", "GitHub token expired");
    };
    render(<PrView navKey={0} resetKey={0} />);
    expect(text()).toContain("Fix login");
    await settle();
    expect(container.querySelector('[role="alert"]')?.textContent).toContain("GitHub token expired");
    expect(text()).toContain("Fix login");
    // Recorded once, though both states failed; Retry asks again.
    expect(errorHistory().map((e) => [e.title, e.message])).toEqual([["Failed to load pull requests", "GitHub token expired"]]);
    const before = callsOf("list_prs_with_ci").length;
    core.list_prs_with_ci = () => ({ prs: [pr(1, { title: "Fix login again" })], ciSummaries: [] });
    click(button("Retry"));
    await settle();
    expect(callsOf("list_prs_with_ci").length).toBe(before + 1);
    expect(container.querySelector('[role="alert"]')).toBeNull();
    expect(text()).toContain("Fix login again");
  });
});

describe("github prs create form", () => {
  const status = { branch: "feature/x", hasUpstream: false, aheadCount: 0 } as RepoStatus;

  it("takes the default base, loads its context, writes the text with AI, pushes first and creates", async () => {
    const addPr = vi.fn<(p: PullRequestRow) => void>();
    const patchStatus = vi.fn();
    render(<PrView navKey={0} resetKey={0} />, { status, addPr, patchStatus });
    await settle();
    click(button("New Pull Request"));
    await settle();
    expect(callsOf("get_pr_context")).toEqual([{ repoPath: REPO, base: "main" }]);
    expect(text()).toContain("2 commits");
    expect(text()).toContain("1 file");
    expect(text()).toContain("not pushed");
    expect(text()).toContain("This branch hasn't been pushed yet.");
    const submit = button("Push & Create Pull Request")!;
    expect(submit.disabled).toBe(true);

    click(button("Generate with AI"));
    await settle();
    expect(callsOf("generate_pr")).toEqual([{ repoPath: REPO, base: "main" }]);
    expect(container.querySelector<HTMLInputElement>("#pr-title")!.value).toBe("Add the widget");
    expect(container.querySelector<HTMLTextAreaElement>("#pr-body")!.value).toBe("It adds the widget.");

    click(button("Push & Create Pull Request"));
    await settle();
    expect(calls().map((c) => c.cmd).filter((c) => c === "push_branch" || c === "create_pr")).toEqual(["push_branch", "create_pr"]);
    expect(callsOf("push_branch")).toEqual([{ repoPath: REPO, branch: "feature/x" }]);
    expect(callsOf("create_pr")).toEqual([{ repoPath: REPO, title: "Add the widget", body: "It adds the widget.", base: "main", draft: false }]);
    expect(emitted("sidebar-push-loading")).toEqual(["feature/x", null]);
    expect(emitted("branch-patch")).toEqual([{ branch: "feature/x", ahead: 0, hasRemote: true }]);
    expect(patchStatus).toHaveBeenCalledWith({ aheadCount: 0 });
    expect(addPr).toHaveBeenCalledWith(expect.objectContaining({ number: 42 }));
    // Back on the list, the new one first.
    expect(container.querySelector('[data-testid^="pr-row-"]')?.getAttribute("data-testid")).toBe("pr-row-42");
    expect(localStorage.getItem(`korvane:prDraft:${REPO}:feature/x`)).toBeNull();
  });

  it("an AI answer out of form leaves the typed title and body and shows why; a later answer clears that", async () => {
    const outOfForm = "The AI service's answer was not in the expected form (a TITLE: line and a BODY: section).";
    core.generate_pr = () => {
      throw new CommandFailure("generate_pr", { code: "INTERNAL", message: outOfForm });
    };
    render(<PrView navKey={0} resetKey={0} initialCreate />, { status });
    await settle();
    const title = () => container.querySelector<HTMLInputElement>("#pr-title")!;
    const body = () => container.querySelector<HTMLTextAreaElement>("#pr-body")!;
    const errorLine = () => container.querySelector('[data-testid="pr-create-error"]');
    typeInto(title(), "My own title");
    typeInto(body(), "What I wrote by hand.");

    click(button("Generate with AI"));
    await settle();
    expect(callsOf("generate_pr")).toHaveLength(1);
    expect(title().value).toBe("My own title");
    expect(body().value).toBe("What I wrote by hand.");
    expect(errorLine()?.textContent).toBe(outOfForm);

    core.generate_pr = () => ({ title: "Add the widget", body: "It adds the widget." });
    click(button("Generate with AI"));
    await settle();
    expect(title().value).toBe("Add the widget");
    expect(body().value).toBe("It adds the widget.");
    expect(errorLine()).toBeNull();
  });

  it("a failing push leaves no pull request and shows the push's message", async () => {
    core.push_branch = () => {
      throw new CommandFailure("push_branch", "rejected: non-fast-forward");
    };
    render(<PrView navKey={0} resetKey={0} initialCreate />, { status });
    await settle();
    typeInto(container.querySelector<HTMLInputElement>("#pr-title")!, "Title");
    click(button("Push & Create Pull Request"));
    await settle();
    expect(callsOf("create_pr")).toEqual([]);
    expect(container.querySelector('[data-testid="pr-create-error"]')?.textContent).toContain("rejected: non-fast-forward");
    expect(emitted("sidebar-push-loading")).toEqual(["feature/x", null]);
  });

  it("creates without a push when the branch is up to date, and keeps a draft per branch", async () => {
    const upToDate = { branch: "feature/x", hasUpstream: true, aheadCount: 0 } as RepoStatus;
    render(<PrView navKey={0} resetKey={0} initialCreate />, { status: upToDate });
    await settle();
    expect(button("Create Pull Request")).toBeDefined();
    typeInto(container.querySelector<HTMLInputElement>("#pr-title")!, "Kept title");
    await act(async () => {
      await new Promise((r) => setTimeout(r, 350));
    });
    expect(JSON.parse(localStorage.getItem(`korvane:prDraft:${REPO}:feature/x`)!)).toMatchObject({ view: "create", title: "Kept title", base: "main" });
    expect(JSON.parse(localStorage.getItem(`korvane:prDraftIndex:${REPO}`)!)).toEqual(["feature/x"]);

    // Another branch: its own (empty) draft, still on the form.
    render(<PrView navKey={0} resetKey={0} />, { status: { ...upToDate, branch: "other" } as RepoStatus });
    await settle();
    expect(container.querySelector<HTMLInputElement>("#pr-title")!.value).toBe("");
    render(<PrView navKey={0} resetKey={0} />, { status: upToDate });
    await settle();
    expect(container.querySelector<HTMLInputElement>("#pr-title")!.value).toBe("Kept title");

    click(button("Create Pull Request"));
    await settle();
    expect(callsOf("push_branch")).toEqual([]);
    expect(callsOf("create_pr")).toHaveLength(1);
  });
});
