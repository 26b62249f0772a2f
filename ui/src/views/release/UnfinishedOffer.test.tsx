import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { TooltipProvider } from "@/components/ui/tooltip";
import { resetQueriesForTests } from "@/lib/query";
import type { GitFlowResult, RepoStatus, UnfinishedRelease } from "@/lib/types";
import { OUTSIDE_TAB, RepoTabContext, type RepoTabState } from "@/state/repoTab";
import { callsOf, installFakeCore, resetFakeCore, type Handlers } from "@/test/fakeCore";
import { mount, settle, unmountAll } from "@/test/render";
import { ReleaseView } from "./ReleaseView";
import { unfinishedText } from "./wizard";

vi.mock("@/lib/ipc", (importOriginal) => import("@/test/fakeCore").then((m) => m.fakeIpc(importOriginal)));

const REPO = "/work/demo";
const MAIN_BEFORE = "a".repeat(40);
const DEVELOP_BEFORE = "b".repeat(40);

function unfinished(fields: Partial<UnfinishedRelease> = {}): UnfinishedRelease {
  return {
    conflicts: [],
    develop: "develop",
    developOidBefore: DEVELOP_BEFORE,
    masterOidBefore: MAIN_BEFORE,
    production: "main",
    recorded: true,
    releaseBranch: "release/1.4.0",
    state: "not_tagged",
    tag: "v1.4.0",
    version: "1.4.0",
    ...fields,
  };
}

const finished: GitFlowResult = {
  developOidBefore: DEVELOP_BEFORE,
  masterOidBefore: MAIN_BEFORE,
  success: true,
  steps: [
    { action: "tag", detail: "v1.4.0", status: "done" },
    { action: "checkout_develop", detail: "develop", status: "done" },
    { action: "merge_develop", detail: "Merge release/1.4.0 into develop", status: "done" },
    { action: "cleanup", detail: "Deleted release/1.4.0", status: "done" },
  ],
};

// What the wizard reads on start, with `found` as the unfinished release (read at each call).
function core(found: { current: UnfinishedRelease | null }, extra: Handlers = {}): Handlers {
  return installFakeCore({
    get_release_preview: () => ({
      branches: { develop: "develop", production: "main", releasePrefix: "release/" },
      currentVersion: "1.3.0",
      versionSource: "package.json",
      versions: { patch: "1.3.1", minor: "1.4.0", major: "2.0.0" },
    }),
    release_check_version_conflicts_local: () => ({}),
    release_check_version_conflicts_remote: () => ({}),
    get_branches: () => ({ branches: [{ name: "develop" }, { name: "main" }] }),
    release_unfinished: () => found.current,
    ...extra,
  });
}

function render() {
  const value: RepoTabState = {
    ...OUTSIDE_TAB,
    repoPath: REPO,
    active: true,
    status: { branch: "develop", isClean: true } as RepoStatus,
  };
  const view = mount();
  view.rerender(
    <TooltipProvider>
      <RepoTabContext.Provider value={value}>
        <ReleaseView onClose={() => {}} />
      </RepoTabContext.Provider>
    </TooltipProvider>,
  );
  return view.container;
}

const offer = () => document.querySelector('section[aria-label="Unfinished release"]') as HTMLElement | null;
const button = (scope: ParentNode, text: string) =>
  [...scope.querySelectorAll("button")].find((b) => b.textContent?.trim() === text) as HTMLButtonElement;

async function click(el: HTMLElement) {
  act(() => el.click());
  await settle();
}

beforeEach(() => {
  localStorage.setItem(`korvane:skipReleaseIntro:${REPO}`, "1");
});

afterEach(() => {
  unmountAll();
  resetQueriesForTests();
  resetFakeCore();
  localStorage.clear();
});

describe("the release wizard on start", () => {
  it("offers to finish a release it finds stopped part-way, and finishes it from there", async () => {
    const found = { current: unfinished() as UnfinishedRelease | null };
    core(found, {
      release_finish_unfinished: () => {
        found.current = null;
        return finished;
      },
    });
    const view = render();
    await settle();

    const box = offer();
    expect(box).not.toBeNull();
    const text = unfinishedText(unfinished());
    expect(box!.textContent).toContain(text.title);
    expect(box!.textContent).toContain("main holds the release merge of release/1.4.0, but the finish stopped before tagging it v1.4.0.");
    expect(box!.textContent).toContain(text.finish);
    expect(box!.textContent).toContain(text.rollback);
    // No new release starts over the unfinished one.
    expect(button(view, "Start Release").disabled).toBe(true);

    await click(button(box!, "Finish Release"));
    expect(callsOf("release_finish_unfinished")).toEqual([{ repoPath: REPO, version: "1.4.0" }]);
    const outcome = document.querySelector('[aria-label="Finished release"]')?.textContent;
    expect(outcome).toContain("Release v1.4.0 finished");
    // The steps read as words, not as the core's step names.
    expect(outcome).toContain("Merge into the develop branch");
    expect(outcome).not.toContain("merge_develop");
    // Looked for again after the finish: nothing is left, and a release can start.
    expect(callsOf("release_unfinished").length).toBeGreaterThan(1);
    expect(offer()).toBeNull();
    expect(button(view, "Start Release").disabled).toBe(false);
  });

  it("refuses to finish a merge with conflicts and rolls it back instead", async () => {
    const found = {
      current: unfinished({
        state: "merging_production",
        conflicts: ["CHANGELOG.md"],
        finishBlocked: "Resolve the conflicts of the merge into main first (CHANGELOG.md)",
      }) as UnfinishedRelease | null,
    };
    core(found, {
      release_rollback_unfinished: () => {
        found.current = null;
        return "Rolled back the failed git flow (aborted the merge)\nReverted to develop, deleted release/1.4.0";
      },
    });
    render();
    await settle();

    const box = offer()!;
    expect(box.textContent).toContain(
      "The finish stopped while merging into main: the merge of release/1.4.0 into main is still in progress, with conflicts in 1 file.",
    );
    expect(box.querySelector('[aria-label="Conflicted files"]')?.textContent).toBe("CHANGELOG.md");
    expect(box.textContent).toContain("Cannot finish now: Resolve the conflicts of the merge into main first (CHANGELOG.md)");
    expect(button(box, "Finish Release").disabled).toBe(true);

    await click(button(box, "Roll Back"));
    expect(callsOf("release_rollback_unfinished")).toEqual([{ repoPath: REPO, version: "1.4.0" }]);
    expect(callsOf("release_finish_unfinished")).toEqual([]);
    expect(offer()).toBeNull();
  });

  it("offers nothing when no finish was left part-way", async () => {
    core({ current: null });
    const view = render();
    await settle();
    expect(callsOf("release_unfinished")).toEqual([{ repoPath: REPO }]);
    expect(offer()).toBeNull();
    expect(button(view, "Start Release").disabled).toBe(false);
  });
});

describe("unfinishedText", () => {
  it.each([
    ["not_committed", "Finish: commit the release files, merge release/1.4.0 into main, tag v1.4.0, merge release/1.4.0 back into develop and delete release/1.4.0", "Roll back: delete release/1.4.0 with the release's changes and check out develop"],
    ["develop_not_merged", "Finish: merge release/1.4.0 back into develop and delete release/1.4.0", "Roll back: delete v1.4.0, reset main to aaaaaaa, delete release/1.4.0 with the release's changes and check out develop"],
    ["merging_develop", "Finish: commit the merge into develop and delete release/1.4.0", "Roll back: abort the merge, delete v1.4.0, reset main to aaaaaaa, delete release/1.4.0 with the release's changes and check out develop"],
    ["branch_not_deleted", "Finish: delete release/1.4.0", "Roll back: delete v1.4.0, reset main to aaaaaaa, reset develop to bbbbbbb, delete release/1.4.0 with the release's changes and check out develop"],
  ] as const)("%s says what each choice does", (state, finish, rollback) => {
    const text = unfinishedText(unfinished({ state }));
    expect(text.finish).toBe(`${finish}, as the finish would have. Nothing is pushed.`);
    expect(text.rollback).toBe(`${rollback}, as before the release started.`);
  });

  it("says when only the branches told", () => {
    expect(unfinishedText(unfinished({ recorded: false })).found).toMatch(/\(Read from the branches: the finish left no record\.\)$/);
  });
});
