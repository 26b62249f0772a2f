// The activity feed's words for GitHub's repository events (payloads in GitHub's REST format).

import type { GithubNavRequest } from "../data/context";

export type EventIconKind =
  | "push"
  | "pr"
  | "issue"
  | "comment"
  | "review"
  | "branch"
  | "release"
  | "fork"
  | "star"
  | "wiki"
  | "member"
  | "other";

export interface EventSummary {
  icon: EventIconKind;
  /** Text before the linked part. */
  text: string;
  /** The linked part ("#12", a release name) and where it leads. */
  link?: { text: string; to: GithubNavRequest };
  /** Text after the linked part. */
  after?: string;
  details: string[];
}

type Rec = Record<string, unknown>;

function rec(value: unknown): Rec {
  return typeof value === "object" && value !== null ? (value as Rec) : {};
}
function str(value: unknown): string {
  return typeof value === "string" ? value : "";
}
function num(value: unknown): number | undefined {
  return typeof value === "number" && Number.isFinite(value) ? value : undefined;
}

function firstLine(text: string): string {
  const line = text.split(/\r?\n/, 1)[0] ?? "";
  return line.length > 80 ? `${line.slice(0, 80)}...` : line;
}

function quotedComment(payload: Rec): string[] {
  const body = str(rec(payload.comment).body);
  return body === "" ? [] : [`"${firstLine(body)}"`];
}

function numbered(prefix: string, number: number | undefined, title: string, to: GithubNavRequest["tab"]): Pick<EventSummary, "text" | "link" | "after"> {
  if (number === undefined) return { text: `${prefix}${title}` };
  const nav: GithubNavRequest = to === "prs" ? { tab: "prs", prNumber: number } : { tab: "issues", issueNumber: number };
  return { text: prefix, link: { text: `#${number}`, to: nav }, after: title === "" ? "" : ` ${title}` };
}

function splitWords(type: string): string {
  return type
    .replace(/Event$/, "")
    .replace(/([a-z0-9])([A-Z])/g, "$1 $2")
    .toLowerCase();
}

export function summarizeEvent(eventType: string, rawPayload: unknown): EventSummary {
  const p = rec(rawPayload);
  switch (eventType) {
    case "PushEvent": {
      const commits = Array.isArray(p.commits) ? (p.commits as unknown[]) : [];
      const n = commits.length > 0 ? commits.length : (num(p.distinct_size) ?? num(p.size) ?? 0);
      const branch = str(p.ref).replace(/^refs\/heads\//, "");
      const text = n === 0 ? `pushed to ${branch}` : `pushed ${n} ${n === 1 ? "commit" : "commits"} to ${branch}`;
      const details = commits.slice(0, 3).map((c) => {
        const commit = rec(c);
        return `${str(commit.sha).slice(0, 7)} ${str(commit.message).split(/\r?\n/, 1)[0] ?? ""}`;
      });
      return { icon: "push", text, details };
    }
    case "PullRequestEvent": {
      const pr = rec(p.pull_request);
      const action = str(p.action) === "closed" && pr.merged === true ? "merged" : str(p.action);
      return { icon: "pr", ...numbered(`${action} PR: `, num(p.number) ?? num(pr.number), str(pr.title), "prs"), details: [] };
    }
    case "IssuesEvent": {
      const issue = rec(p.issue);
      return { icon: "issue", ...numbered(`${str(p.action)} issue: `, num(issue.number), str(issue.title), "issues"), details: [] };
    }
    case "IssueCommentEvent": {
      const issue = rec(p.issue);
      const isPr = issue.pull_request !== undefined && issue.pull_request !== null;
      return {
        icon: "comment",
        ...numbered("commented on ", num(issue.number), str(issue.title), isPr ? "prs" : "issues"),
        details: quotedComment(p),
      };
    }
    case "PullRequestReviewCommentEvent": {
      const pr = rec(p.pull_request);
      return { icon: "comment", ...numbered("commented on PR: ", num(pr.number), str(pr.title), "prs"), details: quotedComment(p) };
    }
    case "PullRequestReviewEvent": {
      const pr = rec(p.pull_request);
      const state = str(rec(p.review).state).toLowerCase();
      const verb = state === "approved" ? "approved" : state === "changes_requested" ? "requested changes on" : `${str(p.action)} review on`;
      return { icon: "review", ...numbered(`${verb} PR: `, num(pr.number), str(pr.title), "prs"), details: [] };
    }
    case "CreateEvent":
    case "DeleteEvent": {
      const verb = eventType === "CreateEvent" ? "created" : "deleted";
      const refType = str(p.ref_type) || "reference";
      const ref = str(p.ref);
      return { icon: "branch", text: `${verb} ${refType}${ref ? ` ${ref}` : ""}`, details: [] };
    }
    case "ReleaseEvent": {
      const release = rec(p.release);
      const name = str(release.name) || str(release.tag_name);
      const suffix = release.draft === true ? " (draft)" : release.prerelease === true ? " (pre-release)" : "";
      const id = num(release.id);
      const text = `${str(p.action)} release: `;
      if (id === undefined) return { icon: "release", text: `${text}${name}${suffix}`, details: [] };
      return { icon: "release", text, link: { text: name, to: { tab: "releases", releaseId: id } }, after: suffix, details: [] };
    }
    case "ForkEvent": {
      const fullName = str(rec(p.forkee).full_name);
      return { icon: "fork", text: fullName ? `forked to ${fullName}` : "forked the repository", details: [] };
    }
    case "WatchEvent":
      return { icon: "star", text: "starred the repository", details: [] };
    case "CommitCommentEvent": {
      const comment = rec(p.comment);
      return { icon: "comment", text: `commented on commit ${str(comment.commit_id).slice(0, 7)}`, details: quotedComment(p) };
    }
    case "GollumEvent": {
      const pages = Array.isArray(p.pages) ? (p.pages as unknown[]).map(rec) : [];
      if (pages.length === 0) return { icon: "wiki", text: "updated wiki", details: [] };
      const first = pages[0];
      let text = `${str(first.action) || "updated"} wiki page`;
      const title = str(first.title) || str(first.page_name);
      if (title) text += `: ${title}`;
      if (pages.length > 1) text += ` (+${pages.length - 1} more)`;
      return { icon: "wiki", text, details: [] };
    }
    case "MemberEvent": {
      const login = str(rec(p.member).login);
      return { icon: "member", text: `${str(p.action) || "added"} collaborator${login ? `: ${login}` : ""}`, details: [] };
    }
    default:
      return { icon: "other", text: splitWords(eventType), details: [] };
  }
}

const MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"];

function ordinal(day: number): string {
  if (day === 1 || day === 21 || day === 31) return `${day}st`;
  if (day === 2 || day === 22) return `${day}nd`;
  if (day === 3 || day === 23) return `${day}rd`;
  return `${day}th`;
}

const pad = (n: number) => String(n).padStart(2, "0");

/** "Today, 14:05:09", "Yesterday, …" or "3rd Mar, 14:05:09" (local time). */
export function eventTime(iso: string, now: Date = new Date()): string {
  const at = new Date(iso);
  if (Number.isNaN(at.getTime())) return "";
  const time = `${pad(at.getHours())}:${pad(at.getMinutes())}:${pad(at.getSeconds())}`;
  const sameDay = (a: Date, b: Date) => a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate();
  if (sameDay(at, now)) return `Today, ${time}`;
  const yesterday = new Date(now.getFullYear(), now.getMonth(), now.getDate() - 1);
  if (sameDay(at, yesterday)) return `Yesterday, ${time}`;
  return `${ordinal(at.getDate())} ${MONTHS[at.getMonth()]}, ${time}`;
}
