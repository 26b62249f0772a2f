import { describe, expect, it } from "vitest";
import { CommandFailure } from "@/lib/ipc";
import type * as T from "@/lib/types";
import {
  activityCount,
  allowedMergeMethods,
  autoMergeFailure,
  checksSummary,
  clearLinkedIssuesBody,
  conversation,
  defaultCommitText,
  detailActions,
  isOpenableUrl,
  linkIssueBody,
  logLineTone,
  mergeBanner,
  mergeButtonLook,
  milestonePercent,
  openDuration,
  participants,
  reviewStateText,
  runIcon,
  safeLabelColor,
  shouldPoll,
  unlinkIssueBody,
  waitingOnGithub,
} from "./rules";

const run = (fields: Partial<T.CiCheckRun>): T.CiCheckRun => ({
  id: 1,
  name: "build",
  status: "completed",
  conclusion: "success",
  htmlUrl: null,
  startedAt: null,
  completedAt: null,
  ...fields,
});

const settings = (fields: Partial<T.GithubRepoSettings>) =>
  ({ allowMergeCommit: true, allowSquashMerge: true, allowRebaseMerge: true, ...fields }) as T.GithubRepoSettings;

describe("merge methods and their commit text", () => {
  it("offers what the repository allows, and all three when it says nothing or allows none", () => {
    expect(allowedMergeMethods(null)).toEqual(["merge", "squash", "rebase"]);
    expect(allowedMergeMethods(settings({ allowMergeCommit: false, allowRebaseMerge: false }))).toEqual(["squash"]);
    expect(allowedMergeMethods(settings({ allowMergeCommit: false, allowSquashMerge: false, allowRebaseMerge: false }))).toEqual([
      "merge",
      "squash",
      "rebase",
    ]);
  });

  it("fills the title and message from the repository's merge settings", () => {
    const pr = { title: "Add cache", number: 42, body: "Why and how", headRefName: "feature/cache" };
    const cases: [Parameters<typeof defaultCommitText>[0], Partial<T.GithubRepoSettings>, string, string][] = [
      ["merge", {}, "Merge pull request #42 from feature/cache", "Add cache"],
      ["merge", { mergeCommitTitle: "PR_TITLE", mergeCommitMessage: "PR_BODY" }, "Add cache (#42)", "Why and how"],
      ["merge", { mergeCommitMessage: "BLANK" }, "Merge pull request #42 from feature/cache", ""],
      ["squash", {}, "Add cache (#42)", ""],
      ["squash", { squashMergeCommitMessage: "PR_BODY" }, "Add cache (#42)", "Why and how"],
      ["rebase", { mergeCommitTitle: "PR_TITLE" }, "", ""],
    ];
    for (const [method, fields, title, message] of cases) {
      expect(defaultCommitText(method, pr, settings(fields)), `${method} ${JSON.stringify(fields)}`).toEqual({ title, message });
    }
    expect(defaultCommitText("merge", pr, null)).toEqual({ title: "", message: "" });
  });
});

describe("merge button and banner", () => {
  it("looks by conflicts first, then GitHub still computing, then the checks", () => {
    const cases: [Partial<T.PullRequestRow>, T.CiState | null, string, string, boolean][] = [
      [{ mergeable: false, mergeableState: "dirty" }, "success", "conflict", "Can't merge", true],
      [{ mergeable: true, mergeableState: "dirty" }, "success", "conflict", "Can't merge", true],
      [{ mergeable: null, mergeableState: "unknown" }, "pending", "checking", "Checking...", true],
      [{ mergeable: true, mergeableState: "unstable" }, "pending", "pending", "Squash and merge", false],
      [{ mergeable: true, mergeableState: "unstable" }, "failure", "failing", "Squash and merge", false],
      [{ mergeable: true, mergeableState: "clean" }, null, "ready", "Squash and merge", false],
    ];
    for (const [pr, ci, tone, label, blocked] of cases) {
      const look = mergeButtonLook(pr as T.PullRequestRow, ci, "squash");
      expect([look.tone, look.label, look.blocked], JSON.stringify([pr, ci])).toEqual([tone, label, blocked]);
    }
  });

  it("shows the first banner that applies", () => {
    const title = (mergeable: boolean | null, state: string | null) => mergeBanner({ mergeable, mergeableState: state })?.title ?? null;
    expect(title(null, "clean")).toBe("Checking merge status...");
    expect(title(true, "unknown")).toBe("Checking merge status...");
    expect(title(false, "blocked")).toBe("This branch has conflicts that must be resolved");
    expect(title(true, "blocked")).toBe("Merging is blocked");
    expect(title(true, "behind")).toBe("This branch is out of date");
    expect(title(true, "unstable")).toBe("Some checks have not passed");
    expect(title(true, "has_hooks")).toBe("This branch has no conflicts with the base branch");
    expect(title(true, "BEHIND")).toBe("This branch is out of date");
    expect(title(true, "draft")).toBeNull();
  });
});

describe("which actions show", () => {
  const opts = { methods: ["merge", "squash"] as ("merge" | "squash")[], method: "merge" as const, allowAutoMerge: true, branchExists: true as boolean | null, archived: false };
  const shown = (pr: Partial<T.PullRequestRow>, more: Partial<typeof opts> = {}) => {
    const a = detailActions({ state: "open", isDraft: false, mergedAt: null, ...pr }, { ...opts, ...more });
    return Object.entries(a)
      .filter(([, v]) => v)
      .map(([k]) => k)
      .sort();
  };

  it("by state: open, draft, merged (branch there or gone), closed", () => {
    expect(shown({})).toEqual(["autoMerge", "close", "commitBox", "editTitle", "merge", "methodMenu"]);
    expect(shown({ isDraft: true })).toEqual(["close", "editTitle", "ready"]);
    expect(shown({ state: "closed", mergedAt: "2024-01-01T00:00:00Z" })).toEqual(["deleteBranch"]);
    expect(shown({ state: "closed", mergedAt: "2024-01-01T00:00:00Z" }, { branchExists: false })).toEqual(["branchDeleted"]);
    // A remote that could not be asked: the branch is neither offered for deletion nor said to be gone.
    expect(shown({ state: "closed", mergedAt: "2024-01-01T00:00:00Z" }, { branchExists: null })).toEqual([]);
    expect(shown({ state: "closed" })).toEqual(["reopen"]);
    // The core's records spell states in capitals.
    expect(shown({ state: "OPEN", isDraft: true })).toEqual(["close", "editTitle", "ready"]);
    expect(shown({ state: "MERGED", mergedAt: "2024-01-01T00:00:00Z" }, { branchExists: false })).toEqual(["branchDeleted"]);
    expect(shown({ state: "CLOSED" })).toEqual(["reopen"]);
  });

  it("drops the method menu with one method, the commit box for rebase, auto-merge where not allowed, title edits when archived", () => {
    expect(shown({}, { methods: ["squash"] as never, method: "squash" as never })).not.toContain("methodMenu");
    expect(shown({}, { method: "rebase" as never })).not.toContain("commitBox");
    expect(shown({}, { allowAutoMerge: false })).not.toContain("autoMerge");
    expect(shown({}, { archived: true })).not.toContain("editTitle");
  });
});

describe("checks", () => {
  it("summarises by state, counting failed and running runs (planned ones are not running)", () => {
    const runs = [
      run({ id: 1, conclusion: "failure" }),
      run({ id: 2, conclusion: "TIMED_OUT" }),
      run({ id: 3, conclusion: "success" }),
      run({ id: 4, status: "in_progress", conclusion: null }),
      run({ id: 0, status: "planned", conclusion: null }),
    ];
    expect(checksSummary({ state: "success", totalCount: 3, checkRuns: runs.slice(2, 3) })).toBe("All 3 checks passed");
    expect(checksSummary({ state: "failure", totalCount: 5, checkRuns: runs })).toBe("2 of 5 checks failed");
    expect(checksSummary({ state: "pending", totalCount: 5, checkRuns: runs })).toBe("1 of 5 checks in progress");
    expect(checksSummary({ state: "neutral", totalCount: 5, checkRuns: runs })).toBe("5 checks");
  });

  it.each<{ state: T.CiState; one: string; two: string }>([
    { state: "success", one: "1 check passed", two: "All 2 checks passed" },
    { state: "failure", one: "1 of 1 check failed", two: "1 of 2 checks failed" },
    { state: "pending", one: "0 of 1 check in progress", two: "0 of 2 checks in progress" },
    { state: "neutral", one: "1 check", two: "2 checks" },
  ])("says $one, and $two", ({ state, one, two }) => {
    const failed = [run({ id: 1, conclusion: state === "failure" ? "failure" : "success" })];
    expect(checksSummary({ state, totalCount: 1, checkRuns: failed })).toBe(one);
    expect(checksSummary({ state, totalCount: 2, checkRuns: failed })).toBe(two);
  });

  it("picks a run's icon from its status, then its lower-cased conclusion", () => {
    const cases: [Partial<T.CiCheckRun>, string][] = [
      [{ status: "planned", conclusion: null }, "planned"],
      [{ status: "queued", conclusion: null }, "queued"],
      [{ status: "InProgress", conclusion: null }, "queued"],
      [{ conclusion: "Success" }, "success"],
      [{ conclusion: "timed_out" }, "failure"],
      [{ conclusion: "skipped" }, "stopped"],
      [{ conclusion: "neutral" }, "neutral"],
      [{ conclusion: "action_required" }, "running"],
    ];
    for (const [fields, icon] of cases) expect(runIcon(run(fields)), JSON.stringify(fields)).toBe(icon);
  });

  it("colours whole log lines", () => {
    expect(logLineTone("##[error]Process completed with exit code 1")).toBe("red");
    expect(logLineTone("Error: cannot find module")).toBe("red");
    expect(logLineTone("3 tests failed")).toBe("red");
    expect(logLineTone("errors.ts compiled")).toBeNull();
    expect(logLineTone("warning: unused variable")).toBe("amber");
    expect(logLineTone("All tests passed")).toBe("green");
  });
});

describe("polling", () => {
  const ci = (state: T.CiState, totalCount = 1): T.CiStatus => ({ state, totalCount, checkRuns: [], updatedAt: null });
  it("keeps asking while checks run, mergeability is unknown, or an open pull request has no checks yet", () => {
    expect(shouldPoll({ state: "open", mergeable: true }, ci("pending"))).toBe(true);
    expect(shouldPoll({ state: "open", mergeable: null }, ci("success"))).toBe(true);
    expect(shouldPoll({ state: "open", mergeable: true }, ci("success", 0))).toBe(true);
    expect(shouldPoll({ state: "closed", mergeable: true }, ci("success", 0))).toBe(false);
    expect(shouldPoll({ state: "OPEN", mergeable: true }, ci("success", 0))).toBe(true);
    expect(shouldPoll({ state: "open", mergeable: true }, ci("success"))).toBe(false);
    expect(shouldPoll(null, null)).toBe(false);
    // No checks at all keeps polling but is not what calls for the last load.
    expect(waitingOnGithub({ mergeable: true }, ci("success", 0))).toBe(false);
  });
});

describe("activity, participants and time", () => {
  const review = (id: number, login: string, state: string) =>
    ({ id, user: { login }, state, body: null, submittedAt: null, htmlUrl: "" }) as T.PrReview;
  it("counts and names what is shown, pending reviews left out", () => {
    const reviews = [review(1, "bo", "APPROVED"), review(2, "al", "PENDING"), review(3, "bo", "CHANGES_REQUESTED")];
    const comments = [{ user: { login: "cy" } }, { user: { login: "al" } }];
    const code = [{ user: { login: "dee" } }];
    expect(activityCount(reviews, comments, code)).toBe(5);
    expect(participants("al", reviews, comments, code)).toEqual(["al", "bo", "cy", "dee"]);
    expect(reviewStateText("CHANGES_REQUESTED")).toBe("changes requested");
  });

  it("lists reviews and comments as they happened, not reviews first", () => {
    const at = (id: number, login: string, state: string, submittedAt: string | null) => ({ ...review(id, login, state), submittedAt });
    const comment = (id: number, createdAt: string) =>
      ({ id, user: { login: "cy" }, body: "", createdAt, updatedAt: createdAt, htmlUrl: "" }) as T.PrIssueComment;
    const reviews = [
      at(1, "bo", "CHANGES_REQUESTED", "2024-05-02T10:00:00Z"),
      at(2, "bo", "APPROVED", "2024-05-03T09:00:00Z"),
      at(3, "al", "PENDING", null),
      at(4, "dee", "COMMENTED", null),
    ];
    const comments = [comment(10, "2024-05-01T12:00:00Z"), comment(11, "2024-05-02T18:30:00Z"), comment(12, "2024-05-04T08:00:00Z")];
    const order = conversation(reviews, comments).map((i) => (i.kind === "review" ? `review ${i.review.id}` : `comment ${i.comment.id}`));
    // The pending review is not shown; the one without a time comes after the dated ones.
    expect(order).toEqual(["comment 10", "review 1", "comment 11", "review 2", "comment 12", "review 4"]);
  });

  it("says how long a pull request has been open in whole units", () => {
    const min = 60_000;
    const day = 24 * 60 * min;
    const cases: [number, string][] = [
      [59_000, "less than a minute"],
      [min, "1 minute"],
      [59 * min, "59 minutes"],
      [60 * min, "1 hour"],
      [day - 1, "23 hours"],
      [29 * day, "29 days"],
      [30 * day, "1 month"],
      [359 * day, "11 months"],
      [360 * day, "1 year"],
      [800 * day, "2 years"],
    ];
    for (const [ms, text] of cases) expect(openDuration(ms), String(ms)).toBe(text);
  });

  it("rounds a milestone's progress and has none without issues", () => {
    expect(milestonePercent({ openIssues: 0, closedIssues: 0 })).toBe(0);
    expect(milestonePercent({ openIssues: 2, closedIssues: 1 })).toBe(33);
  });
});

describe("linked issues in the description", () => {
  it("appends Closes #n, on its own line after a description", () => {
    expect(linkIssueBody("", 7)).toBe("Closes #7");
    expect(linkIssueBody("Adds the cache.", 7)).toBe("Adds the cache.\n\nCloses #7");
  });

  it("removes only the keyword reference to that issue, whatever the keyword's case", () => {
    expect(unlinkIssueBody("Closes #7", 7)).toBe("");
    expect(unlinkIssueBody("Fixes #7 and Closes #71", 7)).toBe(" and Closes #71");
    expect(unlinkIssueBody("Adds it.\n\nRESOLVES #7\n", 7)).toBe("Adds it.");
    expect(unlinkIssueBody("See #7 for why.", 7)).toBe("See #7 for why.");
  });

  it("clears every keyword reference and keeps the rest", () => {
    expect(clearLinkedIssuesBody("Adds it. Fixes #3\ncloses #12 resolves #5  ")).toBe("Adds it.");
    expect(clearLinkedIssuesBody("Mentions #9 only")).toBe("Mentions #9 only");
  });
});

describe("outside text", () => {
  it("lets only six hex digits into a label colour", () => {
    for (const [color, safe] of [
      ["d73a4a", "d73a4a"],
      ["A2EEEF", "A2EEEF"],
      ["fff", "888888"],
      ["d73a4a; background:url(x)", "888888"],
      ["", "888888"],
      [null, "888888"],
    ] as const) {
      expect(safeLabelColor(color)).toBe(safe);
    }
  });

  it("opens only http and https addresses", () => {
    expect(isOpenableUrl("https://github.com/o/r/pull/1")).toBe(true);
    expect(isOpenableUrl("http://ghe.example/o/r")).toBe(true);
    for (const url of ["javascript:alert(1)", "file:///etc/passwd", "ghref://ref/1", "not a url", "", null]) {
      expect(isOpenableUrl(url), String(url)).toBe(false);
    }
  });
});

describe("auto-merge refusals", () => {
  const refused = (message: string, details?: unknown) =>
    new CommandFailure("enable_pr_auto_merge", { code: "INTERNAL", message, ...(details === undefined ? {} : { details }) });
  it("explains the two refusals GitHub gives and passes others on", () => {
    expect(autoMergeFailure(refused("Pull request Pull request is in clean status", { reason: "alreadyMergeable" })).title).toBe("Auto-merge not needed");
    expect(autoMergeFailure(refused("Pull request is in UNSTABLE STATUS", { reason: "unavailable" })).title).toBe("Auto-merge unavailable");
    expect(autoMergeFailure(refused("Pull request is not in the correct state to enable auto-merge", { reason: "unavailable" })).title).toBe("Auto-merge unavailable");
    expect(autoMergeFailure(refused("HTTP 502", { httpStatus: 502 }))).toEqual({ title: "Failed to enable auto-merge", detail: null });
  });
  it("goes by the core's reason, not the message's words", () => {
    expect(autoMergeFailure(refused("Pull request Pull request is in clean status"))).toEqual({ title: "Failed to enable auto-merge", detail: null });
    expect(autoMergeFailure(refused("x", { reason: "somethingElse" }))).toEqual({ title: "Failed to enable auto-merge", detail: null });
    expect(autoMergeFailure("Pull request Pull request is in clean status")).toEqual({ title: "Failed to enable auto-merge", detail: null });
  });
});
