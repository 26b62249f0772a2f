// The commit message as the composer edits it: a one-line summary field and a body field.

export interface CommitMessageParts {
  summary: string;
  body: string;
}

/**
 * Splits a whole message into the two fields: the summary is what stands before the first
 * blank line, the body what follows it; without a blank line everything is the summary.
 */
export function splitCommitMessage(text: string): CommitMessageParts {
  const trimmed = text.trim();
  const blank = trimmed.indexOf("\n\n");
  if (blank < 0) return { summary: trimmed, body: "" };
  return { summary: trimmed.slice(0, blank), body: trimmed.slice(blank + 2) };
}

/** The message sent to the core: the summary, and the body after a blank line when it has text. */
export function joinCommitMessage(summary: string, body: string): string {
  const s = summary.trim();
  const b = body.trim();
  return (b ? `${s}\n\n${b}` : s).trim();
}

export interface CommitConditionInput {
  committing: boolean;
  summary: string;
  amend: boolean;
  stagedCount: number;
}

/** Whether Commit (and Commit & Push) may run: an amend needs no staged files. */
export function canCommit({ committing, summary, amend, stagedCount }: CommitConditionInput): boolean {
  return !committing && summary.trim() !== "" && (amend || stagedCount > 0);
}

/** The colour class of the summary counter: red past 72 characters, amber past 50. */
export function summaryCounterTone(length: number): "danger" | "warning" | "normal" {
  if (length > 72) return "danger";
  if (length > 50) return "warning";
  return "normal";
}
