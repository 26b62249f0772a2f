import { describe, expect, it } from "vitest";
import type { GithubNotification } from "@/lib/types";
import {
  applyMarks,
  badgeText,
  navigationFor,
  notificationAge,
  notificationStyle,
  reasonLabel,
  unreadCount,
  type NotificationStyle,
} from "./model";

function note(fields: Partial<GithubNotification> = {}): GithubNotification {
  return {
    id: "1",
    unread: true,
    reason: "subscribed",
    updatedAt: "2026-01-01T00:00:00Z",
    subjectTitle: "Something happened",
    subjectType: "Issue",
    subjectUrl: "https://api.github.com/repos/acme/app/issues/1",
    repoFullName: "acme/app",
    repoHtmlUrl: "https://github.com/acme/app",
    repoOwnerAvatarUrl: null,
    ...fields,
  };
}

describe("unread count and badge", () => {
  it.each<[number, string | null]>([
    [0, null],
    [1, "1"],
    [99, "99"],
    [100, "99+"],
    [150, "99+"],
  ])("%i unread → %j", (count, text) => {
    const list = Array.from({ length: count + 3 }, (_, i) => note({ id: String(i), unread: i < count }));
    expect(unreadCount(list)).toBe(count);
    expect(badgeText(unreadCount(list))).toBe(text);
  });
});

describe("reason labels", () => {
  it.each([
    ["review_requested", "Review requested"],
    ["manual", "Subscribed"],
    ["subscribed", "Watching"],
    ["ci_activity", "CI"],
    ["team_mention", "Team mention"],
    ["approval_requested", "approval_requested"],
    // A reason that happens to name an object property is still a reason of its own.
    ["constructor", "constructor"],
  ])("%s → %s", (reason, label) => {
    expect(reasonLabel(reason)).toBe(label);
  });
});

describe("style by reason", () => {
  const cases: [string, Partial<GithubNotification>, NotificationStyle][] = [
    ["a succeeded build is green", { reason: "ci_activity", subjectTitle: "Build succeeded" }, { icon: "check-suite", tone: "green", border: "green", badge: "green" }],
    ["a failed run is red", { reason: "ci_activity", subjectTitle: "CI workflow run FAILED for main" }, { icon: "check-suite", tone: "red", border: "red", badge: "red" }],
    ["a cancelled run is amber", { reason: "ci_activity", subjectTitle: "Workflow run cancelled" }, { icon: "check-suite", tone: "amber", border: "amber", badge: "amber" }],
    ["a mention is blue", { reason: "mention" }, { icon: "at-sign", tone: "blue", border: "blue", badge: "blue" }],
    ["a team mention is blue", { reason: "team_mention" }, { icon: "team", tone: "blue", border: "blue", badge: "blue" }],
    ["a review request is purple", { reason: "review_requested" }, { icon: "eye", tone: "purple", border: "purple", badge: "purple" }],
    ["an assignment is green", { reason: "assign" }, { icon: "person", tone: "green", border: "green", badge: "green" }],
    ["a security alert is red", { reason: "security_alert" }, { icon: "shield", tone: "red", border: "red", badge: "red" }],
    ["a pull request's state change", { reason: "state_change", subjectType: "PullRequest" }, { icon: "merge", tone: "purple", border: "amber", badge: "muted" }],
    ["an issue's state change", { reason: "state_change", subjectType: "Issue" }, { icon: "issue", tone: "green", border: "amber", badge: "muted" }],
    ["a comment on a pull request", { reason: "comment", subjectType: "PullRequest" }, { icon: "pull-request", tone: "purple", border: "grey-strong", badge: "muted" }],
    ["a watched release", { reason: "subscribed", subjectType: "Release" }, { icon: "tag", tone: "blue", border: "grey-strong", badge: "muted" }],
    ["a discussion one is subscribed to", { reason: "manual", subjectType: "Discussion" }, { icon: "discussion", tone: "yellow", border: "grey-strong", badge: "muted" }],
    ["an unknown reason on a commit", { reason: "approval_requested", subjectType: "Commit" }, { icon: "commit", tone: "muted", border: "grey", badge: "muted" }],
    ["an unknown subject type", { reason: "invitation", subjectType: "RepositoryInvitation" }, { icon: "bell", tone: "muted", border: "grey", badge: "muted" }],
  ];
  it.each(cases)("%s", (_, fields, style) => {
    expect(notificationStyle(note(fields))).toEqual(style);
  });
});

describe("where choosing a notification leads", () => {
  it.each<[string, Partial<GithubNotification>, unknown]>([
    ["a pull request by its number", { subjectType: "PullRequest", subjectUrl: "https://api.github.com/repos/a/b/pulls/42" }, { tab: "prs", prNumber: 42 }],
    ["a pull request without a number: nowhere", { subjectType: "PullRequest", subjectUrl: "https://api.github.com/repos/a/b/pulls/42/reviews" }, null],
    ["a pull request without an address: nowhere", { subjectType: "PullRequest", subjectUrl: null }, null],
    ["an issue by its number", { subjectType: "Issue", subjectUrl: "https://api.github.com/repos/a/b/issues/7" }, { tab: "issues", issueNumber: 7 }],
    ["an issue without a number: nowhere", { subjectType: "Issue", subjectUrl: "https://api.github.com/repos/a/b/issues/x" }, null],
    ["a release", { subjectType: "Release", subjectUrl: "https://api.github.com/repos/a/b/releases/9" }, { tab: "releases" }],
    ["a check suite", { subjectType: "CheckSuite", subjectUrl: null }, { tab: "actions" }],
    ["anything else", { subjectType: "Discussion", subjectUrl: null }, { tab: "overview" }],
  ])("%s", (_, fields, target) => {
    expect(navigationFor(note(fields))).toEqual(target);
  });
});

describe("age", () => {
  const now = Date.parse("2026-06-01T12:00:00Z");
  it.each([
    ["2026-06-01T11:59:30Z", "just now"],
    ["2026-06-01T11:15:00Z", "45m ago"],
    ["2026-06-01T02:00:00Z", "10h ago"],
    ["2026-05-20T12:00:00Z", "12d ago"],
    ["2026-02-01T12:00:00Z", "4mo ago"],
    ["2023-06-01T12:00:00Z", "3y ago"],
    ["not a time", "just now"],
  ])("%s → %s", (at, text) => {
    expect(notificationAge(at, now)).toBe(text);
  });
});

describe("marking read", () => {
  const list = [note({ id: "1" }), note({ id: "2" }), note({ id: "3", unread: false })];

  it("marks one thread, and every thread with a mark of all", () => {
    expect(applyMarks(list, [{ id: "2", seq: 1 }]).map((n) => n.unread)).toEqual([true, false, false]);
    expect(applyMarks(list, [{ id: null, seq: 1 }]).map((n) => n.unread)).toEqual([false, false, false]);
  });

  it("leaves the list itself alone and answers it unchanged when nothing is marked", () => {
    expect(applyMarks(list, [])).toBe(list);
    expect(applyMarks(list, [{ id: "3", seq: 1 }])).toBe(list);
    expect(applyMarks(list, [{ id: "missing", seq: 1 }])).toBe(list);
    applyMarks(list, [{ id: null, seq: 1 }]);
    expect(list.map((n) => n.unread)).toEqual([true, true, false]);
  });
});
