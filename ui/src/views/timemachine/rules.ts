// What the time machine shows for the core's answers: event kinds, safety wording, the
// explanation of each restore step and the answers that depend on the preview.

import { relativeTime } from "@/lib/relativeTime";
import type { TimelineEvent } from "@/lib/types";

export type TmScreen = "intro" | "timeline" | "detail" | "preview";

export interface EventKind {
  label: string;
  /** Text colour class of the icon and the timeline ring. */
  tone: string;
  /** Background tint of the detail card and the legend dot. */
  tint: string;
}

const KINDS: Record<string, EventKind> = {
  commit: { label: "Commit", tone: "text-blue-500", tint: "bg-blue-500" },
  amend: { label: "Amend", tone: "text-blue-400", tint: "bg-blue-400" },
  merge: { label: "Merge", tone: "text-purple-500", tint: "bg-purple-500" },
  rebase: { label: "Rebase", tone: "text-amber-500", tint: "bg-amber-500" },
  reset: { label: "Reset", tone: "text-red-500", tint: "bg-red-500" },
  checkout: { label: "Checkout", tone: "text-green-500", tint: "bg-green-500" },
  branch_create: { label: "Branch Created", tone: "text-green-500", tint: "bg-green-500" },
  branch_delete: { label: "Branch Deleted", tone: "text-red-400", tint: "bg-red-400" },
  branch_rename: { label: "Branch Renamed", tone: "text-green-400", tint: "bg-green-400" },
  stash_push: { label: "Stash", tone: "text-cyan-500", tint: "bg-cyan-500" },
  stash_pop: { label: "Stash Pop", tone: "text-cyan-400", tint: "bg-cyan-400" },
  stash_drop: { label: "Stash Drop", tone: "text-cyan-300", tint: "bg-cyan-300" },
  cherry_pick: { label: "Cherry-pick", tone: "text-pink-500", tint: "bg-pink-500" },
  pull: { label: "Pull", tone: "text-teal-500", tint: "bg-teal-500" },
  tag_create: { label: "Tag Created", tone: "text-orange-500", tint: "bg-orange-500" },
  tag_delete: { label: "Tag Deleted", tone: "text-orange-400", tint: "bg-orange-400" },
  time_machine_restore: { label: "Restore", tone: "text-violet-500", tint: "bg-violet-500" },
};

const OTHER: EventKind = { label: "Other", tone: "text-muted-foreground", tint: "bg-muted-foreground" };

/** The kind of an event type; a type the view does not know is shown as "Other". */
export function eventKind(type: string): EventKind {
  return Object.hasOwn(KINDS, type) ? KINDS[type] : OTHER;
}

export const LEGEND: { label: string; tint: string }[] = [
  { label: "Commits", tint: "bg-blue-500" },
  { label: "Branches", tint: "bg-green-500" },
  { label: "Merges", tint: "bg-purple-500" },
  { label: "Rebases", tint: "bg-amber-500" },
  { label: "Resets", tint: "bg-red-500" },
  { label: "Stashes", tint: "bg-cyan-500" },
];

export type SafetyLevel = "safe" | "warning" | "dangerous";

/** Anything but "safe" and "warning" is treated as the worst case. */
export function safetyLevel(level: string): SafetyLevel {
  return level === "safe" || level === "warning" ? level : "dangerous";
}

export const DETAIL_SAFETY: Record<SafetyLevel, { title: string; line: string }> = {
  safe: {
    title: "Can you undo this? Yes, safely.",
    line: "Restoring to the state before this operation is safe. No work will be permanently lost.",
  },
  warning: {
    title: "Can you undo this? Yes, but be careful.",
    line: "You can restore, but some commits or changes may need attention. Read the details below.",
  },
  dangerous: {
    title: "Can you undo this? It's risky.",
    line: "This restore could affect commits that have been pushed to the remote. Proceed with extreme caution.",
  },
};

export const PREVIEW_SAFETY_TITLE: Record<SafetyLevel, string> = {
  safe: "This restore is safe",
  warning: "This restore needs your attention",
  dangerous: "This restore is risky — please read carefully",
};

/** The plain-words explanation of a restore step, chosen by how its command starts. */
export function stepExplanation(command: string): string | null {
  const c = command.trimStart();
  if (c.startsWith("git stash push"))
    return "Your uncommitted changes (files you've edited but haven't committed yet) will be temporarily saved so they don't get in the way. They'll be brought back automatically in the next step.";
  if (c.startsWith("git reset"))
    return "This moves your branch pointer back to the earlier commit. Your branch will look exactly as it did at that point in time. Any commits made after that point will be removed from the branch — but they're NOT deleted. Git keeps them in a hidden safety log called the reflog.";
  if (c.startsWith("git stash pop"))
    return "The uncommitted changes that were saved earlier will be re-applied to your working directory, so you pick up right where you left off.";
  if (c.startsWith("git checkout")) return "This switches your working directory back to the branch you were on before.";
  return null;
}

export function workingTreeText(workingTree: string): string {
  if (workingTree === "stashed") return "Your changes will be re-applied from stash";
  if (workingTree === "clean") return "Clean (no uncommitted changes)";
  return "Unchanged";
}

export function plural(n: number, word: string): string {
  return `${n} ${word}${n === 1 ? "" : "s"}`;
}

/**
 * The answer to "Will I lose any files or code?". Unreachable commits stay in the reflog only
 * until git's expiry for unreachable entries (30 days unless configured otherwise), so the
 * answer names that default rather than promising they can always be recovered.
 */
export function loseFilesAnswer(commitsAfter: number, hasUncommittedChanges: boolean): { lead: string; tail: string } {
  const stash = hasUncommittedChanges ? " Your uncommitted changes will be automatically stashed and re-applied — they won't be lost." : "";
  if (commitsAfter > 0)
    return {
      lead: `No files are deleted. The ${plural(commitsAfter, "commit")} listed above will be removed from your branch, but git keeps them in a hidden log called the `,
      tail: ` for at least 30 days by default, so you can get them back within that time.${stash}`,
    };
  return {
    lead: `No. There are no commits after this point, so nothing will be removed. Your files will look exactly as they did at this point in time.${stash}`,
    tail: "",
  };
}

export const UNDO_RESTORE_ANSWER =
  "Yes. The restore itself is recorded in your timeline. You can open Time Machine again and restore back to where you were before. Commits that are no longer on any branch stay recoverable for at least 30 days by default.";

export const FILES_SHOWN = 20;

/** The changed files listed, and how many more there are. */
export function filesShown<T>(files: T[]): { shown: T[]; more: number } {
  return { shown: files.slice(0, FILES_SHOWN), more: Math.max(0, files.length - FILES_SHOWN) };
}

export function commitsNote(type: string): string {
  if (type === "rebase") return "These commits were replayed during the rebase.";
  if (type === "merge") return "These commits were brought in by the merge.";
  return "Individual commits within this operation.";
}

export function fileStatusTone(status: string): string {
  const s = status.toLowerCase();
  if (s === "added" || s === "a") return "text-green-600 dark:text-green-400";
  if (s === "deleted" || s === "d") return "text-red-600 dark:text-red-400";
  return "text-muted-foreground";
}

const text = (v: unknown): string => (typeof v === "string" ? v : "");

/** The branch going back to before `event` checks out again, when the step left one. */
export function switchBack(event: TimelineEvent): string | undefined {
  return event.fromBranch || undefined;
}

function restoreSummary(branch: string, to: string, switchedTo: string): string {
  if (switchedTo === "HEAD") return `Detached HEAD at ${to.slice(0, 7)}`;
  if (switchedTo) return `Switched back to ${switchedTo}`;
  return `Restored ${branch || "HEAD"} to ${to.slice(0, 7)}`;
}

/**
 * The timeline as the view lists it. The program's own events (a restore, a stack change)
 * arrive as their stored records (`op`, `ts`, `from`, `to`, `branch`) rather than in the
 * reflog's shape; they are given the same fields so they can be read, opened and restored
 * to like any other step. Without a `from`, a record has no state to go back to. A restore
 * that checked another branch out (`switchedTo`) left `branch`: going back checks it out.
 */
export function timelineEvents(events: readonly unknown[], now: number = Date.now()): TimelineEvent[] {
  return events.map((raw, i) => {
    const e = (raw ?? {}) as Record<string, unknown>;
    if (e.source === "reflog" || typeof e.type === "string") {
      // The core's relative text is as old as the answer; counted from `time`, it moves on
      // while the view stays open.
      const step = e as unknown as TimelineEvent;
      return typeof e.time === "number" && e.time > 0 ? { ...step, timestamp: relativeTime(e.time * 1000, now) } : step;
    }
    const op = text(e.op);
    const from = text(e.from);
    const to = text(e.to);
    const branch = text(e.branch);
    const switchedTo = text(e.switchedTo);
    const when = Date.parse(text(e.ts));
    const label = eventKind(op).label;
    return {
      id: text(e.id) || `event-${i}`,
      type: op,
      summary: op === "time_machine_restore" && to ? restoreSummary(branch, to, switchedTo) : branch ? `${label} (${branch})` : label,
      time: Number.isNaN(when) ? 0 : Math.floor(when / 1000),
      timestamp: Number.isNaN(when) ? text(e.ts) : relativeTime(when, now),
      beforeHash: from,
      afterHash: to,
      shortBeforeHash: from.slice(0, 7),
      shortAfterHash: to.slice(0, 7),
      reflogEntries: 1,
      branch,
      fromBranch: switchedTo ? branch : "",
      rawAction: op,
      selector: "",
      source: text(e.source),
    };
  });
}
