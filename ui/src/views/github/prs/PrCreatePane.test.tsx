import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { REFRESH_EVENT } from "@/lib/refresh";
import type { RepoStatus } from "@/lib/types";
import { callsOf, fireEvent, installFakeCore } from "@/test/fakeCore";
import { renderInto, settle, unmountAll } from "../testRender";
import { PrCreatePane } from "./PrCreatePane";
import { resetPrStoreForTests } from "./prStore";

vi.mock("@/lib/ipc", (importOriginal) => import("@/test/fakeCore").then((m) => m.fakeIpc(importOriginal)));

const REPO = "/w/app";
// The core compares the branch checked out now with the base.
let checkedOut = "main";
const context = (base: string) => {
  const commits = checkedOut === "main" ? 0 : 3;
  return { aheadCount: commits, baseBranch: base, branch: checkedOut, commitCount: commits, commitLog: "", commits: [], filesChanged: [], onRemote: true, totalAdded: 0, totalRemoved: 0, upToDate: true };
};

function pane(branch: string) {
  const status = { branch, hasUpstream: true, aheadCount: 0 } as RepoStatus;
  return (
    <PrCreatePane
      repoPath={REPO}
      status={status}
      patchStatus={() => {}}
      defaultBranch="main"
      protectedBranches={[]}
      candidates={["main"]}
      existingPr={null}
      archived={false}
      onBack={() => {}}
      onCreated={() => {}}
    />
  );
}

beforeEach(() => {
  localStorage.clear();
  resetPrStoreForTests();
  checkedOut = "main";
  installFakeCore({ get_pr_context: ({ base }) => context(String(base)) }, { echo: true });
});
afterEach(unmountAll);

describe("the pull request form's comparison", () => {
  it("follows a branch switch and a refresh of the branches without its reload button", async () => {
    const view = renderInto(pane("main"));
    await settle();
    expect(view.container.textContent).toContain("0 commits");
    expect(callsOf("get_pr_context")).toHaveLength(1);

    checkedOut = "topic";
    view.rerender(pane("topic"));
    await settle();
    expect(callsOf("get_pr_context")).toHaveLength(2);
    expect(view.container.textContent).toContain("3 commits");

    // Commits made or fetched on the branch: the log is announced stale.
    await act(async () => fireEvent(REFRESH_EVENT, { repoPath: REPO, reason: "mutation", scopes: ["log"] }));
    await act(() => new Promise((r) => setTimeout(r, 350)));
    await settle();
    expect(callsOf("get_pr_context")).toHaveLength(3);
  });
});
