// The interactive-rebase editor's rows and the todo lines they become. Pure, so the rules
// test without a page.

import type { CommitRow } from "@/lib/types";

export type RebaseAction = "pick" | "reword" | "squash" | "fixup" | "edit" | "drop";

export const REBASE_ACTIONS: readonly { action: RebaseAction; label: string }[] = [
  { action: "pick", label: "Pick" },
  { action: "reword", label: "Reword" },
  { action: "squash", label: "Squash" },
  { action: "fixup", label: "Fixup" },
  { action: "edit", label: "Edit" },
  { action: "drop", label: "Drop" },
];

export interface RebaseRow {
  hash: string;
  shortHash: string;
  /** The subject line, as the log shows it. */
  message: string;
  action: RebaseAction;
  /**
   * The message a reworded commit is to get, once the user has touched it; until then the
   * commit keeps its own (git leaves a reworded message alone when no new one is given).
   */
  newMessage?: string;
}

/**
 * The commits a rebase onto `target` rewrites: from the HEAD commit down to, not including,
 * the target, oldest first. Empty when HEAD or the target is not loaded or the target is not
 * below HEAD. Stash rows are not on the branch and never take part.
 */
export function rebaseRows(commits: readonly CommitRow[], headIndex: number, target: string): RebaseRow[] {
  if (headIndex < 0 || headIndex >= commits.length) return [];
  const targetIndex = commits.findIndex((c) => c.hash === target);
  if (targetIndex <= headIndex) return [];
  return commits
    .slice(headIndex, targetIndex)
    .filter((c) => !c.isStash)
    .reverse()
    .map((c) => ({ hash: c.hash, shortHash: c.shortHash, message: c.message, action: "pick" }));
}

/** `rows` with the row at `from` moved to position `to`. */
export function moveRow(rows: readonly RebaseRow[], from: number, to: number): RebaseRow[] {
  if (from === to || from < 0 || to < 0 || from >= rows.length || to >= rows.length) return [...rows];
  const next = [...rows];
  const [row] = next.splice(from, 1);
  next.splice(to, 0, row);
  return next;
}

export function setAction(rows: readonly RebaseRow[], hash: string, action: RebaseAction): RebaseRow[] {
  return rows.map((r) => (r.hash === hash ? { ...r, action } : r));
}

export function setNewMessage(rows: readonly RebaseRow[], hash: string, message: string): RebaseRow[] {
  return rows.map((r) => (r.hash === hash ? { ...r, newMessage: message } : r));
}

/**
 * Nothing to do: every row still "pick", in the order first shown. A reworded message alone
 * is a change only on a reword row, which already fails the first test.
 */
export function isUnchanged(rows: readonly RebaseRow[], initial: readonly RebaseRow[]): boolean {
  return rows.length === initial.length && rows.every((r, i) => r.action === "pick" && r.hash === initial[i].hash);
}

/** One todo line per row in the shown order; a dropped commit is left out as a comment. */
export function instructionLines(rows: readonly RebaseRow[]): string[] {
  return rows.map((r) => (r.action === "drop" ? `# drop ${r.hash} ${r.message}` : `${r.action} ${r.hash} ${r.message}`));
}

/** The new messages of reword rows whose message the user gave, keyed by the hash of their line. */
export function rewordMessages(rows: readonly RebaseRow[]): Record<string, string> {
  const out: Record<string, string> = {};
  for (const r of rows) {
    if (r.action === "reword" && r.newMessage !== undefined) out[r.hash] = r.newMessage;
  }
  return out;
}

/** Why the rows cannot start yet, or null: a reword row whose given message is blank. */
export function rebaseProblem(rows: readonly RebaseRow[]): string | null {
  const blank = rows.find((r) => r.action === "reword" && r.newMessage !== undefined && r.newMessage.trim() === "");
  return blank ? `The new message of ${blank.shortHash} is empty` : null;
}
