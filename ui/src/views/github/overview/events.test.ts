import { describe, expect, it } from "vitest";
import { eventTime, summarizeEvent } from "./events";

const line = (type: string, payload: unknown) => {
  const s = summarizeEvent(type, payload);
  return `${s.text}${s.link?.text ?? ""}${s.after ?? ""}`;
};

describe("activity feed summaries", () => {
  it.each([
    ["PushEvent", { ref: "refs/heads/main", size: 1 }, "pushed 1 commit to main"],
    ["PushEvent", { ref: "refs/heads/dev", distinct_size: 3, size: 5 }, "pushed 3 commits to dev"],
    ["PushEvent", { ref: "refs/heads/main" }, "pushed to main"],
    ["PullRequestEvent", { action: "closed", number: 4, pull_request: { merged: true, title: "Fix" } }, "merged PR: #4 Fix"],
    ["PullRequestEvent", { action: "closed", number: 4, pull_request: { merged: false, title: "Fix" } }, "closed PR: #4 Fix"],
    ["IssuesEvent", { action: "opened", issue: { number: 9, title: "Bug" } }, "opened issue: #9 Bug"],
    ["PullRequestReviewEvent", { action: "created", review: { state: "changes_requested" }, pull_request: { number: 2, title: "T" } }, "requested changes on PR: #2 T"],
    ["PullRequestReviewEvent", { action: "created", review: { state: "approved" }, pull_request: { number: 2, title: "T" } }, "approved PR: #2 T"],
    ["CreateEvent", { ref: "v1", ref_type: "tag" }, "created tag v1"],
    ["DeleteEvent", { ref: "old" }, "deleted reference old"],
    ["ReleaseEvent", { action: "published", release: { id: 3, tag_name: "v2", prerelease: true } }, "published release: v2 (pre-release)"],
    ["ForkEvent", { forkee: { full_name: "me/fork" } }, "forked to me/fork"],
    ["ForkEvent", {}, "forked the repository"],
    ["WatchEvent", {}, "starred the repository"],
    ["GollumEvent", { pages: [{ action: "created", title: "Home" }, {}, {}] }, "created wiki page: Home (+2 more)"],
    ["GollumEvent", {}, "updated wiki"],
    ["MemberEvent", { member: { login: "ann" } }, "added collaborator: ann"],
    ["PublicEvent", {}, "public"],
    ["SponsorshipTierChangedEvent", null, "sponsorship tier changed"],
  ])("%s %j", (type, payload, expected) => {
    expect(line(type, payload)).toBe(expected);
  });

  it("cuts a comment's first line at 80 characters and quotes it", () => {
    const body = `${"x".repeat(81)}\nsecond`;
    const s = summarizeEvent("IssueCommentEvent", { issue: { number: 5, title: "T" }, comment: { body } });
    expect(s.details).toEqual([`"${"x".repeat(80)}..."`]);
    expect(s.link?.to).toEqual({ tab: "issues", issueNumber: 5 });
  });

  it("lists the first three commits of a push by short sha and first line", () => {
    const commits = [1, 2, 3, 4].map((n) => ({ sha: `${n}234567890`, message: `Commit ${n}\n\nbody` }));
    const s = summarizeEvent("PushEvent", { ref: "refs/heads/main", commits });
    expect(s.text).toBe("pushed 4 commits to main");
    expect(s.details).toEqual(["1234567 Commit 1", "2234567 Commit 2", "3234567 Commit 3"]);
  });

  it("links pull requests and releases to their tabs", () => {
    expect(summarizeEvent("PullRequestReviewCommentEvent", { pull_request: { number: 8, title: "T" }, comment: { body: "hi" } }).link?.to).toEqual({ tab: "prs", prNumber: 8 });
    expect(summarizeEvent("ReleaseEvent", { action: "published", release: { id: 77, name: "One" } }).link?.to).toEqual({ tab: "releases", releaseId: 77 });
  });
});

describe("event times", () => {
  const now = new Date(2026, 2, 23, 18, 0, 0);
  it.each([
    [new Date(2026, 2, 23, 14, 5, 9), "Today, 14:05:09"],
    [new Date(2026, 2, 22, 9, 0, 0), "Yesterday, 09:00:00"],
    [new Date(2026, 2, 3, 14, 5, 9), "3rd Mar, 14:05:09"],
    [new Date(2026, 0, 1, 0, 0, 0), "1st Jan, 00:00:00"],
    [new Date(2026, 0, 22, 0, 0, 0), "22nd Jan, 00:00:00"],
    [new Date(2026, 0, 11, 0, 0, 0), "11th Jan, 00:00:00"],
    [new Date(2026, 0, 31, 0, 0, 0), "31st Jan, 00:00:00"],
  ])("%s", (at, expected) => {
    expect(eventTime(at.toISOString(), now)).toBe(expected);
  });
});
