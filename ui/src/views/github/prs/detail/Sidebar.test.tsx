import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type * as T from "@/lib/types";
import { installFakeCore } from "@/test/fakeCore";
import { GithubDataContext, GithubNavContext, type GithubData } from "../../data/context";
import { renderInto, settle, unmountAll } from "../../testRender";
import { pr as prRow } from "../testing";
import { PrSidebar } from "./Sidebar";

vi.mock("@/lib/ipc", (importOriginal) => import("@/test/fakeCore").then((m) => m.fakeIpc(importOriginal)));

const pr = (requested: string[]): T.PullRequestRow =>
  prRow(7, {
    title: "Change",
    headRefName: "topic",
    author: { login: "ann" },
    url: "",
    createdAt: "",
    updatedAt: "",
    requestedReviewers: requested.map((login) => ({ login, avatarUrl: "" })),
    mergeable: null,
    mergeableState: null,
  });

const review = (id: number, login: string, state: string) =>
  ({ id, user: { login }, state, body: "", submittedAt: "" }) as unknown as T.PrReview;

function reviewersText(requested: string[], reviews: T.PrReview[]): string {
  const row = pr(requested);
  // Lists empty, loads done at once.
  const data = new Proxy({} as GithubData, {
    get: (_t, name) => (String(name).startsWith("fetch") ? () => Promise.resolve() : String(name).endsWith("Loading") ? false : []),
  });
  const { container } = renderInto(
    <GithubDataContext.Provider value={data}>
      <GithubNavContext.Provider value={() => {}}>
        <PrSidebar
          repoPath="/r"
          pr={row}
          fullPr={row}
          setFullPr={() => {}}
          setOverlay={() => {}}
          reviews={reviews}
          setReviews={() => {}}
          issueComments={[]}
          reviewComments={[]}
          linkedIssues={[]}
          setLinkedIssues={() => {}}
          projectData={null}
          setProjectData={() => {}}
          onPrUpdated={() => {}}
        />
      </GithubNavContext.Provider>
    </GithubDataContext.Provider>,
  );
  const text = container.textContent ?? "";
  return text.slice(text.indexOf("Reviewers"), text.indexOf("Assignees"));
}

beforeEach(() => {
  installFakeCore({});
});
afterEach(unmountAll);

describe("the pull request's reviewers", () => {
  it.each([
    ["requests only", ["bob"], [], ["bobrequested"], ["Request a reviewer"]],
    ["reviews only", [], [review(1, "cid", "APPROVED")], ["cid"], ["requested", "Request a reviewer"]],
    ["a review and a request still open", ["bob"], [review(1, "cid", "CHANGES_REQUESTED")], ["cid", "bobrequested"], []],
    ["neither", [], [], ["Request a reviewer"], ["requested"]],
  ])("%s", async (_name, requested, reviews, shown, hidden) => {
    const text = reviewersText(requested, reviews);
    await settle();
    for (const part of shown) expect(text).toContain(part);
    for (const part of hidden) expect(text).not.toContain(part);
  });
});
