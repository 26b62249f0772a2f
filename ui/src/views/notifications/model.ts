// The rules of the notifications bell that need no screen: what a reason is called, how a
// notification is drawn (icon, colours), where choosing one leads, the unread count and its
// badge, and the read state as the bell changes it before the core answers.

import type { GithubNotification } from "@/lib/types";
import { relativeTime } from "@/lib/relativeTime";

const REASON_LABELS: Record<string, string> = {
  assign: "Assigned",
  author: "Author",
  comment: "Comment",
  ci_activity: "CI",
  invitation: "Invited",
  manual: "Subscribed",
  mention: "Mentioned",
  review_requested: "Review requested",
  security_alert: "Security",
  state_change: "State change",
  subscribed: "Watching",
  team_mention: "Team mention",
};

/** The badge text of a reason; a reason GitHub adds later is shown as it comes. */
export function reasonLabel(reason: string): string {
  return Object.hasOwn(REASON_LABELS, reason) ? REASON_LABELS[reason] : reason;
}

export function unreadCount(list: readonly GithubNotification[]): number {
  let count = 0;
  for (const n of list) if (n.unread) count++;
  return count;
}

/** The bell's badge: nothing while all is read, the count, or "99+" past 99. */
export function badgeText(count: number): string | null {
  if (count <= 0) return null;
  return count > 99 ? "99+" : String(count);
}

/** How long ago the notification was updated; an unreadable time reads as "just now". */
export function notificationAge(updatedAt: string, nowMs: number): string {
  return relativeTime(Date.parse(updatedAt), nowMs);
}

export type Tone = "red" | "green" | "amber" | "blue" | "purple" | "yellow" | "muted";

export type IconKind =
  | "check-suite"
  | "at-sign"
  | "team"
  | "eye"
  | "person"
  | "shield"
  | "merge"
  | "issue"
  | "pull-request"
  | "tag"
  | "commit"
  | "discussion"
  | "bell";

export interface NotificationStyle {
  icon: IconKind;
  /** The icon's colour. */
  tone: Tone;
  /** The row's left border: a colour, or grey (stronger for the reasons that concern the user most). */
  border: Tone | "grey" | "grey-strong";
  /** The reason badge's colour. */
  badge: Tone;
}

/** A CI notification's outcome, read from its title. */
export function ciOutcomeTone(title: string): Tone {
  const text = title.toLowerCase();
  if (text.includes("failed") || text.includes("failure")) return "red";
  if (text.includes("succeeded") || text.includes("success")) return "green";
  return "amber";
}

const SUBJECT_ICONS: Record<string, [IconKind, Tone]> = {
  PullRequest: ["pull-request", "purple"],
  Issue: ["issue", "green"],
  Release: ["tag", "blue"],
  Commit: ["commit", "muted"],
  Discussion: ["discussion", "yellow"],
  CheckSuite: ["check-suite", "amber"],
};

const STRONG_GREY = new Set(["author", "comment", "subscribed", "manual"]);

function same(icon: IconKind, tone: Tone): NotificationStyle {
  return { icon, tone, border: tone, badge: tone };
}

export function notificationStyle(n: Pick<GithubNotification, "reason" | "subjectType" | "subjectTitle">): NotificationStyle {
  switch (n.reason) {
    case "ci_activity":
      return same("check-suite", ciOutcomeTone(n.subjectTitle));
    case "mention":
      return same("at-sign", "blue");
    case "team_mention":
      return same("team", "blue");
    case "review_requested":
      return same("eye", "purple");
    case "assign":
      return same("person", "green");
    case "security_alert":
      return same("shield", "red");
    case "state_change":
      return n.subjectType === "PullRequest"
        ? { icon: "merge", tone: "purple", border: "amber", badge: "muted" }
        : { icon: "issue", tone: "green", border: "amber", badge: "muted" };
    default: {
      const [icon, tone] = Object.hasOwn(SUBJECT_ICONS, n.subjectType) ? SUBJECT_ICONS[n.subjectType] : (["bell", "muted"] as const);
      return { icon, tone, border: STRONG_GREY.has(n.reason) ? "grey-strong" : "grey", badge: "muted" };
    }
  }
}

/** Where choosing a notification leads in the GitHub area; null: nowhere. */
export interface GithubNavigation {
  tab: "prs" | "issues" | "releases" | "actions" | "overview";
  prNumber?: number;
  issueNumber?: number;
}

/** The number at the end of a pull-request or issue address (".../pulls/12", ".../issues/7"). */
export function subjectNumber(url: string | null): number | null {
  if (!url) return null;
  const m = /\/(?:pulls|issues)\/(\d+)$/.exec(url);
  if (!m) return null;
  const n = Number(m[1]);
  return Number.isSafeInteger(n) && n > 0 ? n : null;
}

export function navigationFor(n: Pick<GithubNotification, "subjectType" | "subjectUrl">): GithubNavigation | null {
  switch (n.subjectType) {
    case "PullRequest": {
      const prNumber = subjectNumber(n.subjectUrl);
      return prNumber === null ? null : { tab: "prs", prNumber };
    }
    case "Issue": {
      const issueNumber = subjectNumber(n.subjectUrl);
      return issueNumber === null ? null : { tab: "issues", issueNumber };
    }
    case "Release":
      return { tab: "releases" };
    case "CheckSuite":
      return { tab: "actions" };
    default:
      return { tab: "overview" };
  }
}

/** A mark made here before the core confirmed it: one thread (`id`), or all (`id` null). */
export interface LocalMark {
  id: string | null;
  /** The mark's sequence number; a load begun before it does not know of it yet. */
  seq: number;
}

/** The list with the marked threads read; the same list when nothing changes. */
export function applyMarks(list: GithubNotification[], marks: readonly LocalMark[]): GithubNotification[] {
  if (marks.length === 0) return list;
  const all = marks.some((m) => m.id === null);
  const ids = new Set(marks.map((m) => m.id));
  let changed = false;
  const out = list.map((n) => {
    if (!n.unread || !(all || ids.has(n.id))) return n;
    changed = true;
    return { ...n, unread: false };
  });
  return changed ? out : list;
}
